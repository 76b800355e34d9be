// SPDX-License-Identifier: BSD-2-Clause
// What the four exercises share: the lessons' names, the exercise and its
// file by lesson, and bytes in C notation.
#include "lessons/exercises.h"

#include "kit/escape.h"

namespace quiz {

std::string_view name_of(Lesson lesson) {
  switch (lesson) {
    case Lesson::snapback:
      return "snapback";
    case Lesson::lastwords:
      return "lastwords";
    case Lesson::linewalk:
      return "linewalk";
    case Lesson::paramdump:
      return "paramdump";
  }
  return {};
}

std::optional<Lesson> lesson_named(std::string_view name) {
  for (Lesson lesson : all_lessons)
    if (name_of(lesson) == name) return lesson;
  return std::nullopt;
}

namespace {

std::string question(Lesson lesson, std::uint64_t seed) {
  switch (lesson) {
    case Lesson::snapback:
      return snapback_exercise_text(seed);
    case Lesson::lastwords:
      return lastwords_exercise_text(seed);
    case Lesson::linewalk:
      return linewalk_exercise_text(seed);
    case Lesson::paramdump:
      return paramdump_exercise_text(seed);
  }
  return {};
}

}  // namespace

std::string exercise_text(Lesson lesson, std::uint64_t seed) {
  return std::string(name_of(lesson)) + ", seed " + std::to_string(seed) + "\n\n" +
         question(lesson, seed) + "\nThe answer, from a real run: process-demos quiz " +
         std::string(name_of(lesson)) + " --seed " + std::to_string(seed) + " --answer\n";
}

std::optional<ExerciseFile> exercise_file(Lesson lesson, std::uint64_t seed) {
  const std::string stem = std::string(name_of(lesson)) + "-" + std::to_string(seed);
  switch (lesson) {
    case Lesson::snapback:
      return ExerciseFile{stem + ".cpp", snapback_source(snapback_exercise(seed))};
    case Lesson::linewalk:
      return ExerciseFile{stem + ".txt", linewalk_script(linewalk_exercise(seed))};
    case Lesson::paramdump:
      return ExerciseFile{stem + ".sh", paramdump_exercise(seed).command_line + "\n"};
    case Lesson::lastwords:
      break;
  }
  return std::nullopt;
}

std::string c_escaped(std::string_view bytes) {
  return kit::escaped(bytes, {.keep_utf8 = false, .quote = true});
}

}  // namespace quiz
