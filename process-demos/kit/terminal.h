// SPDX-License-Identifier: BSD-2-Clause
// What the command's output goes to: whether to colour it, and whether a
// write to it failed or found its reader gone.
#pragma once

namespace kit {

// Whether to colour what goes to the descriptor: only a terminal, and never
// when NO_COLOR is set to anything non-empty or TERM is dumb.
bool colour_on(int fd);

// What flush_standard_output returns for a write that failed out of its
// sight, whose errno is no longer known.
inline constexpr int write_error_of_unknown_cause = -1;

// Flushes standard output and returns the first error a write to it met:
// the errno of a write it made, write_error_of_unknown_cause for one made
// earlier, or 0. Called right after the writes, so that a failure is this
// flush's own: stdio drops what it failed to write, so a later flush finds
// nothing to write, and errno by then tells of something else.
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

// Notes the modes of the controlling terminal, if there is one, so that
// restore_terminal_modes can put them back: a program run in our place in
// its foreground may leave it without echo or Ctrl-C. main calls it once,
// before any thread starts.
void keep_terminal_modes();
// Puts back the modes keep_terminal_modes noted, if they changed and this
// command is in the terminal's foreground (in the background they are the
// foreground job's to set).
void restore_terminal_modes();

// A write past the file-size limit (RLIMIT_FSIZE) fails with EFBIG, which
// the command reports, rather than ending it by SIGXFSZ with its folders
// left; caught, not ignored, so that a program started from it gets the
// default action back.
void catch_file_size_limit();

}  // namespace kit
