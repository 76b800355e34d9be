// SPDX-License-Identifier: BSD-2-Clause
#include "builds/table.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "builds/outcome.h"
#include "builds/source_reader.h"
#include "kit/escape.h"
#include "kit/terminal.h"
#include "kit/wrap.h"

namespace builds {
namespace {

constexpr int cell_width = 7;  // a value's column, its mark after it
// A row's words take the columns right of its values; on a terminal
// narrower than this much more, they go under its values instead.
constexpr std::size_t narrowest_words = 24;
constexpr std::size_t words_under_values_indent = 4;
constexpr std::string_view indeterminate_cell = "indet.";
constexpr std::string_view unknown_cell = "unknown";

using Group = std::vector<const Build*>;

// Each part after the one before, split by separator.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::string coloured(Mark mark, bool colour) {
  const std::string_view text = mark_text(mark);
  if (!colour || text.empty()) return std::string(text);
  const char* code = mark == Mark::broken ? "1;31" : mark == Mark::indeterminate ? "33" : "36";
  return fmt::format("\033[{}m{}\033[0m", code, text);
}

// The column heads: the labels the report prints, those of the shipped
// source where no build gave a report.
Values column_heads(const std::vector<Build>& builds) {
  const auto ran = std::find_if(builds.begin(), builds.end(),
                                [](const Build& build) { return build.report.has_value(); });
  if (ran != builds.end()) return ran->report->labels;
  Values heads;
  std::copy(variable_names.begin(), variable_names.end(), heads.begin());
  return heads;
}

// Each column's head as its cell's width shows it: its label, or one too
// wide cut short with a full stop, as "indet." is, and its column's number
// as well where two would read alike. The legend says each whole.
struct Heads {
  Values shown;
  std::vector<std::pair<std::string, std::string>> legend;  // shown -> whole
};

Heads heads_shown(const Values& labels) {
  Heads heads;
  std::vector<bool> cut(labels.size(), false);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    heads.shown[i] = kit::escaped(labels[i]);
    cut[i] = kit::columns_of(heads.shown[i]) > cell_width;
  }
  const Values whole = heads.shown;
  auto start_of = [&](std::size_t i, std::size_t columns) {
    return std::string(kit::within_columns(whole[i], columns));
  };
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (cut[i]) heads.shown[i] = start_of(i, cell_width - 1) + ".";
  const Values plain = heads.shown;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!cut[i]) continue;
    if (std::count(plain.begin(), plain.end(), plain[i]) > 1)
      heads.shown[i] = start_of(i, cell_width - 2) + "." + std::to_string(i + 1);
    heads.legend.emplace_back(heads.shown[i], whole[i]);
  }
  return heads;
}

std::string header_line(const Values& heads) {
  std::string header;
  for (const std::string& head : heads) header += fmt::format("{:>{}} ", head, cell_width);
  return header;
}

// Line 2 of a build's report, each value after a space.
std::string before_line(const Report& report) {
  return joined(std::vector<std::string>(report.before.begin(), report.before.end()), " ");
}

// Every distinct line 2 among the builds that ran.
std::set<std::string> before_lines(const std::vector<Build>& builds) {
  std::set<std::string> lines;
  for (const Build& build : builds)
    if (build.report) lines.insert(before_line(*build.report));
  return lines;
}

// What the language gives column i after the jump, as its reference run
// went: its value, or a word where it gives none or the builder does not
// know whether it does.
std::string reference_cell(const Build& build, std::size_t i) {
  const Variable& variable = build.facts[i];
  switch (guarantee_of(variable)) {
    case Guarantee::guaranteed:
      break;
    case Guarantee::unless_changed:
      switch (build.reference.changes[i]) {
        case Change::unchanged:
        case Change::written:
          break;
        case Change::changed:
          return std::string(indeterminate_cell);
        case Change::not_told:
        case Change::written_unjudged:
          return std::string(unknown_cell);
      }
      break;
    case Guarantee::unknown:
      return std::string(unknown_cell);
  }
  return kit::escaped((*build.reference.values)[i]);
}

// A build's reference cells, each as wide as its column, or why it has
// none.
std::string reference_cells(const Build& build) {
  if (!build.reference.values) return "no reference run: " + build.reference.why;
  std::string cells;
  for (std::size_t i = 0; i < variable_names.size(); ++i)
    cells += fmt::format("{:>{}} ", reference_cell(build, i), cell_width);
  return cells;
}

// Every distinct reference among the builds that ran.
std::set<std::string> references_of(const std::vector<Build>& builds) {
  std::set<std::string> references;
  for (const Build& build : builds)
    if (build.report) references.insert(reference_cells(build));
  return references;
}

