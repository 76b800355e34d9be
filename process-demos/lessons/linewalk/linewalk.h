// SPDX-License-Identifier: BSD-2-Clause
// The linewalk lesson: a program that reads a script and prints nothing,
// seen through the token codes its functions pass. Its exercise (a script,
// from a seed), its show and its answer, each a real trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lessons/exercises.h"
#include "lessons/grading.h"
#include "lessons/lesson.h"

namespace quiz {

// A script of a few lines, each with its newline (the last may lack one).
struct LinewalkExercise {
  std::uint64_t seed;
  int level;
  std::vector<std::string> lines;
};
LinewalkExercise linewalk_exercise(std::uint64_t seed, int level = default_level);
std::string linewalk_script(const LinewalkExercise& exercise);
// A line shown as a quoted string that a terminal shows whole: escapes for
// control bytes and NUL, and a long run of one byte as its count.
std::string shown_line(std::string_view line);
// The question, and the script as its file.
std::string linewalk_exercise_text(std::uint64_t seed, int level, Form form);
std::string linewalk_exercise_file(std::uint64_t seed, int level);

// What the grader reads: for each piece that do_line is given, the codes
// in order, the operand of add in brackets.
struct FetchedCode {
  int code;
  bool operand_of_add;
};
constexpr std::string_view linewalk_form_note =
    "For each line (each piece of a long line), write the codes fetched in order, the ones "
    "that cmd_add takes in brackets, as in:";
constexpr std::string_view linewalk_form_example = "line 1: 5 [2] 0";
std::vector<std::string> linewalk_parts(std::uint64_t seed, int level);
std::string linewalk_essentials(std::uint64_t seed, int level);
std::string codes_value(const std::vector<FetchedCode>& codes);
lessons::Reading linewalk_read_value(const lessons::Written& given);

}  // namespace quiz

namespace lessons::linewalk {

Outcome show();
// Where the script is and how to trace it.
std::string file_note(std::uint64_t seed, int level, const std::filesystem::path& file);
// The trace of the script.
Answer answer(std::uint64_t seed, int level, const std::filesystem::path& file);
// The answer in parts: each piece's codes, read from the same trace.
Key key(std::uint64_t seed, int level, const std::filesystem::path& file);

}  // namespace lessons::linewalk
