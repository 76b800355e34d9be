// SPDX-License-Identifier: BSD-2-Clause
#include "lessons/registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "lessons/lastwords/lastwords.h"
#include "lessons/linewalk/linewalk.h"
#include "lessons/paramdump/paramdump.h"
#include "lessons/snapback/snapback.h"

namespace lessons {
namespace {

constexpr std::array table{
    Lesson{.name = "snapback",
           .description = "after the jump, globval, volaval and statval are guaranteed; autoval "
                          "and regival are not",
           .show = snapback::show,
           .question = quiz::snapback_exercise_text,
           .file_bytes = quiz::snapback_exercise_file,
           .file_suffix = ".cpp",
           .file_note = snapback::file_note,
           .answer = snapback::answer,
           .exercise_count = nullptr},
    Lesson{.name = "lastwords",
           .description = "main finishes first, then the handlers run at exit, last registered "
                          "first",
           .show = lastwords::show,
           .question = quiz::lastwords_exercise_text,
           .file_bytes = quiz::lastwords_exercise_file,
           .file_suffix = ".cpp",
           .file_note = lastwords::file_note,
           .answer = lastwords::answer,
           .exercise_count =
               [] { return quiz::lastwords_exercise_count(quiz::lastwords_default_level); }},
    Lesson{.name = "linewalk",
           .description = "reads this script and writes nothing; its exit status and the codes "
                          "inside are what it shows",
           .show = linewalk::show,
           .question = quiz::linewalk_exercise_text,
           .file_bytes = quiz::linewalk_exercise_file,
           .file_suffix = ".txt",
           .file_note = linewalk::file_note,
           .answer = linewalk::answer,
           .exercise_count = nullptr},
    Lesson{.name = "paramdump",
           .description = "each argument as the program receives it, quotes gone, nothing split",
           .show = paramdump::show,
           .question = quiz::paramdump_exercise_text,
           .file_bytes = quiz::paramdump_exercise_file,
           .file_suffix = ".sh",
           .file_note = paramdump::file_note,
           .answer = paramdump::answer,
           .exercise_count = nullptr},
};

}  // namespace

std::span<const Lesson> registry() { return table; }

const Lesson* lesson_named(std::string_view name) {
  const auto* found = std::find_if(table.begin(), table.end(),
                                   [&](const Lesson& lesson) { return lesson.name == name; });
  return found == table.end() ? nullptr : found;
}

std::string lesson_names_in_words() {
  std::string words;
  for (std::size_t i = 0; i < table.size(); ++i)
    words += fmt::format("{}{}",
                         i == 0                  ? ""
                         : i + 1 == table.size() ? " or "
                                                 : ", ",
                         table[i].name);
  return words;
}

std::string lesson_names_as_choice() {
  std::string choice;
  for (const Lesson& lesson : table)
    choice += fmt::format("{}{}", choice.empty() ? "" : "|", lesson.name);
  return choice;
}

std::string exercise_text(const Lesson& lesson, std::uint64_t seed) {
  return fmt::format(
      "{0}, seed {1}\n\n{2}\nThe answer, from a real run: process-demos quiz {0} --seed {1} "
      "--answer\n",
      lesson.name, seed, lesson.question(seed));
}

std::optional<quiz::ExerciseFile> exercise_file(const Lesson& lesson, std::uint64_t seed) {
  if (lesson.file_bytes == nullptr) return std::nullopt;
  return quiz::ExerciseFile{fmt::format("{}-{}{}", lesson.name, seed, lesson.file_suffix),
                            lesson.file_bytes(seed)};
}

}  // namespace lessons
