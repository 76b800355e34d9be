// SPDX-License-Identifier: BSD-2-Clause
#include "kit/escape.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kit {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// The code points that are valid UTF-8 but change how a terminal shows
// what follows: the C1 controls (U+009B starts a command sequence as ESC [
// does) and the marks and overrides that reorder text by direction.
bool hides_or_reorders(unsigned code) {
  constexpr unsigned c1_first = 0x80;
  constexpr unsigned c1_last = 0x9f;
  constexpr unsigned arabic_letter_mark = 0x061c;
  constexpr unsigned left_to_right_mark = 0x200e;
  constexpr unsigned right_to_left_mark = 0x200f;
  constexpr unsigned embeddings_first = 0x202a;  // LRE, RLE, PDF, LRO, RLO
  constexpr unsigned embeddings_last = 0x202e;
  constexpr unsigned isolates_first = 0x2066;  // LRI, RLI, FSI, PDI
  constexpr unsigned isolates_last = 0x2069;
  return (code >= c1_first && code <= c1_last) || code == arabic_letter_mark ||
         code == left_to_right_mark || code == right_to_left_mark ||
         (code >= embeddings_first && code <= embeddings_last) ||
         (code >= isolates_first && code <= isolates_last);
}

// Length of the valid UTF-8 sequence (of two to four bytes) at the start
// of bytes that a terminal may show as it is, or 0.
std::size_t utf8_sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  unsigned minimum = 0;
  unsigned code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, minimum = 0x80, code = lead & 0x1FU;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, minimum = 0x800, code = lead & 0x0FU;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, minimum = 0x10000, code = lead & 0x07U;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0U) != 0x80U) return 0;
    code = (code << 6) | (next & 0x3FU);
  }
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  if (code < minimum || code > 0x10ffff || surrogate || hides_or_reorders(code)) return 0;
  return length;
}

// The digits that C would read as more of the escape just written: every
// hex digit after \x, and up to three octal digits after \.
enum class OpenEscape { none, hex, octal };

bool continues_escape(OpenEscape escape, char next) {
  switch (escape) {
    case OpenEscape::none:
      return false;
    case OpenEscape::hex:
      return std::isxdigit(static_cast<unsigned char>(next)) != 0;
    case OpenEscape::octal:
      return next >= '0' && next <= '7';
  }
  return false;
}

}  // namespace

std::string escaped(std::string_view bytes, EscapeStyle style) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte >= 0x80 && style.keep_utf8) {
      if (const std::size_t length = utf8_sequence(bytes.substr(at)); length != 0) {
        text.append(bytes.substr(at, length));
        at += length;
        continue;
      }
    }
    OpenEscape escape = OpenEscape::none;
    switch (byte) {
      case '\0':
        text += "\\0";
        escape = OpenEscape::octal;
        break;
      case '\n':
        text += "\\n";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\\':
        text += "\\\\";
        break;
      case '"':
        text += style.quote ? "\\\"" : "\"";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7f) {
          text += "\\x";
          text += hex_digits[byte >> 4U];
          text += hex_digits[byte & 0x0FU];
          escape = OpenEscape::hex;
        } else {
          text += static_cast<char>(byte);
        }
    }
    ++at;
    // Between double quotes, the string ends there and a second one goes
    // on, as C joins them, so that the escape ends where it should.
    if (style.quote && at < bytes.size() && continues_escape(escape, bytes[at])) text += "\" \"";
  }
  return text;
}

bool needs_escaping(std::string_view bytes) {
  // Every escape but a backslash's is longer than the bytes it stands for.
  return escaped(bytes).size() !=
         bytes.size() + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\\'));
}

std::string shell_quoted(std::string_view word) {
  constexpr std::string_view plain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.,:=+@%-";
  if (!word.empty() && word.find_first_not_of(plain) == std::string_view::npos)
    return std::string(word);
  const bool has_control = std::any_of(word.begin(), word.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (!has_control) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  // Inside '...' a control byte would reach the terminal raw, and a copied
  // line could lose it; $'...' names each one.
  std::string quoted = "$'";
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted += "\\x";
      quoted += hex_digits[byte >> 4U];
      quoted += hex_digits[byte & 0x0FU];
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace kit
