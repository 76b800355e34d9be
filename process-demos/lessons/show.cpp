// SPDX-License-Identifier: BSD-2-Clause
// process-demos show: each lesson the registry holds, or those named, one
// after the other, each under its heading; a lesson that fails is named at
// the end and the rest still run.
#include "lessons/show.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/options.h"
#include "kit/paths.h"
#include "kit/terminal.h"
#include "lessons/registry.h"

namespace {

namespace fs = std::filesystem;
using lessons::Lesson;
using lessons::Outcome;

// The commands shown name the programs as a shell finds them on PATH. When
// those are not the ones shown here (process-demos run by its path from a
// build, say), one line says how to type them as shown.
void say_how_to_type_the_commands() {
  const fs::path self = kit::self_path();
  bool as_on_path = true;
  for (std::string_view name :
       {"process-demos", "snapback", "lastwords", "linewalk", "paramdump"}) {
    const auto run_here = name == "process-demos" ? std::optional(self) : kit::find_program(name);
    const auto typed = kit::find_on_path(name);
    std::error_code error;
    if (!run_here || !typed || !fs::equivalent(*run_here, *typed, error)) as_on_path = false;
  }
  if (as_on_path) return;
  lessons::say(
      "The commands below, typed as shown, run the programs on PATH, which are not the ones run "
      "here; to run these, first type:");
  // A line to type: whole, however wide.
  fmt::print("  PATH={}:$PATH\n", kit::shell_quoted(self.parent_path().string()));
}

// The lessons the words name, each once in the order first named, or
// every lesson.
std::vector<const Lesson*> chosen_lessons(const std::vector<std::string>& names) {
  std::vector<const Lesson*> chosen;
  for (const std::string& name : names) {
    const Lesson* lesson = lessons::lesson_named(name);
    if (lesson == nullptr)
      throw kit::UsageError(fmt::format("no lesson named {}", kit::escaped(name)));
    if (std::find(chosen.begin(), chosen.end(), lesson) == chosen.end()) chosen.push_back(lesson);
  }
  if (chosen.empty())
    std::transform(lessons::registry().begin(), lessons::registry().end(),
                   std::back_inserter(chosen), [](const Lesson& lesson) { return &lesson; });
  return chosen;
}

// The lesson under its heading; a step that fails is reported here, and
// the show goes on to the next lesson.
Outcome shown_lesson(const Lesson& lesson) {
  try {
    lessons::header(fmt::format("{}: {}", lesson.name, lesson.description));
    return lesson.show();
  } catch (const std::exception& error) {
    kit::flush_standard_output();
    kit::report(fmt::format("{}: {}", lesson.name, error.what()));
    return Outcome::failed;
  }
}

}  // namespace

int show_command(std::span<const std::string> args) {
  const kit::CommandLine line = kit::parse_command_line(args, {});
  // A lesson that is not there is a usage error, even beside --help.
  const std::vector<const Lesson*> chosen = chosen_lessons(line.operands);
  if (line.help) {
    fmt::print("{}", kit::command_usage());
    return 0;
  }
  say_how_to_type_the_commands();

  std::vector<std::string_view> skipped;
  std::vector<std::string_view> failed;
  for (const Lesson* lesson : chosen) {
    const Outcome outcome = shown_lesson(*lesson);
    if (outcome == Outcome::skipped) skipped.push_back(lesson->name);
    if (outcome == Outcome::failed) failed.push_back(lesson->name);
  }
  if (!skipped.empty()) fmt::print("\nskipped in part: {}\n", fmt::join(skipped, ", "));
  if (!failed.empty()) throw kit::Error(fmt::format("failed: {}", fmt::join(failed, ", ")));
  return 0;
}
