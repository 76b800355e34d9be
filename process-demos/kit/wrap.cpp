// SPDX-License-Identifier: BSD-2-Clause
#include "kit/wrap.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace kit {
namespace {

// Lays text out by counting UTF-8 characters as columns, not bytes. Text is split at spaces by
// words_of, the span form of filled packs the words into lines, and lines_joined ends each with a
// newline; each_line_filled runs that path once for each line of its input. Widths come from the
// caller through Layout, and output_width can supply one.
constexpr std::size_t default_width = 80;
constexpr char escape_byte = '\033';

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

// The end of the first character of the text.
std::size_t first_character_end(std::string_view text) {
  std::size_t next = 1;
  while (next < text.size() && continues_character(text[next])) ++next;
  // Empty text gives 0 here, though next starts at 1.
  return std::min(next, text.size());
}

}  // namespace

std::string_view within_columns(std::string_view text, std::size_t columns) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size() && taken < columns; ++taken)
    end += first_character_end(text.substr(end));
  return text.substr(0, end);
}

std::size_t output_width(int fd) {
  winsize size{};
  // A terminal may report 0 columns when its size was never set, so that falls through to COLUMNS.
  if (isatty(fd) != 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    const std::string_view text(columns);
    std::size_t width = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), width);
    if (error == std::errc() && end == text.data() + text.size() && width > 0) return width;
  }
  return default_width;
}

std::size_t columns_of(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // For ESC [ 3 1 m, the inner loop stops with i on the 1, the step after it moves onto the m,
    // and the for loop passes that, so nothing is counted.
    if (text[i] == escape_byte) {
      // A colour: ESC [ parameters, ended by a letter.
      while (i + 1 < text.size() && (text[i + 1] < '@' || text[i + 1] == '[')) ++i;
      ++i;
      continue;
    }
    if (!continues_character(text[i])) ++columns;
  }
  return columns;
}

std::vector<std::string> filled(std::span<const std::string> words, const Layout& layout) {
  std::vector<std::string> lines;
  std::string line(layout.first_indent, ' ');
  std::size_t used = layout.first_indent;
  bool empty = true;
  auto new_line = [&] {
    lines.push_back(std::move(line));
    line.assign(layout.indent, ' ');
    used = layout.indent;
    empty = true;
  };
  for (const std::string& whole : words) {
    std::string_view word = whole;
    while (true) {
      // The extra column is the space before the word: at width 10 with 4 used, a word of 5 just
      // fits.
      const std::size_t needed = columns_of(word) + (empty ? 0 : 1);
      if (used + needed <= layout.width) {
        if (!empty) line += ' ';
        line += word;
        used += needed;
        empty = false;
        break;
      }
      // The same word is tried again on the fresh line, where empty is true, so this can't repeat
      // for it.
      if (!empty) {
        new_line();
        continue;
      }
      // The second test also keeps the unsigned subtraction below from wrapping when the indent
      // alone fills the width.
      if (!layout.break_long_words || layout.width <= used) {
        line += word;
        used += columns_of(word);
        empty = false;
        break;
      }
      // At least one character, so that a cut always moves on.
      const std::size_t cut =
          std::max(within_columns(word, layout.width - used).size(), first_character_end(word));
      // At width 10 without indent, a word of 25 columns gives two full lines and leaves 5 columns
      // on a line that later words may join.
      line += word.substr(0, cut);
      word.remove_prefix(cut);
      empty = false;
      if (word.empty()) break;
      new_line();
    }
  }
  // No words still give one line, which is how each_line_filled keeps blank lines.
  if (!empty || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  if (text.empty()) return words;
  std::size_t start = 0;
  // The end itself counts as a start, so a trailing space yields a last empty word. "a  b" gives
  // "a", "" and "b", and filled puts both spaces back.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    // A run of spaces stays as it was, since a row may show bytes as they came.
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::vector<std::string> filled(std::string_view text, const Layout& layout) {
  return filled(words_of(text), layout);
}

std::string lines_joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string each_line_filled(std::string_view text, const Layout& layout) {
  std::string joined;
  while (true) {
    // Without a newline, end is npos and substr takes all the rest.
    const std::size_t end = text.find('\n');
    joined += lines_joined(filled(text.substr(0, end), layout));
    if (end == std::string_view::npos) return joined;
    text.remove_prefix(end + 1);
  }
}

}  // namespace kit
