// SPDX-License-Identifier: BSD-2-Clause
// What the command's output goes to: whether to colour it, and whether a
// write to it failed or found its reader gone.
#pragma once

namespace kit {

// Whether to colour what goes to the descriptor: only a terminal, and never
// when NO_COLOR is set to anything non-empty or TERM is dumb.
bool colour_on(int fd);

// Flushes standard output and returns the first error a write to it met,
// or 0. Called right after the writes, while errno still holds that error:
// stdio drops what it failed to write, so a later flush finds nothing to
// write and errno by then tells of something else.
int flush_standard_output();

// A reader that goes away (`| head`) does not end the command mid-way,
// which would leave its temporary folders: once this is called, a write to
// it fails instead, and output_closed() tells so. SIGPIPE is caught, not
// ignored, so that a program this command replaces itself with starts with
// its default action again.
void catch_closed_reader();
// Whether a write found its reader gone; the command then stops its work
// and, once its folders are removed, ends by SIGPIPE as it would have.
bool output_closed();

}  // namespace kit
