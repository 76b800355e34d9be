// SPDX-License-Identifier: BSD-2-Clause
// snapback's answer: the variant built and run by the builder with a
// compiler of the exercise's family at its level, read from the builder's
// --tsv row, each value of line 4 with the reason the language gives.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builds/outcome.h"
#include "builds/tsv.h"
#include "kit/escape.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "lessons/exercises.h"
#include "lessons/snapback/snapback.h"

namespace lessons::snapback {
namespace {

namespace tsv = builds::tsv;
using tsv::Column;
using tsv::ListColumn;

// What a value's mark adds to the reason the language gives.
std::string_view mark_consequence(std::string_view mark) {
  if (mark == "!") return "; this build broke that";
  if (mark == "?") return "; the builder could not tell";
  return "";
}

// The compilers the builder finds on this machine, and the one of family
// that an answer builds with: the one a student reaches by the family's
// plain name, else the first of the family in the builder's own order.
struct CompilerChoice {
  kit::RunResult list;
  // Whether the builder gave its list; it exits 1, saying so, when it
  // finds no compiler at all.
  bool listed = false;
  // The compiler's --list row.
  std::optional<std::vector<std::string>> compiler;
};

CompilerChoice compiler_for(std::string_view family) {
  CompilerChoice choice;
  choice.list = kit::run(std::vector<std::string>{kit::self_path().string(), "builds", "--list"},
                         answer_options());
  const bool none_found = choice.list.exited && choice.list.status == 1 && choice.list.out.empty();
  choice.listed = choice.list.succeeded() || none_found;
  if (!choice.listed) return choice;
  for (auto& row : tsv::read_rows(choice.list.out)) {
    if (row.size() < tsv::index(ListColumn::count) || row[tsv::index(ListColumn::family)] != family)
      continue;
    if (row[tsv::index(ListColumn::name)] == family) {
      choice.compiler = std::move(row);
      break;
    }
    if (!choice.compiler) choice.compiler = std::move(row);
  }
  return choice;
}

// Line 4 of the build's report, each value with its mark and its reason,
// then what the marks seen mean and the builder's own words.
std::string explained_row(const quiz::SnapbackExercise& exercise,
                          const std::vector<std::string>& row) {
  auto field = [&](Column column, std::size_t variable = 0) -> const std::string& {
    return row[tsv::index(column, variable)];
  };
  std::string text;
  for (std::size_t i = 0; i < quiz::snapback_variable_count; ++i)
    text += fmt::format("{}{} = {}", i == 0 ? "" : ", ", quiz::snapback_variables[i],
                        kit::escaped(field(Column::after, i)));
  text += "\n";
  std::string marks_seen;
  for (std::size_t i = 0; i < quiz::snapback_variable_count; ++i) {
    const std::string& mark = field(Column::marks, i);
    marks_seen += mark;
    // Each reason wrapped under itself, past its value.
    constexpr std::size_t reason_column = 18;
    text += quiz::page_paragraph(
        fmt::format("  {:<15} {}{}",
                    fmt::format("{} = {}{}", quiz::snapback_variables[i],
                                kit::escaped(field(Column::after, i)), mark),
                    quiz::snapback_reason(exercise, i), mark_consequence(mark)),
        reason_column);
  }
  constexpr std::size_t meaning_column = 5;
  constexpr std::size_t note_indent = 2;
  for (const builds::Mark mark : builds::value_marks)
    if (marks_seen.find(builds::mark_text(mark)) != std::string::npos)
      text += quiz::page_paragraph(
          fmt::format("  {}  {}", builds::mark_text(mark), builds::mark_meaning(mark)),
          meaning_column);
  if (!field(Column::note).empty())
    text += quiz::page_paragraph("The builder's note: " + kit::escaped(field(Column::note)),
                                 note_indent);
  // A footnote's later lines stand past its number, as in the table.
  constexpr std::size_t footnote_indent = 4;
  if (!field(Column::causes).empty())
    text += quiz::page_paragraph(kit::escaped(field(Column::causes)), footnote_indent);
  return text;
}

}  // namespace

std::string file_note(std::uint64_t seed, int level, const std::filesystem::path& file) {
  // The compiler the answer builds with, so that the command runs here;
  // the family's name where the machine has none of it.
  const quiz::SnapbackExercise exercise = quiz::snapback_exercise(seed, level);
  const auto compiler = compiler_for(exercise.family).compiler;
  return fmt::format(
      "The variant is in {0}\nTo build and run it yourself:\n"
      "  process-demos builds --compiler {1} --level {2} {0}\n",
      kit::shell_quoted(file.string()),
      kit::shell_quoted(compiler ? (*compiler)[tsv::index(ListColumn::name)] : exercise.family),
      exercise.level);
}

Answer answer(std::uint64_t seed, int level, const std::filesystem::path& file) {
  const quiz::SnapbackExercise exercise = quiz::snapback_exercise(seed, level);
  const CompilerChoice choice = compiler_for(exercise.family);
  if (!choice.listed) return from_run("process-demos builds --list", choice.list);
  if (!choice.compiler)
    return {fmt::format("No answer: this machine has no {0} (process-demos builds --list finds "
                        "none), and the answer\nneeds a real build. Install one (on Debian: apt "
                        "install {1}) and ask again.\n",
                        exercise.family, exercise.family == "g++" ? "g++" : "clang"),
            false};
  const std::vector<std::string>& compiler = *choice.compiler;
  const std::string& name = compiler[tsv::index(ListColumn::name)];

  const std::string shown_command =
      fmt::format("process-demos builds --compiler {} --level {} {}", kit::shell_quoted(name),
                  exercise.level, kit::shell_quoted(file.string()));
  const kit::RunResult build =
      kit::run(std::vector<std::string>{kit::self_path().string(), "builds", "--tsv", "--compiler",
                                        compiler[tsv::index(ListColumn::path)], "--level",
                                        exercise.level, file.string()},
               answer_options());
  const auto rows = tsv::read_rows(build.out);
  if (rows.size() != 1 || rows[0].size() != tsv::index(Column::count)) {
    Answer failed = from_run(shown_command, build);
    if (failed.ran)
      failed = {fmt::format("No answer: {} gave no row to read.\n", shown_command), false};
    return failed;
  }
  const std::vector<std::string>& row = rows[0];
  const std::string& outcome = row[tsv::index(Column::outcome)];
  if (outcome != "ran")
    return {fmt::format("No answer: the build by {} did not give its report ({}: {}).\n",
                        shown_command, outcome, kit::escaped(row[tsv::index(Column::note)])),
            false};

  // Not the builder's own table: a command line here would promise its output.
  return {fmt::format("Built and run by {}:\n{} {} at {}, line 4 reads:\n", shown_command,
                      kit::escaped(name), kit::escaped(row[tsv::index(Column::version)]),
                      exercise.level) +
              explained_row(exercise, row),
          true};
}

Key key(std::uint64_t seed, int level, const std::filesystem::path& /*file*/) {
  const quiz::SnapbackExercise exercise = quiz::snapback_exercise(seed, level);
  Key key;
  for (std::size_t i = 0; i < quiz::snapback_variable_count; ++i)
    key.parts.push_back({.name = std::string(quiz::snapback_variables[i]),
                         .value = quiz::snapback_value(exercise, i),
                         .reason = quiz::snapback_reason(exercise, i),
                         .points = 1,
                         .idea = quiz::snapback_idea(exercise, i)});
  return key;
}

}  // namespace lessons::snapback
