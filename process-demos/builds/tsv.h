// SPDX-License-Identifier: BSD-2-Clause
// The builder's rows for scripts, `builds --tsv` and `builds --list`: one
// row a line, fields split by tabs, each field escaped so that no byte a
// compiler or a program prints can break a row. The one writer and reader
// of both, so that what is written is what is read, byte for byte.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace builds::tsv {

// The fields of a --tsv row, in order; before, after, marks and reference
// are the first of five, one per variable in the report's order.
enum class Column : std::size_t {
  name,                 // the compiler's name as shown
  path,                 // as found on PATH or as given
  family,               // g++ or clang++; empty when it could not be asked
  version,              // e.g. 12.2.0
  level,                // e.g. -O2
  outcome,              // ran, unexpected-output, run-failed, ...
  before,               // line 2's five values, when it ran
  after = before + 5,   // line 4's five values
  marks = after + 5,    // each line 4 value's mark: "", "*", "!" or "?"
  verdict = marks + 5,  // holds, known, ... when it ran; "-" otherwise
  note,                 // the row's note, or what went wrong
  causes,               // each cited known fault as "[N] cause", split by "; "
  // Line 4 of the reference run, the values the language gives: empty
  // when it did not run. Last, so the fields before it keep their places.
  reference,
  count = reference + 5,
};

// The fields of a --list row.
enum class ListColumn : std::size_t { name, path, family, version, count };

constexpr std::size_t index(Column column, std::size_t variable = 0) {
  return static_cast<std::size_t>(column) + variable;
}
constexpr std::size_t index(ListColumn column) { return static_cast<std::size_t>(column); }

// A backslash as \\, a tab as \t, a newline as \n, a carriage return as
// \r, NUL as \0 and any other control byte, DEL or byte that is not part
// of valid UTF-8 as \xHH; the rest as it is.
std::string escaped_field(std::string_view bytes);
// The bytes an escaped field stands for.
std::string unescaped_field(std::string_view field);

// One row, without its newline.
std::string write_row(std::span<const std::string> fields);
// The fields of one row (a line without its newline).
std::vector<std::string> read_row(std::string_view line);
// Every non-empty line of text, as rows.
std::vector<std::vector<std::string>> read_rows(std::string_view text);

}  // namespace builds::tsv
