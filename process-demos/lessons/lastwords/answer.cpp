// SPDX-License-Identifier: BSD-2-Clause
// lastwords' answer: the program run by `process-demos fail` with the
// exercise's registrations failing.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kit/paths.h"
#include "kit/process.h"
#include "lessons/lastwords/lastwords.h"

namespace lessons::lastwords {
namespace {

struct Run {
  std::string command;
  kit::RunResult result;
};

Run real_run(std::uint64_t seed) {
  const std::string list = quiz::failure_list(quiz::lastwords_exercise(seed));
  const std::vector<std::string> argv = {kit::self_path().string(), "fail", list, "--",
                                         installed_program("lastwords")};
  return {"process-demos fail " + list + " -- lastwords", kit::run(argv, answer_options())};
}

// Why a line of the output is what it is.
std::string line_reason(std::size_t line, std::string_view text) {
  if (line == 0)
    return text.ends_with("main is done")
               ? "main's line comes first; a failed registration's message has no newline, so it "
                 "runs on into it"
               : "main's line comes first";
  if (text == quiz::lastwords_no_line)
    return "a failed registration leaves its handler out, so fewer lines are printed";
  return "the handlers run at exit, last registered first";
}

}  // namespace

Answer answer(std::uint64_t seed, int /*level*/, const std::filesystem::path& /*file*/) {
  const Run run = real_run(seed);
  Answer answer = from_run(run.command, run.result);
  if (answer.ran)
    answer.text +=
        "\nEach failed registration's message has no newline, so it runs on into the next text,\n"
        "and its handler's line is missing at exit.\n";
  return answer;
}

Key key(std::uint64_t seed, int level, const std::filesystem::path& /*file*/) {
  const Run run = real_run(seed);
  Key key;
  if (const Answer failed = from_run(run.command, run.result); !failed.ran) {
    key.failure = failed.text;
    return key;
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < run.result.out.size();) {
    const std::size_t end = run.result.out.find('\n', start);
    lines.push_back(run.result.out.substr(start, end - start));
    start = end == std::string::npos ? run.result.out.size() : end + 1;
  }
  const std::vector<std::string> parts = quiz::lastwords_parts(seed, level);
  for (std::size_t i = 0; i < std::max(parts.size(), lines.size()); ++i) {
    const std::string text = i < lines.size() ? lines[i] : std::string(quiz::lastwords_no_line);
    key.parts.push_back({.name = "line " + std::to_string(i + 1),
                         .value = text,
                         .reason = line_reason(i, text),
                         .points = 1});
  }
  return key;
}

}  // namespace lessons::lastwords
