// SPDX-License-Identifier: BSD-2-Clause
// The lastwords lesson: exit handlers run after main, last registered
// first, and a registration that fails loses its handler. Its exercise (a
// variant of the program, made from a seed and a level), its show and its
// answer, which builds the variant and runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lessons/exercises.h"
#include "lessons/grading.h"
#include "lessons/lesson.h"

namespace quiz {

// The levels of difficulty, and the one an exercise has when none is named:
// the quiz's own.
constexpr int lastwords_lowest_level = lowest_level;
constexpr int lastwords_highest_level = highest_level;
constexpr int lastwords_default_level = default_level;

// How main ends: exit(0), return 0, or _exit(0), which runs no handler and
// flushes nothing.
enum class Ending { exit_call, return_from_main, immediate_exit };

// A handler that registers another once it has printed its line.
struct NestedRegistration {
  int by = 0;
  int registers = 0;
};

// A variant of lastwords. Handlers are numbered as their names are
// (1 is my_exit1); registrations are counted from 1 in the order the
// program makes them, main's first, then those made inside handlers, as
// process-demos fail counts them.
struct LastwordsExercise {
  std::uint64_t seed = 0;
  int level = lastwords_default_level;
  // The handlers main registers, in its order.
  std::vector<int> registrations;
  std::optional<NestedRegistration> nested;
  // A handler that calls _exit(0) after its line (and its registration),
  // or 0.
  int handler_ending_process = 0;
  Ending ending = Ending::exit_call;
  // Standard output a terminal, else a pipe.
  bool terminal = false;
  // The registrations that fail, in increasing order.
  std::vector<int> failing;
};

// The exercise of a seed at a level from lowest to highest: the same on
// every machine. Within a level, seeds that differ by less than
// lastwords_exercise_count(level) give variants whose outputs differ.
LastwordsExercise lastwords_exercise(std::uint64_t seed, int level);
LastwordsExercise lastwords_exercise(std::uint64_t seed);
// How many variants with different outputs a level has.
std::size_t lastwords_exercise_count(int level);
// The failing registrations as process-demos fail takes them: "1,3"; empty
// when none fails.
std::string failure_list(const LastwordsExercise& exercise);
// The variant's source.
std::string lastwords_source(const LastwordsExercise& exercise);
// The command that runs the built variant, named program, as the exercise
// runs it: through process-demos fail when a registration fails, into a
// pipe (| cat) unless on a terminal.
std::string lastwords_run_command(const LastwordsExercise& exercise, const std::string& program);
// The exercise as the quiz prints it, or for a handout, without the
// command that would run it.
std::string lastwords_exercise_text(const LastwordsExercise& exercise, Form form);
std::string lastwords_exercise_text(std::uint64_t seed, int level, Form form);
std::string lastwords_exercise_file(std::uint64_t seed, int level);

// What the grader reads: a fixed number of line slots for every seed of a
// level, as many as the level's longest output; each line of the output as
// it is, (none) for a slot the run does not fill.
constexpr std::string_view lastwords_no_line = "(none)";
constexpr std::string_view lastwords_form_note =
    "Write each line of the output as it is, and (none) for a line that is not printed.";
constexpr std::string_view lastwords_form_example;
std::vector<std::string> lastwords_parts(std::uint64_t seed, int level);
std::string lastwords_essentials(std::uint64_t seed, int level);
lessons::Reading lastwords_read_value(const lessons::Written& given);
// A blank slot of a form with lines filled in taken as no line printed.
void lastwords_gather(lessons::Prediction& prediction, int level);

}  // namespace quiz

namespace lessons::lastwords {

Outcome show();
// Where the variant is and how to build and run it here.
std::string file_note(std::uint64_t seed, int level, const std::filesystem::path& file);
// The variant built with the machine's compiler and run as the exercise
// says; file is its source, written by the quiz (or here when empty).
Answer answer(const quiz::LastwordsExercise& exercise, const std::filesystem::path& file);
Answer answer(std::uint64_t seed, int level, const std::filesystem::path& file);
// The answer in parts, from the same real run: the output, line by line.
Key key(std::uint64_t seed, int level, const std::filesystem::path& file);

}  // namespace lessons::lastwords
