// SPDX-License-Identifier: BSD-2-Clause
// The paramdump lesson: each argument as a program receives it, after the
// shell's quoting. Its exercise (a command line, from a seed), its show
// and its answer, each a real run through the shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lessons/exercises.h"
#include "lessons/grading.h"
#include "lessons/lesson.h"

namespace quiz {

// A shell command line that starts paramdump.
struct ParamdumpExercise {
  std::uint64_t seed;
  int level;
  std::string command_line;
  std::size_t words;  // after paramdump's own
  // The command line a word at a time, each after the blanks before it,
  // paramdump's own first: where a printed copy may break it.
  std::vector<std::string> chunks;
};
ParamdumpExercise paramdump_exercise(std::uint64_t seed, int level = default_level);
// The question, and the command line as its file.
std::string paramdump_exercise_text(std::uint64_t seed, int level, Form form);
std::string paramdump_exercise_file(std::uint64_t seed, int level);

// What the grader reads: how many entries, and each entry in C notation
// between double quotes, one line an entry.
constexpr std::string_view paramdump_form_note =
    "Write how many entries there are, then one line per entry from argv[0] on, each in "
    "double quotes in C notation (\\t a tab, \\n a newline, \\\\ a backslash, \\\" a quote), "
    "as in:";
constexpr std::string_view paramdump_form_example = "argv[1]: \"a\\tb\"";
std::string argv_part(std::size_t index);
// The parts: entries, argv[0] to the last entry every seed of the level
// has, and the rest, every entry after those as one part.
std::vector<std::string> paramdump_parts(std::uint64_t seed, int level);
std::size_t paramdump_entries_graded_alone(int level);
std::string_view paramdump_rest_part();
// The rest's value: the lines argv[N]: VALUE, or (none).
std::string paramdump_rest_value(const std::vector<std::string>& lines);
// The form: the count, and room for the entries, with no line to fill in
// for each, since how many lines there are is the question.
std::string paramdump_blank_form(std::uint64_t seed, int level);
// The prediction's entries past those graded alone, made the rest.
void paramdump_gather(lessons::Prediction& prediction, int level);
std::string paramdump_essentials(std::uint64_t seed, int level);
// An entry as the form writes it.
std::string entry_value(std::string_view entry);
lessons::Reading paramdump_read_value(const lessons::Written& given);

}  // namespace quiz

namespace lessons::paramdump {

Outcome show();
// Where the command line is and how to run it.
std::string file_note(std::uint64_t seed, int level, const std::filesystem::path& file);
// The command line run by the shell, paramdump found as a user's shell would.
Answer answer(std::uint64_t seed, int level, const std::filesystem::path& file);
// The answer in parts: the count and each entry of the same real run.
Key key(std::uint64_t seed, int level, const std::filesystem::path& file);

}  // namespace lessons::paramdump
