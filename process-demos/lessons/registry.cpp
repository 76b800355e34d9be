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

// Keeps the lessons in one constant table of names, texts and function pointers, and composes from
// an entry the printed exercise, the handout page and the exercise's file. A caller gets an entry
// from the span or by name, then passes it back with a seed and a level; the functions here call
// through its pointers with that same pair, so heading, question and file agree. Table order sets
// the order of the span and of both name lists. The optional pointers used here, file_bytes and
// blank_form, are tested for null before the call.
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
           .parts = quiz::snapback_parts,
           .form_note = quiz::snapback_form_note,
           .form_example = quiz::snapback_form_example,
           .essentials = quiz::snapback_essentials,
           .key = snapback::key,
           .read_value = quiz::snapback_read_value,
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
           .parts = quiz::lastwords_parts,
           .form_note = quiz::lastwords_form_note,
           .form_example = quiz::lastwords_form_example,
           .essentials = quiz::lastwords_essentials,
           .key = lastwords::key,
           .read_value = quiz::lastwords_read_value,
           .exercise_count = quiz::lastwords_exercise_count,
           .gather = quiz::lastwords_gather},
    Lesson{.name = "linewalk",
           .description = "reads this script and writes nothing; its exit status and the codes "
                          "inside are what it shows",
           .show = linewalk::show,
           .question = quiz::linewalk_exercise_text,
           .file_bytes = quiz::linewalk_exercise_file,
           .file_suffix = ".txt",
           .file_note = linewalk::file_note,
           .answer = linewalk::answer,
           .parts = quiz::linewalk_parts,
           .form_note = quiz::linewalk_form_note,
           .form_example = quiz::linewalk_form_example,
           .essentials = quiz::linewalk_essentials,
           .key = linewalk::key,
           .read_value = quiz::linewalk_read_value,
           .exercise_count = nullptr},
    Lesson{.name = "paramdump",
           .description = "each argument as the program receives it, quotes gone, nothing split",
           .show = paramdump::show,
           .question = quiz::paramdump_exercise_text,
           .file_bytes = quiz::paramdump_exercise_file,
           .file_suffix = ".sh",
           .file_note = paramdump::file_note,
           .answer = paramdump::answer,
           .parts = quiz::paramdump_parts,
           .form_note = quiz::paramdump_form_note,
           .form_example = quiz::paramdump_form_example,
           .essentials = quiz::paramdump_essentials,
           .key = paramdump::key,
           .read_value = quiz::paramdump_read_value,
           .exercise_count = nullptr,
           .blank_form = quiz::paramdump_blank_form,
           .gather = quiz::paramdump_gather},
};

}  // namespace

// The span views the table itself, which has static storage, so pointers to its entries hold for
// the whole run. The show command keeps such pointers and compares them to drop a lesson named
// twice.
std::span<const Lesson> registry() { return table; }

// The match is exact and case-sensitive. An unknown name gives null, which the caller must test;
// show turns it into a usage error.
const Lesson* lesson_named(std::string_view name) {
  const auto* found = std::find_if(table.begin(), table.end(),
                                   [&](const Lesson& lesson) { return lesson.name == name; });
  // The end pointer is one past the last entry and must not be read, so it becomes null here.
  return found == table.end() ? nullptr : found;
}

std::string lesson_names_in_words() {
  std::string words;
  // The separator depends on the position, hence the index: with four entries they are nothing, a
  // comma, a comma, then "or". The first position is tested first, so a table of one would give
  // the bare name.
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
  // An empty string so far marks the first name, which relies on no lesson having an empty name.
  for (const Lesson& lesson : table)
    choice += fmt::format("{}{}", choice.empty() ? "" : "|", lesson.name);
  return choice;
}

// The level is given even when it is the default, unlike in the command and the file name, which
// leave a default out.
std::string exercise_heading(const Lesson& lesson, std::uint64_t seed, int level) {
  return fmt::format("{}, seed {}, level {}", lesson.name, seed, level);
}

std::string exercise_text(const Lesson& lesson, std::uint64_t seed, int level) {
  // The option carries its own leading space, so leaving it out leaves no gap. Where 3 is not the
  // default, level 3 adds " --level 3" after the seed.
  const std::string level_option =
      level == quiz::default_level ? "" : fmt::format(" --level {}", level);
  // The command repeats this seed and level, so that the answer is for the exercise just printed.
  // Nothing separates class_option's text from what precedes it, so it must bring its own space.
  return fmt::format("{}\n\n{}\n", exercise_heading(lesson, seed, level),
                     lesson.question(seed, level, quiz::Form::quiz)) +
         quiz::page_line_then("The answer, from a real run:",
                              fmt::format("process-demos quiz {} --seed {}{}{} --answer",
                                          lesson.name, seed, level_option, quiz::class_option()));
}

std::string handout_page(const Lesson& lesson, std::uint64_t seed, int level) {
  // The example is added outside page_paragraph, so it is not wrapped with the note, and an empty
  // one adds no line. A lesson without its own blank_form gets the common form, built from its
  // parts.
  return fmt::format(
      "{}\n\n{}\n{}\n{}", exercise_heading(lesson, seed, level),
      lesson.question(seed, level, quiz::Form::handout),
      quiz::page_paragraph(fmt::format("Your prediction: fill in each line after its colon, one "
                                       "part a line; leave the seed and level as they are. {}",
                                       lesson.form_note)) +
          (lesson.form_example.empty() ? "" : fmt::format("  {}\n", lesson.form_example)),
      lesson.blank_form != nullptr ? lesson.blank_form(seed, level)
                                   : blank_form(seed, level, lesson.parts(seed, level)));
}

std::optional<quiz::ExerciseFile> exercise_file(const Lesson& lesson, std::uint64_t seed,
                                                int level) {
  // A null file_bytes means the exercise has no file, and must be caught before the call through
  // it below.
  if (lesson.file_bytes == nullptr) return std::nullopt;
  // Naming a level other than the default keeps one seed's files at two levels apart: seed 7 at
  // such a level 3 gives snapback-7-level-3, then the class mark and the suffix.
  const std::string level_part =
      level == quiz::default_level ? "" : fmt::format("-level-{}", level);
  return quiz::ExerciseFile{fmt::format("{}-{}{}{}{}", lesson.name, seed, level_part,
                                        quiz::class_mark(seed), lesson.file_suffix),
                            lesson.file_bytes(seed, level)};
}

}  // namespace lessons
