// SPDX-License-Identifier: BSD-2-Clause
// The snapback lesson: what the variables of a function that longjmp
// returns to hold afterwards. Its exercise (a variant of the source, made
// from a seed), its show and its answer, each a real build and run.
#pragma once

#include <array>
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

// How each of the five variables is declared, and whether its second
// assignment comes after setjmp, with a compiler family and level.
enum class Storage { automatic, volatile_automatic, static_local, file_scope };
constexpr std::size_t snapback_variable_count = 5;
constexpr std::array<std::string_view, snapback_variable_count> snapback_variables = {
    "globval", "autoval", "regival", "volaval", "statval"};
constexpr std::array<int, snapback_variable_count> snapback_first_values = {1, 2, 3, 4, 5};
// The shipped program's second values; an exercise draws its own.
constexpr std::array<int, snapback_variable_count> snapback_second_values = {95, 96, 97, 98, 99};

struct SnapbackExercise {
  std::uint64_t seed;
  int quiz_level;  // the quiz's --level, not the compiler's
  std::array<Storage, snapback_variable_count> storage;
  std::array<bool, snapback_variable_count> changed_after_setjmp;
  std::string family;  // g++ or clang++
  std::string level;   // -O0 ... -Os
  // Each variable's second value, two digits, no two alike, so that what
  // line 2 shows and which values survive differ from seed to seed.
  std::array<int, snapback_variable_count> second_values;
};
SnapbackExercise snapback_exercise(std::uint64_t seed, int level = default_level);
std::string snapback_source(const SnapbackExercise& exercise);
// Whether the language fixes the variable's value after the jump.
bool snapback_guaranteed(const SnapbackExercise& exercise, std::size_t variable);
// What the variable's part tests, in a few words.
std::string snapback_idea(const SnapbackExercise& exercise, std::size_t variable);
// Why the value after the jump is what the language says it is, in a line.
std::string snapback_reason(const SnapbackExercise& exercise, std::size_t variable);
// The question, and the variant's source as its file.
std::string snapback_exercise_text(std::uint64_t seed, int level, Form form);
std::string snapback_exercise_file(std::uint64_t seed, int level);

// What the grader reads: one part a variable, its value after the jump as
// the language fixes it, or indeterminate.
constexpr std::string_view snapback_form_note =
    "For each variable, write the value the language guarantees after the jump, or "
    "indeterminate if it guarantees none; a build may print another value, as a compiler "
    "fault can, and so can an indeterminate one. As in:";
constexpr std::string_view snapback_form_example = "statval: 42 or statval: indeterminate";
std::vector<std::string> snapback_parts(std::uint64_t seed, int level);
std::string snapback_value(const SnapbackExercise& exercise, std::size_t variable);
std::string snapback_essentials(std::uint64_t seed, int level);
lessons::Reading snapback_read_value(const lessons::Written& given);

}  // namespace quiz

namespace lessons::snapback {

Outcome show();
// Where the variant is and how to build it here, with the compiler the
// answer builds with.
std::string file_note(std::uint64_t seed, int level, const std::filesystem::path& file);
// The variant built and run by the builder, its line 4 explained.
Answer answer(std::uint64_t seed, int level, const std::filesystem::path& file);
// The answer in parts: what the language fixes of each value, which needs
// no build; the build shows what one compiler does with it.
Key key(std::uint64_t seed, int level, const std::filesystem::path& file);

}  // namespace lessons::snapback
