// SPDX-License-Identifier: BSD-2-Clause
#include "builds/script_rows.h"

#include <fmt/format.h>

#include "builds/outcome.h"
#include "builds/source_reader.h"
#include "builds/tsv.h"

namespace builds {
namespace {

using tsv::Column;

// Each cited known fault as "[N] cause", split by "; ".
std::string causes_of(const Judgement& judgement, const std::vector<KnownFault>& faults) {
  std::string causes;
  // Cited numbers count from 1, so [2] takes its cause from faults[1]; each must lie between 1 and
  // faults.size(), as the subscript is not checked.
  for (int number : judgement.cited)
    causes += fmt::format("{}[{}] {}", causes.empty() ? "" : "; ", number,
                          faults[static_cast<std::size_t>(number - 1)].cause);
  return causes;
}

}  // namespace

std::vector<std::string> tsv_fields(const Build& build, const std::vector<Compiler>& compilers,
                                    const std::vector<std::string>& levels,
                                    const std::vector<KnownFault>& faults) {
  // Every field starts as an empty string, so what a build cannot supply stays an empty column and
  // later columns keep their places.
  std::vector<std::string> fields(tsv::index(Column::count));
  auto field = [&](Column column, std::size_t variable = 0) -> std::string& {
    return fields[tsv::index(column, variable)];
  };
  // The build holds only positions, so compilers and levels must be the same lists, in the same
  // order, that the builds were made from.
  const Compiler& compiler = compilers[build.compiler];
  field(Column::name) = compiler.name;
  field(Column::path) = compiler.path;
  field(Column::family) = compiler.family;
  field(Column::version) = compiler.version;
  field(Column::level) = levels[build.level];
  field(Column::outcome) = outcome_name(build.outcome);
  const bool ran = build.outcome == Outcome::ran;
  for (std::size_t i = 0; i < variable_names.size(); ++i) {
    // The optional is tested itself rather than through ran, since reading an empty one is
    // undefined.
    if (build.report) {
      field(Column::before, i) = build.report->before[i];
      field(Column::after, i) = build.report->after[i];
    }
    // Without a run the judgement holds only its defaults, which would read as real marks; the
    // same reason puts "-" in the verdict below.
    if (ran) field(Column::marks, i) = mark_text(build.judgement.marks[i]);
    if (build.reference.values) field(Column::reference, i) = (*build.reference.values)[i];
  }
  field(Column::verdict) = ran ? verdict_name(build.judgement.verdict) : "-";
  field(Column::note) = build.detail;
  // This needs no test of ran: a judgement that cites nothing gives an empty string.
  field(Column::causes) = causes_of(build.judgement, faults);
  return fields;
}

std::vector<std::string> list_fields(const Compiler& compiler) {
  std::vector<std::string> fields(tsv::index(tsv::ListColumn::count));
  fields[tsv::index(tsv::ListColumn::name)] = compiler.name;
  fields[tsv::index(tsv::ListColumn::path)] = compiler.path;
  fields[tsv::index(tsv::ListColumn::family)] = compiler.family;
  fields[tsv::index(tsv::ListColumn::version)] = compiler.version;
  return fields;
}

void print_tsv(const std::vector<Build>& builds, const std::vector<Compiler>& compilers,
               const std::vector<std::string>& levels, const std::vector<KnownFault>& faults) {
  // No heading row is printed, so a script must find fields by position.
  for (const Build& build : builds)
    fmt::print("{}\n", tsv::write_row(tsv_fields(build, compilers, levels, faults)));
}

}  // namespace builds
