// SPDX-License-Identifier: BSD-2-Clause
// Bytes in C notation, as every exercise shows what a terminal would hide.
#include "lessons/exercises.h"

#include <charconv>

#include "kit/escape.h"

namespace quiz {

std::string c_escaped(std::string_view bytes) {
  return kit::escaped(bytes, {.keep_utf8 = false, .quote = true});
}

std::optional<std::string> c_unescaped(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view inside = quoted.substr(1, quoted.size() - 2);
  std::string bytes;
  for (std::size_t at = 0; at < inside.size(); ++at) {
    const char c = inside[at];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++at == inside.size()) return std::nullopt;
    switch (inside[at]) {
      case '0':
        bytes += '\0';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'r':
        bytes += '\r';
        break;
      case '\\':
        bytes += '\\';
        break;
      case '"':
        bytes += '"';
        break;
      case 'x': {
        constexpr std::size_t hex_digits = 2;
        constexpr int hex = 16;
        unsigned value = 0;
        const char* first = inside.data() + at + 1;
        if (inside.size() - at - 1 < hex_digits) return std::nullopt;
        const auto [end, error] = std::from_chars(first, first + hex_digits, value, hex);
        if (error != std::errc() || end != first + hex_digits) return std::nullopt;
        bytes += static_cast<char>(value);
        at += hex_digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace quiz
