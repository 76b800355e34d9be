// SPDX-License-Identifier: BSD-2-Clause
#include "kit/error.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "kit/wrap.h"

namespace kit {
namespace {

// A message's later lines stand in from its first, so that the next
// message's prefix is seen to start another.
constexpr std::size_t message_indent = 2;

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

std::string reported(std::string_view what, std::size_t width) {
  // No word is cut, so that a path or an escaped quote stays whole.
  return each_line_filled(fmt::format("{}: {}", command_prefix(), what),
                          {.width = width, .indent = message_indent});
}

void report(std::string_view what) {
  // What standard output holds comes first, where both go to one file; an
  // error of its own stays on its flag for main to report.
  static_cast<void>(std::fflush(stdout));
  fmt::print(stderr, "{}", reported(what, output_width(STDERR_FILENO)));
}

}  // namespace kit
