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

#include "lessons/exercises.h"
#include "lessons/lesson.h"

namespace lessons {

struct Lesson {
  std::string_view name;
  // What the lesson shows, in a line: show's heading after the name.
  std::string_view description;
  // The lesson from real runs, after its heading; throws StepFailed.
  Outcome (*show)();
  // The exercise of a seed: the question, made from the seed alone.
  std::string (*question)(std::uint64_t seed);
  // Its file, named NAME-SEED and this suffix; null and empty for an
  // exercise without one.
  std::string (*file_bytes)(std::uint64_t seed);
  std::string_view file_suffix;
  // Where the file went and how to run it on this machine.
  std::string (*file_note)(std::uint64_t seed, const std::filesystem::path& file);
  // The answer from a real run; file is empty when the exercise has none.
  Answer (*answer)(std::uint64_t seed, const std::filesystem::path& file);
  // How many exercises with different answers the seeds go round, so that
  // seeds this far apart share one; null when they never repeat.
  std::size_t (*exercise_count)() = nullptr;
};

// Every lesson, in the order show runs them.
std::span<const Lesson> registry();
const Lesson* lesson_named(std::string_view name);
// "snapback, lastwords, linewalk or paramdump", as a sentence names them.
std::string lesson_names_in_words();
// "snapback|lastwords|linewalk|paramdump", as a usage gives a choice.
std::string lesson_names_as_choice();

// The whole exercise, question and all, as printed before any answer.
std::string exercise_text(const Lesson& lesson, std::uint64_t seed);
// The file the exercise comes with, if it has one.
std::optional<quiz::ExerciseFile> exercise_file(const Lesson& lesson, std::uint64_t seed);

}  // namespace lessons
