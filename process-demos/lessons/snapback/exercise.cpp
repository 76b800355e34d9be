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
constexpr std::array<Storage, 4> storages = {Storage::automatic, Storage::volatile_automatic,
                                             Storage::static_local, Storage::file_scope};
// Level 1 tells only a plain automatic from a variable at file scope.
constexpr std::array<Storage, 2> first_storages = {Storage::automatic, Storage::file_scope};
// Most second assignments stay after setjmp, as in the shipped program, so
// that an indeterminate value is the common case to reason about; level 3
// moves more of them ahead of setjmp, where a plain automatic is safe.
constexpr unsigned percent_changed_after_setjmp = 75;
constexpr unsigned percent_changed_after_setjmp_at_3 = 50;

constexpr std::string_view indeterminate = "indeterminate";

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

}  // namespace

SnapbackExercise snapback_exercise(std::uint64_t seed, int level) {
  Random random(seed);
  SnapbackExercise exercise{.seed = seed,
                            .quiz_level = level,
                            .storage = {},
                            .changed_after_setjmp = {},
                            .family = {},
                            .level = {}};
  for (std::size_t i = 0; i < snapback_variable_count; ++i) {
    exercise.storage[i] = level == 1 ? random.pick(first_storages) : random.pick(storages);
    exercise.changed_after_setjmp[i] = random.chance(level == 3 ? percent_changed_after_setjmp_at_3
                                                                : percent_changed_after_setjmp);
  }
  exercise.family = random.pick(families);
  exercise.level = random.pick(levels);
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
    (exercise.changed_after_setjmp[i] ? after : before) += assignment(i, snapback_second_values);

  const std::string level_option =
      exercise.quiz_level == default_level ? "" : " --level " + std::to_string(exercise.quiz_level);
  return "// snapback, as process-demos quiz snapback --seed " + std::to_string(exercise.seed) +
         level_option +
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

std::string snapback_reason(const SnapbackExercise& exercise, std::size_t variable) {
  const std::string second = std::to_string(snapback_second_values[variable]);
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
         "Line 2 of its output reads:\n"
         "globval = 95, autoval = 96, regival = 97, volaval = 98, statval = 99\n"
         "\n"
         "Question: what does line 4, the report after the jump, show? Which of its five values\n"
         "does the language guarantee, and which are indeterminate?\n";
}

std::string snapback_exercise_file(std::uint64_t seed, int level) {
  return snapback_source(snapback_exercise(seed, level));
}

std::vector<std::string> snapback_parts(std::uint64_t /*seed*/, int /*level*/) {
  return {snapback_variables.begin(), snapback_variables.end()};
}

std::string snapback_value(const SnapbackExercise& exercise, std::size_t variable) {
  return snapback_guaranteed(exercise, variable) ? std::to_string(snapback_second_values[variable])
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
         "second value set before setjmp: " + (before.empty() ? "none" : before) + "\n";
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
  if (written.empty() || written == indeterminate)
    return {.value = std::string(written), .error = {}};
  int value = 0;
  const char* end = written.data() + written.size();
  const auto result = std::from_chars(written.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end)
    return {.value = {},
            .error = std::string(name) + " is '" + lessons::excerpt(written) +
                     "': give a whole number, or indeterminate"};
  return {.value = std::to_string(value), .error = {}};
}

}  // namespace quiz
