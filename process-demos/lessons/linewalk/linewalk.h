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
#include "lessons/lesson.h"

namespace quiz {

// A script of a few lines, each with its newline (the last may lack one).
struct LinewalkExercise {
  std::uint64_t seed;
  std::vector<std::string> lines;
};
LinewalkExercise linewalk_exercise(std::uint64_t seed);
std::string linewalk_script(const LinewalkExercise& exercise);
// A line shown as a quoted string that a terminal shows whole: escapes for
// control bytes and NUL, and a long run of one byte as its count.
std::string shown_line(std::string_view line);
// The question, and the script as its file.
std::string linewalk_exercise_text(std::uint64_t seed);
std::string linewalk_exercise_file(std::uint64_t seed);

}  // namespace quiz

namespace lessons::linewalk {

Outcome show();
// Where the script is and how to trace it.
std::string file_note(std::uint64_t seed, const std::filesystem::path& file);
// The trace of the script.
Answer answer(std::uint64_t seed, const std::filesystem::path& file);

}  // namespace lessons::linewalk
