// SPDX-License-Identifier: BSD-2-Clause
#include "kit/error.h"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

namespace kit {
namespace {

// Keeps the running subcommand's name and usage text in one record for the whole process, which
// set_command fills and the messages read back, so set it before other threads report.
struct Command {
  std::string name;
  std::string usage;
};

// Built on the first call, so it is ready however early a caller comes.
Command& command() {
  static Command running;
  return running;
}

}  // namespace

void set_command(std::string_view name, std::string usage) {
  command().name = name;
  command().usage = std::move(usage);
}

const std::string& command_usage() { return command().usage; }

std::string command_prefix() {
  // Before set_command the name is empty and the prefix stands alone; "run" would give
  // "process-demos run".
  return command().name.empty() ? std::string("process-demos")
                                : fmt::format("process-demos {}", command().name);
}

void report(std::string_view what) { fmt::print(stderr, "{}: {}\n", command_prefix(), what); }

}  // namespace kit
