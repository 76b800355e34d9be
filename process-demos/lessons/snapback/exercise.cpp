// SPDX-License-Identifier: BSD-2-Clause
// The snapback exercise: a variant of snapback's source in which the seed
// declares each variable its own way and moves some second assignments
// ahead of setjmp, built with one compiler family at one level.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <span>
#include <string>

#include "kit/escape.h"
#include "lessons/snapback/snapback.h"

namespace quiz {

namespace {

constexpr std::array<std::string_view, 2> families = {"g++", "clang++"};
constexpr std::array<std::string_view, 5> levels = {"-O0", "-O1", "-O2", "-O3", "-Os"};
// What a level's seeds draw from. Plain automatics come up most, and most
// of their second assignments stay after setjmp, as in the shipped
// program, so that about half the values are indeterminate and copying
// line 2 earns about half the points. Level 1 tells only a plain automatic
// from a variable at file scope; level 3 has more plain automatics and sets
// more of them before setjmp, where they are safe, so that each one must be
// read.
constexpr Storage a = Storage::automatic;
constexpr std::array<Storage, 3> first_storages = {a, a, Storage::file_scope};
constexpr std::array<Storage, 7> storages = {
    a, a, a, a, Storage::volatile_automatic, Storage::static_local, Storage::file_scope};
constexpr std::array<Storage, 9> third_storages = {
    a, a, a, a, a, a, Storage::volatile_automatic, Storage::static_local, Storage::file_scope};
constexpr std::array<unsigned, 3> percent_changed_after_setjmp = {80, 85, 80};
// A second value has two digits, so that it is never a first one.
constexpr int lowest_second_value = 10;
constexpr std::size_t second_value_count = 90;

constexpr std::string_view indeterminate = "indeterminate";
// Other words a course takes for indeterminate, in any case.
constexpr std::array<std::string_view, 4> also_indeterminate = {"undefined", "unspecified",
                                                                "unknown", "indet"};

// Whether a value says indeterminate, in any case, with or without a full stop.
bool says_indeterminate(std::string_view written) {
  std::string word = lessons::lowercase(written);
  if (word.ends_with('.')) word.pop_back();
  return word == indeterminate || std::find(also_indeterminate.begin(), also_indeterminate.end(),
                                            word) != also_indeterminate.end();
}

std::string declaration(Storage storage, std::string_view name) {
  const std::string variable(name);
  switch (storage) {
    case Storage::automatic:
    case Storage::file_scope:
      return "int " + variable + ";";
    case Storage::volatile_automatic:
      return "volatile int " + variable + ";";
    case Storage::static_local:
      return "static int " + variable + ";";
  }
  return {};
}

std::string assignment(std::size_t variable,
                       const std::array<int, snapback_variable_count>& values) {
  return "  " + std::string(snapback_variables[variable]) + " = " +
         std::to_string(values[variable]) + ";\n";
}

// The report of the second values, as the program prints it.
std::string line_two(const SnapbackExercise& exercise) {
  std::string line;
  for (std::size_t i = 0; i < snapback_variable_count; ++i)
    line += (i == 0 ? "" : ", ") + std::string(snapback_variables[i]) + " = " +
            std::to_string(exercise.second_values[i]);
  return line + "\n";
}

}  // namespace

SnapbackExercise snapback_exercise(std::uint64_t seed, int level) {
  Random random(drawn_from(seed));
  SnapbackExercise exercise{.seed = seed,
                            .quiz_level = level,
                            .storage = {},
                            .changed_after_setjmp = {},
                            .family = {},
                            .level = {},
                            .second_values = {}};
  for (std::size_t i = 0; i < snapback_variable_count; ++i) {
    exercise.storage[i] = level == 1   ? random.pick(first_storages)
                          : level == 3 ? random.pick(third_storages)
                                       : random.pick(storages);
    exercise.changed_after_setjmp[i] =
        random.chance(percent_changed_after_setjmp[static_cast<std::size_t>(level - 1)]);
  }
  exercise.family = random.pick(families);
  exercise.level = random.pick(levels);
  for (std::size_t i = 0; i < snapback_variable_count; ++i) {
    int value = 0;
    do {
      value = lowest_second_value + static_cast<int>(random.below(second_value_count));
    } while (std::find(exercise.second_values.begin(), exercise.second_values.begin() + i, value) !=
             exercise.second_values.begin() + i);
    exercise.second_values[i] = value;
  }
  return exercise;
}

std::string snapback_source(const SnapbackExercise& exercise) {
  std::string file_scope;
  std::string locals;
  std::string before;
  std::string after;
  std::string arguments;
  for (std::size_t i = 0; i < snapback_variable_count; ++i) {
    const std::string_view name = snapback_variables[i];
    std::string& where = exercise.storage[i] == Storage::file_scope ? file_scope : locals;
    where += (exercise.storage[i] == Storage::file_scope ? "" : "  ") +
             declaration(exercise.storage[i], name) + "\n";
    arguments += (i == 0 ? "" : ", ") + std::string(name);
  }
  for (std::size_t i = 0; i < snapback_variable_count; ++i)
    before += assignment(i, snapback_first_values);
  for (std::size_t i = 0; i < snapback_variable_count; ++i)
    (exercise.changed_after_setjmp[i] ? after : before) += assignment(i, exercise.second_values);

  const std::string level_option =
      exercise.quiz_level == default_level ? "" : " --level " + std::to_string(exercise.quiz_level);
  return "// snapback, as process-demos quiz snapback --seed " + std::to_string(exercise.seed) +
         level_option + std::string(class_option_in_general()) +
         " varies it.\n"
         "#include <csetjmp>\n"
         "#include <cstdio>\n"
         "#include <cstdlib>\n"
         "\n"
         "namespace {\n"
         "\n"
         "constexpr char report_format[] =\n"
         "    \"globval = %d, autoval = %d, regival = %d, volaval = %d, statval = %d\\n\";\n"
         "\n" +
         file_scope +
         "std::jmp_buf jmpbuffer;\n"
         "\n"
         "[[noreturn]] void f2() { std::longjmp(jmpbuffer, 1); }\n"
         "\n"
         "// Reports the five values it is given, in the report's order.\n"
         "[[noreturn]] void f1(int g, int a, int r, int v, int s) {\n"
         "  std::puts(\"in f1():\");\n"
         "  std::printf(report_format, g, a, r, v, s);\n"
         "  f2();\n"
         "}\n"
         "\n"
         "}  // namespace\n"
         "\n"
         "int main() {\n" +
         locals + "\n" + before +
         "\n"
         "  if (setjmp(jmpbuffer) != 0) {\n"
         "    std::puts(\"after longjmp:\");\n"
         "    std::printf(report_format, " +
         arguments +
         ");\n"
         "    std::exit(0);\n"
         "  }\n"
         "\n" +
         after + "  f1(" + arguments + ");\n}\n";
}

bool snapback_guaranteed(const SnapbackExercise& exercise, std::size_t variable) {
  return exercise.storage[variable] != Storage::automatic ||
         !exercise.changed_after_setjmp[variable];
}

std::string snapback_idea(const SnapbackExercise& exercise, std::size_t variable) {
  switch (exercise.storage[variable]) {
    case Storage::file_scope:
    case Storage::static_local:
      // clang's known fault shows at every optimised level.
      return exercise.family == "clang++" && exercise.level != "-O0"
                 ? "a static, built where clang's fault shows"
                 : "a static";
    case Storage::volatile_automatic:
      return "a volatile automatic";
    case Storage::automatic:
      break;
  }
  return exercise.changed_after_setjmp[variable]
             ? "a plain automatic changed between setjmp and longjmp"
             : "a plain automatic not changed between them";
}

std::string snapback_reason(const SnapbackExercise& exercise, std::size_t variable) {
  const std::string second = std::to_string(exercise.second_values[variable]);
  switch (exercise.storage[variable]) {
    case Storage::file_scope:
      return "guaranteed " + second + ": declared at file scope, so of static storage";
    case Storage::static_local:
      return "guaranteed " + second + ": a static local, so of static storage";
    case Storage::volatile_automatic:
      return "guaranteed " + second +
             ": volatile, and volatile objects are excepted from the indeterminate rule";
    case Storage::automatic:
      break;
  }
  if (!exercise.changed_after_setjmp[variable])
    return "guaranteed " + second +
           ": a plain automatic, but not changed between setjmp and longjmp";
  return "indeterminate: a plain automatic changed between setjmp and longjmp, so the program "
         "may not rely on its value (reading it is undefined)";
}

std::string snapback_exercise_text(std::uint64_t seed, int level, Form /*form*/) {
  const SnapbackExercise exercise = snapback_exercise(seed, level);
  return "This variant of snapback declares its five variables in its own way, and may set a\n"
         "second value before setjmp rather than after it:\n"
         "\n" +
         snapback_source(exercise) +
         "\n"
         "It is built with " +
         exercise.family + " at " + exercise.level + ". The answer builds it with the " +
         exercise.family +
         " found on the machine that\n"
         "gives it, so the values that the language leaves open depend on that machine.\n"
         "Line 2 of its output reads:\n" +
         line_two(exercise) +
         "\n"
         "Question: line 4 reports the five values after the jump. Which of them does the\n"
         "language guarantee, and what is each of those? Which are indeterminate?\n";
}

std::string snapback_exercise_file(std::uint64_t seed, int level) {
  return snapback_source(snapback_exercise(seed, level));
}

std::vector<std::string> snapback_parts(std::uint64_t /*seed*/, int /*level*/) {
  return {snapback_variables.begin(), snapback_variables.end()};
}

std::string snapback_value(const SnapbackExercise& exercise, std::size_t variable) {
  return snapback_guaranteed(exercise, variable) ? std::to_string(exercise.second_values[variable])
                                                 : std::string(indeterminate);
}

std::string snapback_essentials(std::uint64_t seed, int level) {
  const SnapbackExercise exercise = snapback_exercise(seed, level);
  std::string file_scope;
  std::string locals;
  std::string before;
  for (std::size_t i = 0; i < snapback_variable_count; ++i) {
    std::string& where = exercise.storage[i] == Storage::file_scope ? file_scope : locals;
    where += (where.empty() ? "" : " ") + declaration(exercise.storage[i], snapback_variables[i]);
    if (!exercise.changed_after_setjmp[i])
      before += (before.empty() ? "" : ", ") + std::string(snapback_variables[i]);
  }
  return "built with " + exercise.family + " at " + exercise.level + "\n" +
         "at file scope: " + (file_scope.empty() ? "nothing" : file_scope) + "\n" +
         "in main: " + (locals.empty() ? "nothing" : locals) + "\n" +
         "second value set before setjmp: " + (before.empty() ? "none" : before) + "\n" +
         "line 2: " + line_two(exercise);
}

lessons::Reading snapback_read_value(const lessons::Written& given) {
  const std::string_view name = given.name;
  const std::string_view written = given.value;
  if (std::find(snapback_variables.begin(), snapback_variables.end(), name) ==
      snapback_variables.end())
    return {.value = {},
            .error = "no variable '" + lessons::excerpt(name) +
                     "' in snapback: give globval, autoval, regival, volaval or statval"};
  // A blank is read as nothing predicted.
  if (written.empty()) return {.value = {}, .error = {}};
  if (says_indeterminate(written)) return {.value = std::string(indeterminate), .error = {}};
  int value = 0;
  const char* end = written.data() + written.size();
  // A sign is how some write a positive number; it changes nothing.
  const char* first = written.starts_with('+') ? written.data() + 1 : written.data();
  const auto result = std::from_chars(first, end, value);
  if (result.ec != std::errc() || result.ptr != end)
    return {.value = {},
            .error = std::string(name) + " is '" + lessons::excerpt(written) +
                     "': give a whole number, or indeterminate"};
  return {.value = std::to_string(value), .error = {}};
}

}  // namespace quiz
