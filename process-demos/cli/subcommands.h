// SPDX-License-Identifier: BSD-2-Clause
// The table of process-demos' subcommands: each one's name, the forms of
// its command line, and the function that runs it. The usage texts, the
// page's synopsis and the dispatch all come from it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cli {

struct Subcommand {
  std::string_view name;
  // The forms of its command line after "process-demos ", one a line.
  std::string (*forms)();
  // A line or two said after the forms, or empty.
  std::string (*notes)();
  // Runs it on the words after its name; returns the exit status, or
  // throws kit::Error.
  int (*run)(std::span<const std::string> args);
};

// Every subcommand, in the order the usage lists them; the first is the
// one run when no word names one.
std::span<const Subcommand> subcommands();
const Subcommand* subcommand_named(std::string_view name);

// "usage: process-demos FORM\n       process-demos FORM\n...", and its notes.
std::string usage_of(const Subcommand& subcommand);
// The whole command's usage: every subcommand's forms, the first one's as
// optional, then --help and --version.
std::string command_usage();

}  // namespace cli
