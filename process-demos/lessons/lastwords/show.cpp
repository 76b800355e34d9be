// SPDX-License-Identifier: BSD-2-Clause
// lastwords' show: its run, then runs with registrations failing, each
// with the handler lines it lost.
#include <fmt/format.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "kit/process.h"
#include "kit/wrap.h"
#include "lessons/lastwords/lastwords.h"
#include "shim/fail.h"

namespace lessons::lastwords {
namespace {

// How many times line stands alone in text.
long count_lines(std::string_view text, std::string_view line) {
  long count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == line) ++count;
    start = end + 1;
  }
  return count;
}

}  // namespace

Outcome show() {
  const std::filesystem::path lastwords = program("lastwords");
  shown("lastwords");
  const std::string full = output_of(lastwords, {"lastwords"});
  fmt::print("{}", full);
  say("");
  say("A registration that fails prints a message with no newline, so it runs on into the next "
      "text, and its handler line is missing at exit. process-demos fail runs a command with the "
      "registrations it lists failing (1 is my_exit2's, 2 and 3 are my_exit1's):");
  for (std::string_view list : {"1", "3", "1,2,3"}) {
    kit::RunOptions options;
    options.executable = lastwords;
    const std::vector<std::string> command{"lastwords"};
    const FailingRun result = run_with_failing_registrations(list, command, options);
    if (!result.run.succeeded() || !result.run.err.empty())
      throw failed_run("lastwords under the shim", result.run);
    const auto problems = experiment_problems(list, result.report, "lastwords");
    if (!problems.empty()) throw StepFailed(problems.front());
    if (result.report.failed != registration_list_ordinals(list))
      throw StepFailed(fmt::format("the shim failed other registrations than {}", list));
    say("");
    shown(fmt::format("process-demos fail {} -- lastwords", list));
    fmt::print("{}", result.run.out);
    std::vector<std::string> missing;
    for (std::string_view line : {"first exit handler", "second exit handler"})
      for (long gone = count_lines(full, line) - count_lines(result.run.out, line); gone > 0;
           --gone)
        missing.push_back(fmt::format("\"{}\"", line));
    // A note of the kit's, not the command's output: set apart by a blank
    // line so that the block under `$` is exactly what the command prints.
    say("");
    // Each line quoted whole, as the program prints it.
    std::vector<std::string> words{"Missing", "at", "exit:"};
    if (missing.empty()) words.emplace_back("nothing");
    for (std::size_t i = 0; i < missing.size(); ++i)
      words.push_back(missing[i] + (i + 1 < missing.size() ? "," : ""));
    words.back() += ".";
    fmt::print("{}",
               kit::lines_joined(kit::filled(words, {.width = kit::output_width(STDOUT_FILENO)})));
  }
  return Outcome::passed;
}

}  // namespace lessons::lastwords
