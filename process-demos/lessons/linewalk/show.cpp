// SPDX-License-Identifier: BSD-2-Clause
// linewalk's show: a script it reads in silence, then the token codes its
// functions passed, as the tracer sees them.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "kit/escape.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "kit/terminal.h"
#include "lessons/linewalk/linewalk.h"

namespace lessons::linewalk {
namespace {

constexpr std::string_view shown_script =
    "add 1 2\n"
    "total = \"sum\" + 3   # a comment\n"
    "add\n";

}  // namespace

Outcome show() {
  const std::filesystem::path linewalk = program("linewalk");
  // The script as a command that writes it: printf reads each \n as a
  // newline and nothing else in it as special.
  std::string as_printf;
  for (char byte : shown_script)
    as_printf += byte == '\n' ? std::string("\\n") : std::string(1, byte);
  shown(fmt::format("printf '{}' > script", as_printf));
  shown("linewalk < script; echo \"exit status: $?\"");
  kit::RunOptions options;
  options.input = std::string(shown_script);
  options.executable = linewalk;
  kit::flush_standard_output();
  const kit::RunResult result = kit::run(std::vector<std::string>{"linewalk"}, options);
  if (!result.exited || !result.err.empty()) throw failed_run("linewalk", result);
  if (!result.out.empty())
    throw StepFailed(
        fmt::format("linewalk wrote to standard output: {}", kit::escaped(result.out)));
  fmt::print("exit status: {}\n", result.status);
  if (result.status != 0) throw failed_run("linewalk", result);
  say("");
  say("Inside, linewalk's own do_line fetched these token codes; process-demos trace stands "
      "between its functions and shows each code, the bytes that get_token moved over, and its "
      "kind:");
  shown("process-demos trace script");
  const auto tracer = kit::libexec_file("linewalk-trace");
  if (!tracer) throw StepFailed("linewalk-trace is not among the kit's files");
  kit::RunOptions tracing;
  tracing.input = std::string(shown_script);
  fmt::print("{}", output_of(*tracer, {"linewalk-trace"}, tracing));
  return Outcome::passed;
}

}  // namespace lessons::linewalk
