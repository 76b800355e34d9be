// SPDX-License-Identifier: BSD-2-Clause
// The pieces every process-demos subcommand shares, all in one include:
// where the kit's files are, where the programs are, how to show bytes on
// a terminal, and a bounded way to run a child process. The kit's own
// files include only the modules they use.
#pragma once

#include <span>
#include <string>

#include "kit/emulator.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/interrupts.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "kit/tempdir.h"
#include "kit/terminal.h"
#include "kit/unique_fd.h"

namespace kit {

// A subcommand's arguments are the one word --help or -h: its usage then
// goes to standard output, with status 0. (A subcommand that reads its
// line with parse_command_line learns it from there instead.)
inline bool asks_for_help(std::span<const std::string> args) {
  return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

}  // namespace kit
