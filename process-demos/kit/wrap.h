// SPDX-License-Identifier: BSD-2-Clause
// Text laid out for a page or a terminal: words filled into lines of a
// given width, and the width the command's output has.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The columns the output on the descriptor has: the terminal's own width
// when it is one, else COLUMNS when that is a number, else 80.
std::size_t output_width(int fd);

// The setting that makes a child of the kit write each message on one
// line, as wide as it is: for a child whose messages are quoted in one of
// the kit's own, which is filled where it is shown.
constexpr std::string_view unfilled_setting = "COLUMNS=1000000";

// How many columns the text takes on a terminal: one for each character of
// its UTF-8, none for an escape sequence's bytes (a colour).
std::size_t columns_of(std::string_view text);

// The longest start of the text that takes at most that many columns,
// never ending inside a character.
std::string_view within_columns(std::string_view text, std::size_t columns);

struct Layout {
  std::size_t width = 80;         // no line is wider, unless a word alone is
  std::size_t first_indent = 0;   // spaces before the first line's words
  std::size_t indent = 0;         // before each later line's
  bool break_long_words = false;  // cut a word wider than a line, rather than let it stand out
};

// The words filled into lines, each word after one space, a new line
// before a word that would not fit. A word is never cut unless the layout
// asks for it, so a word may hold spaces that must stay on one line.
std::vector<std::string> filled(std::span<const std::string> words, const Layout& layout);

// The text's words: what its spaces split.
std::vector<std::string> words_of(std::string_view text);

// The text's words filled so.
std::vector<std::string> filled(std::string_view text, const Layout& layout);

// The lines, each ended by a newline.
std::string lines_joined(const std::vector<std::string>& lines);

// Each line of the text (what its newlines end) filled on its own, and the
// lines joined.
std::string each_line_filled(std::string_view text, const Layout& layout);

}  // namespace kit
