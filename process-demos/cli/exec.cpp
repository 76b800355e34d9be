// SPDX-License-Identifier: BSD-2-Clause
#include "cli/exec.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "kit/emulator.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/options.h"
#include "kit/paths.h"
#include "kit/process.h"

int exec_command(std::span<const std::string> args) {
  // What follows PROGRAM is the program's own vector, options and all.
  const kit::CommandLine line = kit::parse_command_line(args, {}, {.options_end_at_operand = true});
  if (line.help) {
    // A failed write shows at main's flush of standard output.
    (void)std::fputs(kit::command_usage().c_str(), stdout);
    return 0;
  }
  if (line.operands.empty()) throw kit::UsageError("missing the program");
  if (line.operands[0].empty()) throw kit::UsageError("the program's name is empty");
  const std::string& name = line.operands[0];
  const auto program = kit::find_on_path(name);
  if (!program)
    throw kit::Error(fmt::format("{}: not found", kit::escaped(name)), kit::not_found_status);
  std::vector<std::string> vector(line.operands.begin() + 1, line.operands.end());
  // The emulator gives the program an argv[0] whatever it is asked.
  if (vector.empty() && kit::runs_through_emulator(*program))
    throw kit::Error(fmt::format("{}: cannot start it with no entries: it runs through the "
                                 "emulator PROCESS_DEMOS_EMULATOR names, which always gives it "
                                 "an argv[0]",
                                 kit::escaped(name)),
                     kit::not_runnable_status);
  const int error = kit::replace_with(*program, std::move(vector));
  throw kit::Error(fmt::format("{}: {}", kit::escaped(program->string()), std::strerror(error)),
                   error == ENOENT ? kit::not_found_status : kit::not_runnable_status);
}
