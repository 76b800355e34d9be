// SPDX-License-Identifier: BSD-2-Clause
#include "cli/exec.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/kit.h"

namespace {

constexpr std::string_view usage_text = "usage: process-demos exec PROGRAM [ARG0 [ARG...]]\n";

}  // namespace

int exec_command(std::span<const std::string> args) {
  if (kit::asks_for_help(args)) {
    std::fputs(usage_text.data(), stdout);
    return 0;
  }
  if (args.empty() || args[0].empty()) {
    std::fputs(usage_text.data(), stderr);
    return kit::usage_status;
  }
  const std::string& name = args[0];
  const auto program = kit::find_on_path(name);
  if (!program) {
    fmt::print(stderr, "process-demos exec: {}: not found\n", kit::escaped(name));
    return kit::not_found_status;
  }
  std::vector<std::string> vector(args.begin() + 1, args.end());
  // The emulator gives the program an argv[0] whatever it is asked.
  if (vector.empty() && kit::runs_through_emulator(*program)) {
    fmt::print(stderr,
               "process-demos exec: {}: cannot start it with no entries: it runs through the "
               "emulator PROCESS_DEMOS_EMULATOR names, which always gives it an argv[0]\n",
               kit::escaped(name));
    return kit::not_runnable_status;
  }
  const int error = kit::replace_with(*program, std::move(vector));
  fmt::print(stderr, "process-demos exec: {}: {}\n", kit::escaped(program->string()),
             std::strerror(error));
  return error == ENOENT ? kit::not_found_status : kit::not_runnable_status;
}
