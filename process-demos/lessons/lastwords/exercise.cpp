// SPDX-License-Identifier: BSD-2-Clause
// The lastwords exercise: some of the three exit-handler registrations fail,
// and the student writes out the whole output.
#include <algorithm>
#include <charconv>
#include <string>

#include "kit/escape.h"
#include "lessons/lastwords/lastwords.h"

namespace quiz {

namespace {

// Every registration fails or not by one bit of a number from 1 to 7, so
// at least one fails: with none failing there is nothing to predict.
constexpr std::size_t failing_sets = 7;

constexpr std::array<std::string_view, 3> registration_names = {
    "my_exit2", "my_exit1 (its first registration)", "my_exit1 (its second registration)"};

// The most lines the run prints: main's, then a handler's for each of the
// three registrations.
constexpr std::size_t most_lines = 4;
constexpr std::string_view line_part = "line ";

}  // namespace

LastwordsExercise lastwords_exercise(std::uint64_t seed) {
  Random random(seed);
  const std::size_t set = 1 + random.below(failing_sets);
  return {.seed = seed, .failing = {(set & 1) != 0, (set & 2) != 0, (set & 4) != 0}};
}

std::string failure_list(const LastwordsExercise& exercise) {
  std::string list;
  for (std::size_t i = 0; i < exercise.failing.size(); ++i)
    if (exercise.failing[i]) list += (list.empty() ? "" : ",") + std::to_string(i + 1);
  return list;
}

std::string lastwords_exercise_text(std::uint64_t seed, int /*level*/, Form form) {
  const LastwordsExercise exercise = lastwords_exercise(seed);
  std::string failing;
  for (std::size_t i = 0; i < exercise.failing.size(); ++i)
    if (exercise.failing[i])
      failing += "  registration " + std::to_string(i + 1) + ": " +
                 std::string(registration_names[i]) + "\n";
  return "lastwords registers my_exit2, then my_exit1 twice, with atexit; a registration that\n"
         "fails prints \"can't register\" and the handler's name through printf, with no newline.\n"
         "Then it prints \"main is done\" with puts and calls exit(0). Each handler prints one\n"
         "line with puts: my_exit1 \"first exit handler\", my_exit2 \"second exit handler\".\n"
         "\n"
         "This run makes these registrations fail:\n" +
         failing + "\n" +
         // On a handout the command would give the answer away.
         (form == Form::quiz
              ? "$ process-demos fail " + failure_list(exercise) + " -- lastwords\n\n"
              : "") +
         "Question: what is the whole output, byte for byte? Where does each message end up, and\n"
         "which handler lines are missing?\n";
}

std::vector<std::string> lastwords_parts(std::uint64_t /*seed*/, int /*level*/) {
  std::vector<std::string> parts;
  for (std::size_t line = 1; line <= most_lines; ++line)
    parts.push_back(std::string(line_part) + std::to_string(line));
  return parts;
}

std::string lastwords_essentials(std::uint64_t seed, int /*level*/) {
  return "registrations failing: " + failure_list(lastwords_exercise(seed)) + "\n";
}

lessons::Reading lastwords_read_value(const lessons::Written& given) {
  const std::string_view name = given.name;
  const std::string_view written = given.value;
  std::size_t line = 0;
  const std::string_view number = name.substr(std::min(name.size(), line_part.size()));
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), line);
  if (!name.starts_with(line_part) || number.empty() || error != std::errc() ||
      end != number.data() + number.size() || line == 0)
    return {.value = {},
            .error = "no part '" + kit::escaped(name) + "' in lastwords: give line 1, line 2 ..."};
  return {.value = std::string(written), .error = {}};
}

}  // namespace quiz
