// SPDX-License-Identifier: BSD-2-Clause
// The quiz's exercises: what each lesson asks, made from a seed alone, so the
// same seed gives the same exercise on every machine. Nothing here runs a
// program or looks at the machine; the answers come from real runs, made by
// the quiz command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiz {

// A small generator whose output is fixed by its seed on every platform
// (splitmix64), unlike the standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  // A number from 0 to bound - 1; bound is small, so the bias of the
  // remainder is far below anything a quiz could show.
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t size>
  const T& pick(const std::array<T, size>& from) {
    return from[below(size)];
  }

 private:
  std::uint64_t state_;
};

enum class Lesson { snapback, lastwords, linewalk, paramdump };
constexpr std::array<Lesson, 4> all_lessons = {Lesson::snapback, Lesson::lastwords,
                                               Lesson::linewalk, Lesson::paramdump};
std::string_view name_of(Lesson lesson);
std::optional<Lesson> lesson_named(std::string_view name);

// A file an exercise gives the student, to run or build themselves.
struct ExerciseFile {
  std::string name;
  std::string bytes;
};

// The whole exercise, question and all, as printed before any answer.
std::string exercise_text(Lesson lesson, std::uint64_t seed);
// The file the exercise comes with, if it has one.
std::optional<ExerciseFile> exercise_file(Lesson lesson, std::uint64_t seed);

// snapback: how each of the five variables is declared, and whether its
// second assignment comes after setjmp, with a compiler family and level.
enum class Storage { automatic, volatile_automatic, static_local, file_scope };
constexpr std::size_t snapback_variable_count = 5;
constexpr std::array<std::string_view, snapback_variable_count> snapback_variables = {
    "globval", "autoval", "regival", "volaval", "statval"};
constexpr std::array<int, snapback_variable_count> snapback_first_values = {1, 2, 3, 4, 5};
constexpr std::array<int, snapback_variable_count> snapback_second_values = {95, 96, 97, 98, 99};

struct SnapbackExercise {
  std::uint64_t seed;
  std::array<Storage, snapback_variable_count> storage;
  std::array<bool, snapback_variable_count> changed_after_setjmp;
  std::string family;  // g++ or clang++
  std::string level;   // -O0 ... -Os
};
SnapbackExercise snapback_exercise(std::uint64_t seed);
std::string snapback_source(const SnapbackExercise& exercise);
// Whether the language fixes the variable's value after the jump.
bool snapback_guaranteed(const SnapbackExercise& exercise, std::size_t variable);
// Why the value after the jump is what the language says it is, in a line.
std::string snapback_reason(const SnapbackExercise& exercise, std::size_t variable);

// lastwords: which of the three registrations fail (1 is my_exit2's, 2
// and 3 are my_exit1's).
struct LastwordsExercise {
  std::uint64_t seed;
  std::array<bool, 3> failing;
};
LastwordsExercise lastwords_exercise(std::uint64_t seed);
// The failing registrations as process-demos fail takes them: "1,3".
std::string failure_list(const LastwordsExercise& exercise);

// linewalk: a script of a few lines, each with its newline (the last may
// lack one).
struct LinewalkExercise {
  std::uint64_t seed;
  std::vector<std::string> lines;
};
LinewalkExercise linewalk_exercise(std::uint64_t seed);
std::string linewalk_script(const LinewalkExercise& exercise);
// A line shown as a quoted string that a terminal shows whole: escapes for
// control bytes and NUL, and a long run of one byte as its count.
std::string shown_line(std::string_view line);

// paramdump: a shell command line that starts paramdump.
struct ParamdumpExercise {
  std::uint64_t seed;
  std::string command_line;
};
ParamdumpExercise paramdump_exercise(std::uint64_t seed);

// Each lesson's question, which exercise_text puts under its heading.
std::string snapback_exercise_text(std::uint64_t seed);
std::string lastwords_exercise_text(std::uint64_t seed);
std::string linewalk_exercise_text(std::uint64_t seed);
std::string paramdump_exercise_text(std::uint64_t seed);

// Bytes in C string notation, every control byte and every byte of 0x80 and
// above escaped, as the tracer shows them: how the exercise shows what a
// terminal would hide (a tab, a newline).
std::string c_escaped(std::string_view bytes);

}  // namespace quiz
