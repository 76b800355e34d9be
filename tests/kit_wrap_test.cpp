// SPDX-License-Identifier: BSD-2-Clause
// kit::filled and kit::output_width: words into lines of a width, counted
// in characters, and the width the output has when it is no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/error.h"
#include "kit/wrap.h"
#include "run_program.h"

namespace {

struct WrapCase {
  const char* name;
  std::string text;
  kit::Layout layout;
  std::vector<std::string> lines;
};

class KitWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(KitWrap, FillsTheWordsIntoLinesOfTheWidth) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(kit::filled(c.text, c.layout), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KitWrap,
    testing::Values(
        // Each of these characters is two bytes and one column.
        WrapCase{"utf8_counts_characters",
                 "\xC3\xA9\xC3\xA9\xC3\xA9 x",
                 {.width = 5},
                 {"\xC3\xA9\xC3\xA9\xC3\xA9 x"}},
        // A colour's bytes take no column.
        WrapCase{"colour_takes_no_column",
                 "\033[33m*\033[0m abc",
                 {.width = 5},
                 {"\033[33m*\033[0m abc"}},
        // A space at the end is an empty word, kept as the text had it.
        WrapCase{"space_at_the_end_is_kept", "ab cd ", {.width = 80}, {"ab cd "}},
        WrapCase{"long_word_cut_at_the_width",
                 "abcdefgh",
                 {.width = 3, .break_long_words = true},
                 {"abc", "def", "gh"}},
        // A cut never ends inside a character.
        // No room past the indent: the word stays whole, not a
        // character a line.
        WrapCase{"no_room_keeps_the_word_whole",
                 "abc",
                 {.width = 2, .first_indent = 2, .indent = 2, .break_long_words = true},
                 {"  abc"}},
        WrapCase{"long_word_cut_between_characters",
                 "\xC3\xA9\xC3\xA9\xC3\xA9",
                 {.width = 2, .break_long_words = true},
                 {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}}),
    testing_support::CaseName());

// Each line of a text filled on its own: a newline the text holds always
// breaks, and a line's later lines take the indent.
TEST(KitWrap, FillsEachLineOfATextOnItsOwn) {
  EXPECT_EQ(kit::each_line_filled("ab cd ef\ngh", {.width = 5, .indent = 2}), "ab cd\n  ef\ngh\n");
  EXPECT_EQ(kit::each_line_filled("one", {.width = 80}), "one\n");
}

// The start of a text within some columns: whole characters, as many as
// fit, and none past the text's end.
TEST(KitWrap, TakesTheStartOfATextWithinColumns) {
  EXPECT_EQ(kit::within_columns("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(kit::within_columns("ab", 5), "ab");
  EXPECT_EQ(kit::within_columns("ab", 0), "");
}

// Without a terminal the width is COLUMNS, when that is a positive number.
TEST(KitWrap, OutputWidthIsColumnsOnlyWhenItIsAPositiveNumber) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  const struct {
    const char* columns;
    std::size_t width;
  } cases[] = {{"132", 132}, {"0", 80}, {"-5", 80}, {"12x", 80}, {"", 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    ASSERT_EQ(setenv("COLUMNS", c.columns, 1), 0);
    EXPECT_EQ(kit::output_width(ends[1]), c.width);
  }
  unsetenv("COLUMNS");
  EXPECT_EQ(kit::output_width(ends[1]), 80u);
  close(ends[0]);
  close(ends[1]);
}

// A message is filled to standard error's width, a terminal's here, when
// standard output is something else of another width.
TEST(KitWrap, AMessageFillsStandardErrorsOwnWidth) {
  constexpr unsigned short terminal_columns = 30;
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  char name[128];
  ASSERT_EQ(grantpt(terminal) | unlockpt(terminal) | ptsname_r(terminal, name, sizeof name), 0);
  const int side = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(side, 0);
  termios mode{};
  ASSERT_EQ(tcgetattr(side, &mode), 0);
  cfmakeraw(&mode);
  ASSERT_EQ(tcsetattr(side, TCSANOW, &mode), 0);
  const winsize size{.ws_row = 24, .ws_col = terminal_columns, .ws_xpixel = 0, .ws_ypixel = 0};
  ASSERT_EQ(ioctl(side, TIOCSWINSZ, &size), 0);
  // Standard output, a pipe or the developer's terminal, is wider.
  ASSERT_EQ(setenv("COLUMNS", "200", 1), 0);
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(side, STDERR_FILENO), STDERR_FILENO);
  kit::report("one two three four five six seven eight nine ten");
  dup2(saved, STDERR_FILENO);
  close(saved);
  unsetenv("COLUMNS");
  std::string shown(256, '\0');
  const ssize_t got = read(terminal, shown.data(), shown.size());
  ASSERT_GT(got, 0);
  shown.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(shown,
            "process-demos: one two three\n"
            "  four five six seven eight\n"
            "  nine ten\n");
  close(side);
  close(terminal);
}

}  // namespace
