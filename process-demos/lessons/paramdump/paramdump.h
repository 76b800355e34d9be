// SPDX-License-Identifier: BSD-2-Clause
// The paramdump lesson: each argument as a program receives it, after the
// shell's quoting. Its exercise (a command line, from a seed), its show
// and its answer, each a real run through the shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lessons/exercises.h"
#include "lessons/lesson.h"

namespace quiz {

// A shell command line that starts paramdump.
struct ParamdumpExercise {
  std::uint64_t seed;
  std::string command_line;
};
ParamdumpExercise paramdump_exercise(std::uint64_t seed);
// The question, and the command line as its file.
std::string paramdump_exercise_text(std::uint64_t seed);
std::string paramdump_exercise_file(std::uint64_t seed);

}  // namespace quiz

namespace lessons::paramdump {

Outcome show();
// Where the command line is and how to run it.
std::string file_note(std::uint64_t seed, const std::filesystem::path& file);
// The command line run by the shell, paramdump found as a user's shell would.
Answer answer(std::uint64_t seed, const std::filesystem::path& file);

}  // namespace lessons::paramdump