// A column as the source reads it: its name, and the object it prints
// where that is another (regival, arr).
std::string column_named(const SourceFacts& facts, const Values& heads, std::size_t i) {
  const std::string& object = facts[i].object;
  const std::string head = kit::escaped(heads[i]);
  return object.empty() || object == heads[i] ? head
                                              : fmt::format("{} ({})", head, kit::escaped(object));
}

// "plain automatics of main" (or of the function that calls setjmp), or
// the one's: what a part of the line is of.
std::string automatics(const std::vector<std::string>& columns, const std::string& caller) {
  return (columns.size() == 1 ? "a plain automatic of " : "plain automatics of ") + caller;
}

// The function whose plain automatics the line speaks of.
std::string setjmp_caller_of(const SourceFacts& facts) {
  const auto* const told = std::find_if(facts.begin(), facts.end(), [](const Variable& variable) {
    return !variable.setjmp_caller.empty();
  });
  return told == facts.end() ? std::string("main") : kit::escaped(told->setjmp_caller);
}

// What the line says of the plain automatics whose change the run told,
// in the order it says them.
constexpr std::array<std::pair<Change, std::string_view>, 4> automatics_told{{
    {Change::unchanged, " not changed between setjmp and longjmp, so guaranteed: "},
    {Change::written, " written again after the jump, so guaranteed: "},
    {Change::changed, " changed between setjmp and longjmp, so indeterminate: "},
    {Change::written_unjudged,
     " written again after the jump from other values, which the builder does not follow, so "
     "guaranteed only if none of them is indeterminate (such as its own old value): "},
}};

// What the language says of each column, for this source: which values are
// guaranteed, and which are indeterminate since the program changed them
// between setjmp and longjmp and did not write them again after the jump,
// as its reference run went.
std::string language_line(const SourceFacts& facts, const Reference& reference,
                          const Values& heads) {
  std::vector<std::string> guaranteed;
  std::map<Change, std::vector<std::string>> automatic;
  std::map<std::string, std::vector<std::string>> unknown;  // why -> its columns
  for (std::size_t i = 0; i < facts.size(); ++i) {
    switch (guarantee_of(facts[i])) {
      case Guarantee::guaranteed:
        guaranteed.push_back(column_named(facts, heads, i));
        break;
      case Guarantee::unless_changed:
        automatic[reference.changes[i]].push_back(column_named(facts, heads, i));
        break;
      case Guarantee::unknown:
        unknown[facts[i].unknown].push_back(column_named(facts, heads, i));
        break;
    }
  }
  // Each part says what its columns are before it names them, since a
  // column's name may carry its object in parentheses.
  std::vector<std::string> parts;
  if (!guaranteed.empty())
    parts.push_back("of static or thread storage, or volatile, so guaranteed: " +
                    joined(guaranteed, ", "));
  for (const auto& [change, said] : automatics_told)
    if (const auto columns = automatic.find(change); columns != automatic.end())
      parts.push_back(automatics(columns->second, setjmp_caller_of(facts)) + std::string(said) +
                      joined(columns->second, ", "));
  if (const auto not_told = automatic.find(Change::not_told); not_told != automatic.end())
    // Without a reference the line has already said so.
    parts.push_back(fmt::format(
        "{}, indeterminate if changed between setjmp and longjmp, and whether it was is "
        "unknown{}: {}",
        automatics(not_told->second, setjmp_caller_of(facts)),
        reference.values ? " (" + reference.changes_why + ")" : "",
        joined(not_told->second, ", ")));
  for (const auto& [why, columns] : unknown)
    parts.push_back(fmt::format("whether the language guarantees {} is unknown ({}): {}",
                                columns.size() == 1 ? "its value" : "their values", why,
                                joined(columns, ", ")));
  return joined(parts, "; ");
}

// A build's values with their marks, or what stopped it, as wide as the
// header.
std::string cells_of(const Build& build, std::size_t width, bool colour) {
  if (build.outcome != Outcome::ran)
    return fmt::format("{:<{}}", outcome_shown(build.outcome), width);
  std::string cells;
  for (std::size_t i = 0; i < variable_names.size(); ++i) {
    const Mark mark = build.judgement.marks[i];
    cells += fmt::format("{:>{}}", kit::escaped(build.report->after[i]), cell_width);
    cells += mark == Mark::none ? std::string(" ") : coloured(mark, colour);
  }
  return cells;
}

