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
#include "kit/wrap.h"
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

// An automatic and a file-scope variable get the same text; only where the caller puts the line
// tells them apart.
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
  // The switch has no default, so a compiler can warn when a new Storage is not handled; this
  // return only covers a value outside the enumerators.
  return {};
}

// Indented for the body of main. Given the second values, autoval becomes "  autoval = 96;" and a
// newline.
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

namespace {

// The lines of a variant that a seed makes: its declarations, and its
// assignments before the setjmp call and after it.
struct VariedLines {
  std::string file_scope;
  std::string locals;
  std::string before;
  std::string after;
  std::string arguments;
};

VariedLines varied_lines(const SnapbackExercise& exercise) {
  VariedLines lines;
  for (std::size_t i = 0; i < snapback_variable_count; ++i) {
    const std::string_view name = snapback_variables[i];
    const bool at_file_scope = exercise.storage[i] == Storage::file_scope;
    (at_file_scope ? lines.file_scope : lines.locals) +=
        (at_file_scope ? "" : "  ") + declaration(exercise.storage[i], name) + "\n";
    lines.arguments += (i == 0 ? "" : ", ") + std::string(name);
  }
  for (std::size_t i = 0; i < snapback_variable_count; ++i)
    lines.before += assignment(i, snapback_first_values);
  for (std::size_t i = 0; i < snapback_variable_count; ++i)
    (exercise.changed_after_setjmp[i] ? lines.after : lines.before) +=
        assignment(i, exercise.second_values);
  return lines;
}

// main as the variant has it.
std::string main_of(const VariedLines& lines) {
  return "int main() {\n" + lines.locals + "\n" + lines.before +
         "\n"
         "  if (setjmp(jmpbuffer) != 0) {\n"
         "    std::puts(\"after longjmp:\");\n"
         "    std::printf(report_format, " +
         lines.arguments +
         ");\n"
         "    std::exit(0);\n"
         "  }\n"
         "\n" +
         lines.after + "  f1(" + lines.arguments + ");\n}\n";
}

// The variant on a printed page: what the seed varies, and a note for the
// rest, which is the shipped snapback's, so that the page has room for the
// form.
std::string handout_listing(const SnapbackExercise& exercise) {
  const VariedLines lines = varied_lines(exercise);
  return "// The rest is snapback's own: <csetjmp>, <cstdio> and <cstdlib>, report_format,\n"
         "// jmpbuffer, and f1, which prints its five arguments as line 2 and calls f2,\n"
         "// which calls std::longjmp(jmpbuffer, 1).\n" +
         (lines.file_scope.empty() ? "" : lines.file_scope + "\n") + main_of(lines);
}

}  // namespace

std::string snapback_source(const SnapbackExercise& exercise) {
  const VariedLines lines = varied_lines(exercise);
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
         lines.file_scope +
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
         "\n" +
         main_of(lines);
}

// A value is lost only when both conditions meet: plain automatic storage and a change after
// setjmp. A volatile variable changed late is guaranteed, and so is a plain automatic changed
// early.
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

std::string snapback_exercise_text(std::uint64_t seed, int level, Form form) {
  const SnapbackExercise exercise = snapback_exercise(seed, level);
  return page_paragraph(
             "This variant of snapback declares its five variables in its own way, "
             "and may set a second value before setjmp rather than after it:") +
         "\n" + (form == Form::handout ? handout_listing(exercise) : snapback_source(exercise)) +
         "\n" +
         page_paragraph("It is built with " + exercise.family + " at " + exercise.level +
                        ". The answer builds it with the " + exercise.family +
                        " found on the machine that gives it, so the values that the language "
                        "leaves open depend on that machine. Line 2 of its output reads:") +
         line_two(exercise) + "\n" +
         page_paragraph(
             "Question: line 4 reports the five values after the jump. Which of them does "
             "the language guarantee, and what is each of those? Which are indeterminate?");
}

std::string snapback_exercise_file(std::uint64_t seed, int level) {
  // Uses the same source builder as the question, so the file matches the listing printed for that
  // seed and level.
  return snapback_source(snapback_exercise(seed, level));
}

std::vector<std::string> snapback_parts(std::uint64_t /*seed*/, int /*level*/) {
  // The parts are the same five names for every seed, in the order the report prints them.
  return {snapback_variables.begin(), snapback_variables.end()};
}

std::string snapback_value(const SnapbackExercise& exercise, std::size_t variable) {
  return snapback_guaranteed(exercise, variable) ? std::to_string(exercise.second_values[variable])
                                                 : std::string(indeterminate);
}

std::string snapback_essentials(std::uint64_t seed, int level) {
  const SnapbackExercise exercise = snapback_exercise(seed, level);
  // Each declaration whole on a line, as the listing has it.
  std::vector<std::string> file_scope = {"at", "file", "scope:"};
  std::vector<std::string> locals = {"in", "main:"};
  const std::size_t file_scope_heading = file_scope.size();
  const std::size_t locals_heading = locals.size();
  std::string before;
  for (std::size_t i = 0; i < snapback_variable_count; ++i) {
    (exercise.storage[i] == Storage::file_scope ? file_scope : locals)
        .push_back(declaration(exercise.storage[i], snapback_variables[i]));
    if (!exercise.changed_after_setjmp[i])
      before += (before.empty() ? "" : ", ") + std::string(snapback_variables[i]);
  }
  auto listed = [](std::vector<std::string> words, std::size_t heading_words) {
    if (words.size() == heading_words) words.emplace_back("nothing");
    return kit::lines_joined(
        kit::filled(words, {.width = page_width - key_indent, .indent = key_indent}));
  };
  return "built with " + exercise.family + " at " + exercise.level + "\n" +
         listed(file_scope, file_scope_heading) + listed(locals, locals_heading) +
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
