// SPDX-License-Identifier: BSD-2-Clause
// How every subcommand reports what went wrong: one prefix, one place that
// prints it, one status per kind of failure.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kit {

// The statuses a subcommand ends with when it does not pass on a child's.
constexpr int failure_status = 1;
// A usage error, as the programs and the shells use it.
constexpr int usage_status = 2;
// A shell's statuses for a command it could not run.
constexpr int not_runnable_status = 126;
constexpr int not_found_status = 127;

// Ends the subcommand: main prints "process-demos NAME: WHAT" on stderr
// and exits with status.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what, int status = failure_status)
      : std::runtime_error(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A command line the subcommand cannot take: the message (none when it is
// empty), then the subcommand's usage, status 2.
class UsageError : public Error {
 public:
  explicit UsageError(const std::string& what = {}) : Error(what, usage_status) {}
};

// The subcommand that runs, named in every message, and its usage text;
// main sets them once.
void set_command(std::string_view name, std::string usage);
// "process-demos" or "process-demos NAME".
std::string command_prefix();
// What --help prints, and a usage error after its message.
const std::string& command_usage();
// "process-demos NAME: WHAT" and a newline, its words filled into lines of
// the width, each line after the first indented.
std::string reported(std::string_view what, std::size_t width);
// That on stderr, as wide as it is, for what the subcommand goes on after
// (and what main prints of an Error).
void report(std::string_view what);

}  // namespace kit