// One group per line: per build (--all), or per distinct outcome, in the
// order of the levels, then of the compilers.
std::vector<Group> groups_of(const std::vector<Build>& builds, std::size_t width, bool all) {
  std::vector<const Build*> ordered(builds.size());
  std::transform(builds.begin(), builds.end(), ordered.begin(),
                 [](const Build& build) { return &build; });
  std::stable_sort(ordered.begin(), ordered.end(), [](const Build* a, const Build* b) {
    return std::make_pair(a->level, a->compiler) < std::make_pair(b->level, b->compiler);
  });
  std::vector<Group> groups;
  std::map<std::string, std::size_t> group_of;
  for (const Build* build : ordered) {
    std::string key = all ? std::to_string(groups.size())
                          : fmt::format("{}\n{}\n{}", outcome_name(build->outcome),
                                        cells_of(*build, width, false), build->detail);
    if (build->report)
      for (const std::string& value : build->report->before) key += "\n" + value;
    auto [at, fresh] = group_of.try_emplace(key, groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(build);
  }
  return groups;
}

// One family's compilers among some: "g++ 11.3.0, 12.2.0", a version
// shared by two of them with each one's name, and compilers of no known
// family by name alone. Empty when none is of the family.
std::string family_list(std::string_view family, const std::vector<std::size_t>& some,
                        const std::vector<Compiler>& compilers) {
  std::map<std::string, int> per_version;
  for (std::size_t c : some)
    if (compilers[c].family == family) ++per_version[compilers[c].version];
  std::vector<std::string> versions;
  for (std::size_t c : some) {
    const Compiler& compiler = compilers[c];
    if (compiler.family != family) continue;
    if (family.empty()) {
      versions.push_back(kit::escaped(compiler.name));
    } else if (per_version[compiler.version] > 1) {
      versions.push_back(fmt::format("{} ({})", compiler.version, kit::escaped(compiler.name)));
    } else {
      versions.push_back(compiler.version);
    }
  }
  if (versions.empty()) return {};
  const std::string list = joined(versions, ", ");
  return family.empty() ? list : fmt::format("{} {}", family, list);
}

std::string compilers_named(const std::vector<std::size_t>& some,
                            const std::vector<Compiler>& compilers) {
  std::vector<std::string> families;
  for (std::string_view family : {"g++", "clang++", ""})
    if (std::string list = family_list(family, some, compilers); !list.empty())
      families.push_back(std::move(list));
  return joined(families, " and ");
}

// How a group of builds reads: "g++ 11.3.0, 12.2.0 at -O1 -O2", or "every
// compiler at -O0" when the group holds them all.
std::string builds_label(const Group& group, const TableInput& input,
                         std::size_t working_compilers) {
  std::map<std::size_t, std::vector<std::size_t>> levels_of;  // compiler -> its levels
  for (const Build* build : group) levels_of[build->compiler].push_back(build->level);
  std::map<std::vector<std::size_t>, std::vector<std::size_t>> compilers_at;  // levels -> compilers
  for (auto& [compiler, its_levels] : levels_of) {
    std::sort(its_levels.begin(), its_levels.end());
    compilers_at[its_levels].push_back(compiler);
  }
  std::vector<std::string> parts;
  for (const auto& [its_levels, its_compilers] : compilers_at) {
    std::vector<std::string> level_names(its_levels.size());
    std::transform(its_levels.begin(), its_levels.end(), level_names.begin(),
                   [&](std::size_t level) { return input.levels[level]; });
    const bool every = compilers_at.size() == 1 && its_compilers.size() == working_compilers &&
                       working_compilers > 1;
    const std::string who =
        every ? std::string("every compiler") : compilers_named(its_compilers, input.compilers);
    parts.push_back(who + " at " + joined(level_names, " "));
  }
  return joined(parts, "; ");
}

std::size_t working_compilers(const TableInput& input) {
  std::set<std::size_t> working;
  for (const Build& build : input.builds)
    if (!input.compilers[build.compiler].unusable) working.insert(build.compiler);
  return working.size();
}

// The text's words after a lead (a mark, a footnote's number), each line
// after the first indented past the lead.
void print_hanging(const std::string& lead, std::string_view text, std::size_t width) {
  std::vector<std::string> words{lead};
  const std::vector<std::string> text_words = kit::words_of(text);
  words.insert(words.end(), text_words.begin(), text_words.end());
  const std::size_t indent = kit::columns_of(lead) + 1;
  fmt::print("{}", kit::lines_joined(kit::filled(
                       words, {.width = width, .indent = indent, .break_long_words = true})));
}

// A row: its values, then its words wrapped in the columns right of them,
// or under them when the terminal leaves too few.
void print_row(const std::string& cells, std::string_view text, std::size_t width) {
  const std::size_t text_column = kit::columns_of(cells) + 1;
  if (width >= text_column + narrowest_words) {
    print_hanging(cells, text, width);
    return;
  }
  const std::string_view values(cells);
  fmt::print("{}\n{}", values.substr(0, values.find_last_not_of(' ') + 1),
             kit::lines_joined(kit::filled(text, {.width = width,
                                                  .first_indent = words_under_values_indent,
                                                  .indent = words_under_values_indent,
                                                  .break_long_words = true})));
}

// Each head cut short, whole; what the marks shown mean; then each known
// fault cited.
void print_footnotes(const Heads& heads, const std::set<Mark>& marks_shown,
                     const std::set<int>& cited, const std::vector<KnownFault>& faults, bool colour,
                     std::size_t width) {
  for (const auto& [shown, whole] : heads.legend)
    print_hanging("  " + shown, "is short for " + whole, width);
  for (const Mark mark : value_marks)
    if (marks_shown.contains(mark))
      print_hanging(
          "  " + coloured(mark, colour) + " ",
          std::string(mark_meaning(mark)) + (mark == Mark::unknown ? " (the row says why)" : ""),
          width);
  for (int number : cited) {
    const KnownFault& fault = faults[static_cast<std::size_t>(number - 1)];
    // What the compiler did first, in plain words; then where it does it.
    print_hanging(fmt::format("[{}]", number),
                  fmt::format("{}. It shows with {} (confirmed in {}).", fault.cause, fault.scope(),
                              joined(fault.confirmed, ", ")),
                  width);
  }
}

// The line under the column names: the language's values, from the one
// reference run when the builds share it, and what the language says of
// each column.
void print_language_line(const Build& first_ran, const std::set<std::string>& references,
                         const std::string& blank, std::size_t width) {
  const std::string language =
      language_line(first_ran.facts, first_ran.reference, first_ran.report->labels);
  const Reference& shared = first_ran.reference;
  if (references.size() == 1 && !shared.values) {
    // Said once, here: nothing on this line may look like a reference.
    print_row(blank,
              fmt::format("no reference run ({}), so the language's values are not shown{}",
                          shared.why, language.empty() ? "" : "; " + language),
              width);
    return;
  }
  print_row(references.size() == 1 ? *references.begin() : blank,
            "the language's values, from a reference run: " + language, width);
}

}  // namespace

