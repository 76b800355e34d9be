// SPDX-License-Identifier: BSD-2-Clause
// Every lesson of the kit, one entry a lesson: its name, what it shows, its
// show, its exercise and its answer. show, quiz and their usage come from
// this table, so a lesson is added by its folder and one entry here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lessons/exercises.h"
#include "lessons/grading.h"
#include "lessons/lesson.h"

namespace lessons {

struct Lesson {
  std::string_view name;
  // What the lesson shows, in a line: show's heading after the name.
  std::string_view description;
  // The lesson from real runs, after its heading; throws StepFailed.
  Outcome (*show)();
  // The exercise of a seed at a level: the question, made from the seed
  // alone, for the quiz or for a handout.
  std::string (*question)(std::uint64_t seed, int level, quiz::Form form);
  // Its file, named NAME-SEED and this suffix; null and empty for an
  // exercise without one.
  std::string (*file_bytes)(std::uint64_t seed, int level);
  std::string_view file_suffix;
  // Where the file went and how to run it on this machine.
  std::string (*file_note)(std::uint64_t seed, int level, const std::filesystem::path& file);
  // The answer from a real run; file is empty when the exercise has none.
  Answer (*answer)(std::uint64_t seed, int level, const std::filesystem::path& file);

  // What the handout, the key and the grader need.
  // The names of the parts a prediction gives, as the form lists them.
  std::vector<std::string> (*parts)(std::uint64_t seed, int level);
  // How to write a part's value, for the form's heading, and an example of
  // one, which goes on a line of its own.
  std::string_view form_note;
  std::string_view form_example;
  // What the key shows of the exercise, in a few lines.
  std::string (*essentials)(std::uint64_t seed, int level);
  // The answer in parts, from the same real run as answer's.
  Key (*key)(std::uint64_t seed, int level, const std::filesystem::path& file);
  // Reads one line of a prediction.
  ValueReader read_value;
  // How many exercises with different answers a level's seeds go round,
  // so that seeds this far apart share one; null when they never repeat.
  std::size_t (*exercise_count)(int level) = nullptr;
  // The blank form, when it is not one line a part.
  std::string (*blank_form)(std::uint64_t seed, int level) = nullptr;
  // Makes the parts of a prediction from the lines it was read from, when
  // they are not one line a part.
  void (*gather)(Prediction& prediction, int level) = nullptr;
};

// Every lesson, in the order show runs them.
std::span<const Lesson> registry();
const Lesson* lesson_named(std::string_view name);
// "snapback, lastwords, linewalk or paramdump", as a sentence names them.
std::string lesson_names_in_words();
// "snapback|lastwords|linewalk|paramdump", as a usage gives a choice.
std::string lesson_names_as_choice();

// "NAME, seed N, level L": what heads an exercise everywhere it is printed.
std::string exercise_heading(const Lesson& lesson, std::uint64_t seed, int level);
// The whole exercise, question and all, as printed before any answer.
std::string exercise_text(const Lesson& lesson, std::uint64_t seed,
                          int level = quiz::default_level);
// The exercise as a handout's page: headed by its seed, with no way to the
// answer, and the blank form the grader reads.
std::string handout_page(const Lesson& lesson, std::uint64_t seed, int level);
// The file the exercise comes with, if it has one.
std::optional<quiz::ExerciseFile> exercise_file(const Lesson& lesson, std::uint64_t seed,
                                                int level = quiz::default_level);

}  // namespace lessons
