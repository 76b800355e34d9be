// SPDX-License-Identifier: BSD-2-Clause
// The lastwords lesson: exit handlers run after main, last registered
// first, and a registration that fails loses its handler. Its exercise
// (which registrations fail, from a seed), its show and its answer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lessons/exercises.h"
#include "lessons/grading.h"
#include "lessons/lesson.h"

namespace quiz {

// Which of the three registrations fail (1 is my_exit2's, 2 and 3 are
// my_exit1's).
struct LastwordsExercise {
  std::uint64_t seed;
  std::array<bool, 3> failing;
};
LastwordsExercise lastwords_exercise(std::uint64_t seed);
// The failing registrations as process-demos fail takes them: "1,3".
std::string failure_list(const LastwordsExercise& exercise);
std::string lastwords_exercise_text(std::uint64_t seed, int level, Form form);

// What the grader reads: each line of the output as it is, (none) for a
// line the run does not print.
constexpr std::string_view lastwords_no_line = "(none)";
constexpr std::string_view lastwords_form_note =
    "Write each line of the output as it is, and (none) for a line that is not printed.";
std::vector<std::string> lastwords_parts(std::uint64_t seed, int level);
std::string lastwords_essentials(std::uint64_t seed, int level);
lessons::Reading lastwords_read_value(const lessons::Written& given);

}  // namespace quiz

namespace lessons::lastwords {

Outcome show();
// lastwords run with the exercise's registrations failing; it has no file.
Answer answer(std::uint64_t seed, int level, const std::filesystem::path& file);
// The answer in parts: the real run's output, line by line.
Key key(std::uint64_t seed, int level, const std::filesystem::path& file);

}  // namespace lessons::lastwords