void print_table(const TableInput& input) {
  const bool colour = kit::colour_on(STDOUT_FILENO);
  const std::size_t width = kit::output_width(STDOUT_FILENO);
  const std::set<std::string> befores = before_lines(input.builds);
  fmt::print("{}", kit::lines_joined(kit::filled(
                       fmt::format("Line 4 of {}, the report after the jump, from each {}{}:",
                                   input.source_shown, input.all ? "build" : "kind of build",
                                   befores.size() == 1 ? " (line 2, before the jump, reads " +
                                                             *befores.begin() + ")"
                                                       : ""),
                       {.width = width, .break_long_words = true})));
  const Heads heads = heads_shown(column_heads(input.builds));
  const std::string header = header_line(heads.shown);
  fmt::print("{} builds\n", header);
  const auto first_ran = std::find_if(input.builds.begin(), input.builds.end(),
                                      [](const Build& build) { return build.report.has_value(); });
  const std::set<std::string> references = references_of(input.builds);
  if (first_ran != input.builds.end())
    print_language_line(*first_ran, references, std::string(header.size(), ' '), width);

  const std::size_t working = working_compilers(input);
  std::set<Mark> marks_shown;
  std::set<int> cited;
  for (const Group& group : groups_of(input.builds, header.size(), input.all)) {
    const Build& build = *group.front();
    const Compiler& compiler = input.compilers[build.compiler];
    std::string label = input.all ? fmt::format("{} {} {}", kit::escaped(compiler.name),
                                                compiler.version, input.levels[build.level])
                                  : builds_label(group, input, working);
    if (befores.size() > 1 && build.report)
      label += " (line 2: " + before_line(*build.report) + ")";
    if (references.size() > 1 && build.report)
      label += " (the language's values: " + reference_cells(build) + ")";
    // Every detail was made readable where its bytes came in.
    print_row(cells_of(build, header.size(), colour),
              label + (build.detail.empty() ? "" : ": " + build.detail), width);
    if (build.outcome == Outcome::ran) {
      marks_shown.insert(build.judgement.marks.begin(), build.judgement.marks.end());
      cited.insert(build.judgement.cited.begin(), build.judgement.cited.end());
    }
  }
  print_footnotes(heads, marks_shown, cited, input.faults, colour, width);
}

}  // namespace builds
