// SPDX-License-Identifier: BSD-2-Clause
#include "builds/tsv.h"

#include <algorithm>
#include <charconv>

#include "kit/escape.h"

namespace builds::tsv {
namespace {

constexpr char separator = '\t';
constexpr int hex_base = 16;
constexpr std::size_t hex_digits = 2;

// The byte a one-letter escape stands for, or 0 when the letter is none.
char simple_escape(char letter) {
  switch (letter) {
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case '\\':
      return '\\';
    case '"':
      return '"';
    default:
      return 0;
  }
}

}  // namespace

std::string escaped_field(std::string_view bytes) {
  return kit::escaped(bytes, kit::EscapeStyle{.keep_utf8 = true, .quote = false});
}

std::string unescaped_field(std::string_view field) {
  std::string bytes;
  // Unescaping never lengthens a field, so this one reservation is enough.
  bytes.reserve(field.size());
  for (std::size_t at = 0; at < field.size(); ++at) {
    // A backslash that ends the field stands for itself, which also keeps the ++at below inside
    // the field.
    if (field[at] != '\\' || at + 1 == field.size()) {
      bytes += field[at];
      continue;
    }
    const char letter = field[++at];
    // Zero means no such letter here, so \0 needs its own branch.
    if (const char byte = simple_escape(letter); byte != 0) {
      bytes += byte;
    } else if (letter == '0') {
      bytes += '\0';
    } else if (unsigned value = 0;
               letter == 'x' && at + hex_digits < field.size() &&
               std::from_chars(field.data() + at + 1, field.data() + at + 1 + hex_digits, value,
                               hex_base)
                       .ptr == field.data() + at + 1 + hex_digits) {
      // Reached only when both characters after the x are hex digits: \x1b adds the byte 27, and
      // at then moves to the b, which the loop steps past.
      bytes += static_cast<char>(value);
      at += hex_digits;
    } else {
      // No writer makes any other escape: it stands for itself.
      bytes += '\\';
      bytes += letter;
    }
  }
  return bytes;
}

std::string write_row(std::span<const std::string> fields) {
  std::string line;
  for (const std::string& field : fields) {
    // The first field is known by its address, not by line being empty, so an empty first field
    // keeps its tab: "" and "a" give a tab, then a.
    if (&field != fields.data()) line += separator;
    line += escaped_field(field);
  }
  return line;
}

std::vector<std::string> read_row(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(line.find(separator, start), line.size());
    // Split first, unescape after: an escaped tab is still a backslash and a t while separators
    // are sought. An empty line gives one empty field.
    fields.push_back(unescaped_field(line.substr(start, end - start)));
    if (end == line.size()) return fields;
    start = end + 1;
  }
}

std::vector<std::vector<std::string>> read_rows(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) rows.push_back(read_row(text.substr(at, end - at)));
    // After a last line without a newline this passes text.size(), which ends the loop.
    at = end + 1;
  }
  return rows;
}

}  // namespace builds::tsv
