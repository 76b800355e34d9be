// SPDX-License-Identifier: BSD-2-Clause
#include "cli/subcommands.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "builds/builds.h"
#include "cli/exec.h"
#include "kit/wrap.h"
#include "lessons/quiz.h"
#include "lessons/registry.h"
#include "lessons/show.h"
#include "shim/fail.h"
#include "tracer/trace.h"

namespace cli {
namespace {

// Builds the usage texts and the name lookup from one constant table of subcommands. Each entry
// supplies its forms as newline-separated text; append_forms cuts that into lines, form_words cuts
// a line into unbreakable pieces, and the kit's filling lays them out to the terminal's width. The
// dispatcher looks a name up here and then calls the entry's run function itself. This indent is
// seven columns, as wide as "usage: ", so that later forms line up under the first.
constexpr std::string_view indent = "       ";

// Stands in for absent notes, since usage_of calls the notes pointer without testing it for null.
std::string no_notes() { return {}; }

std::string show_forms() { return fmt::format("show [{}]...", lessons::lesson_names_as_choice()); }
std::string builds_forms() {
  return "builds [--all | --tsv] [--compiler CXX]... [--level LEVEL]... [SOURCE]\n"
         "builds --list [--compiler CXX]...\n"
         "builds --copy";
}
std::string trace_forms() { return "trace [FILE]"; }
std::string exec_forms() { return "exec PROGRAM [ARG0 [ARG...]]"; }
std::string fail_forms() { return "fail LIST -- COMMAND [ARG...]"; }
std::string quiz_forms() {
  return "quiz LESSON [--seed N] [--level L] [--answer]\n"
         "quiz LESSON --seeds A-B --handout [--level L]\n"
         "quiz --key LESSON --seeds A-B [--level L] [--full]\n"
         "quiz LESSON --check FILE [--seed N] [--level L]\n"
         "quiz --grade LESSON DIR [--seeds A-B] [--level L] [--csv | --summary]";
}
std::string quiz_notes() {
  return fmt::format(
      "LESSON is {}; L is 1, 2 or 3, and 2 when not given.\n"
      "Each form also takes --class-file FILE, whose first line, a word kept from the "
      "students, draws every exercise from the word as well as the seed.",
      lessons::lesson_names_in_words());
}

// Order matters: the dispatcher runs the first entry when no word is given, and command_usage
// brackets that same entry as optional.
constexpr std::array table{
    Subcommand{"show", show_forms, no_notes, show_command},
    Subcommand{"builds", builds_forms, no_notes, builds_command},
    Subcommand{"trace", trace_forms, no_notes, trace_command},
    Subcommand{"exec", exec_forms, no_notes, exec_command},
    Subcommand{"fail", fail_forms, no_notes, fail_command},
    Subcommand{"quiz", quiz_forms, quiz_notes, quiz_command},
};

// The usage goes to standard output for --help and to standard error
// after a usage error: it fits both.
std::size_t usage_width() {
  return std::min(kit::output_width(STDOUT_FILENO), kit::output_width(STDERR_FILENO));
}

// A form's words as it may break: never inside brackets, where one choice
// or one option and its value belong together.
std::vector<std::string> form_words(std::string_view form) {
  // "quiz LESSON [--seed N]" gives "quiz", "LESSON" and "[--seed N]": the last space is met at
  // depth 1 and stays in its word.
  std::vector<std::string> words;
  std::string word;
  int depth = 0;
  for (const char c : form) {
    if (c == ' ' && depth == 0) {
      words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word is
      // gathered.
      word.clear();
      continue;
    }
    depth += c == '[' ? 1 : c == ']' ? -1 : 0;
    word += c;
  }
  // Pushed even when empty, so the result has at least one word and append_forms may call front()
  // on it.
  words.push_back(std::move(word));
  return words;
}

// Each line of forms after its lead: "usage: " for the first, the indent
// for the rest; a form too wide goes on under its first option.
void append_forms(std::string& text, std::string_view forms, bool first_of_usage) {
  const std::size_t width = usage_width();
  std::size_t start = 0;
  while (start < forms.size()) {
    std::size_t end = forms.find('\n', start);
    if (end == std::string_view::npos) end = forms.size();
    std::vector<std::string> words = form_words(forms.substr(start, end - start));
    const std::string lead = fmt::format(
        "{}process-demos {}", first_of_usage && start == 0 ? std::string_view("usage: ") : indent,
        words.front());
    // The lead becomes the first word, so its width counts towards the first line. With "usage:
    // process-demos builds", 27 characters, continuation lines start after 28 columns, under the
    // first option.
    words.front() = lead;
    text += kit::lines_joined(kit::filled(words, {.width = width, .indent = lead.size() + 1}));
    start = end + 1;
  }
}

}  // namespace

std::span<const Subcommand> subcommands() { return table; }

// Matches the whole name exactly; nullptr means no such subcommand, which the dispatcher turns
// into a usage error.
const Subcommand* subcommand_named(std::string_view name) {
  const auto* found = std::find_if(table.begin(), table.end(), [&](const Subcommand& subcommand) {
    return subcommand.name == name;
  });
  return found == table.end() ? nullptr : found;
}

std::string usage_of(const Subcommand& subcommand) {
  std::string text;
  append_forms(text, subcommand.forms(), true);
  const std::string notes = subcommand.notes();
  if (!notes.empty()) text += kit::each_line_filled(notes, {.width = usage_width()});
  return text;
}

std::string command_usage() {
  std::string text;
  bool first = true;
  for (const Subcommand& subcommand : table) {
    // The added brackets enclose the whole first form, so form_words keeps it as one word.
    append_forms(text, first ? fmt::format("[{}]", subcommand.forms()) : subcommand.forms(), first);
    first = false;
  }
  text += fmt::format("{}process-demos --help | --version\n", indent);
  return text;
}

}  // namespace cli
