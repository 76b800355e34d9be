// SPDX-License-Identifier: BSD-2-Clause
#include "lessons/lesson.h"

#include <fmt/color.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "kit/terminal.h"
#include "kit/wrap.h"

namespace lessons {
namespace {

// The answers run real programs; a build takes the longest.
constexpr std::chrono::seconds answer_time_limit{120};
// How much of a failed step's stderr its message quotes.
constexpr std::size_t most_error_bytes_quoted = 400;
// A heading's later lines stand under its words, past the "== ".
constexpr std::size_t header_indent = 3;

// A run's output as the answer shows it: as it came, and where the last
// line has no newline, a word that says so.
std::string shown_output(const std::string& out) {
  if (out.empty()) return "(no output)\n";
  if (out.back() != '\n') return out + "\n(no newline after the last line)\n";
  return out;
}

// What a program wrote to standard error, safe for a terminal, line by line.
std::string shown_errors(const std::string& err) {
  std::string lines;
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = std::min(err.find('\n', at), err.size());
    lines += "  " + kit::escaped(std::string_view(err).substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return lines;
}

// The text's words, a stretch between backticks (a command) kept as one.
std::vector<std::string> said_words(std::string_view text) {
  std::vector<std::string> words;
  bool in_command = false;
  for (std::string& word : kit::words_of(text)) {
    const bool joins = in_command;
    if (std::count(word.begin(), word.end(), '`') % 2 == 1) in_command = !in_command;
    if (joins)
      words.back() += " " + word;
    else
      words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

void header(std::string_view text) {
  const std::string line = kit::lines_joined(
      kit::filled(fmt::format("== {}", text),
                  {.width = kit::output_width(STDOUT_FILENO), .indent = header_indent}));
  if (kit::colour_on(STDOUT_FILENO))
    fmt::print("\n{}", fmt::styled(line, fmt::emphasis::bold));
  else
    fmt::print("\n{}", line);
}

void shown(std::string_view command) { fmt::print("$ {}\n", command); }

void say(std::string_view text) {
  fmt::print("{}", kit::lines_joined(
                       kit::filled(said_words(text), {.width = kit::output_width(STDOUT_FILENO)})));
}

std::filesystem::path program(std::string_view name) {
  auto found = kit::find_program(name);
  if (!found) throw StepFailed(fmt::format("{} is neither beside process-demos nor on PATH", name));
  return *found;
}

StepFailed failed_run(std::string_view what, const kit::RunResult& result) {
  std::string_view said = result.err;
  if (said.ends_with('\n')) said.remove_suffix(1);
  // A quote cut short says so, lest it read as all the program wrote.
  const std::string_view cut = said.size() > most_error_bytes_quoted ? "..." : "";
  said = said.substr(0, most_error_bytes_quoted);
  // "exit status 0" alone would read as no failure at all.
  const std::string how =
      result.succeeded() ? std::string("wrote to standard error") : result.describe();
  return StepFailed(
      fmt::format("{} {}{}{}{}", what, how, said.empty() ? "" : ": ", kit::escaped(said), cut));
}

std::string output_of(const std::filesystem::path& path, std::vector<std::string> argv,
                      kit::RunOptions options) {
  options.executable = path;
  kit::flush_standard_output();
  const kit::RunResult result = kit::run(argv, options);
  if (!result.succeeded() || !result.err.empty())
    throw failed_run(argv.empty() ? path.filename().string() : argv[0], result);
  return result.out;
}

kit::RunOptions answer_options() {
  kit::RunOptions options;
  options.time_limit = answer_time_limit;
  return options;
}

std::string installed_program(std::string_view name) {
  const auto found = kit::find_program(name);
  if (!found)
    throw kit::Error(fmt::format("{} is not installed beside process-demos nor on PATH", name));
  return found->string();
}

Answer from_run(std::string_view shown_command, const kit::RunResult& run) {
  if (!run.succeeded() || !run.err.empty()) {
    const std::string why = run.start_errno != 0 ? "it could not be started" : run.describe();
    return {fmt::format("No answer: the real run, {}, failed ({}){}\n{}", shown_command, why,
                        run.err.empty() ? "" : ", saying:", shown_errors(run.err)),
            false};
  }
  return {fmt::format("$ {}\n{}", shown_command, shown_output(run.out)), true};
}

}  // namespace lessons
