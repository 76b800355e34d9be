// SPDX-License-Identifier: BSD-2-Clause
// The builder's rows for scripts: every byte a field can hold is written so
// that it cannot break its row, and read back as the same byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builds/tsv.h"

namespace {

using builds::tsv::read_row;
using builds::tsv::read_rows;
using builds::tsv::write_row;

// `written` is the row's exact text with no newline, since write_row leaves line ends to its
// caller.
struct RowCase {
  const char* name;
  std::vector<std::string> fields;
  std::string written;
};

TEST(TsvRow, WritesEachFieldEscapedAndReadsItBack) {
  // The NUL case passes its length, 6, because a plain literal would end at the NUL and leave just
  // "a".
  const std::vector<RowCase> cases = {
      {"plain", {"g++", "/usr/bin/g++", "12.2.0"}, "g++\t/usr/bin/g++\t12.2.0"},
      {"empty_fields", {"", "", ""}, "\t\t"},
      {"one_empty_field", {""}, ""},
      {"tab_and_newline", {"a\tb", "c\nd"}, "a\\tb\tc\\nd"},
      {"carriage_return", {"cr\rdir/g++"}, "cr\\rdir/g++"},
      {"backslash_before_letters", {"\\t\\n\\x41"}, "\\\\t\\\\n\\\\x41"},
      {"trailing_backslash", {"ends\\"}, "ends\\\\"},
      {"nul_and_controls", {std::string("a\0b\x01\x1f\x7f", 6)}, "a\\0b\\x01\\x1f\\x7f"},
      {"utf8_kept", {"caf\xc3\xa9 \xe2\x82\xac"}, "caf\xc3\xa9 \xe2\x82\xac"},
      {"invalid_utf8", {"\xff\xc3(\x80"}, "\\xff\\xc3(\\x80"},
      {"quote", {"say \"hi\""}, "say \"hi\""},
  };
  for (const RowCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string line = write_row(row.fields);
    // The exact text is checked too, as a round trip alone would pass if writer and reader shared
    // a mistake.
    EXPECT_EQ(line, row.written);
    EXPECT_EQ(read_row(line), row.fields);
  }
}

TEST(TsvRow, EveryByteRoundTripsAloneAndBetweenOthers) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    // Doubling shows that one escape does not swallow the next: two backslashes are written as
    // four and must read back as two.
    const std::vector<std::string> fields = {byte, "x" + byte + "y", byte + byte};
    const std::string line = write_row(fields);
    SCOPED_TRACE(value);
    // Tab is left out here because it separates the fields; a raw one would show below as an extra
    // field.
    EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos);
    EXPECT_EQ(read_row(line), fields);
  }
}

TEST(TsvRows, ReadsEachLineAndSkipsEmptyOnes) {
  // The second row ends in a tab, which keeps its empty last field; the blank line gives no row.
  const std::string text = write_row(std::vector<std::string>{"a", "b\r"}) + "\n\n" +
                           write_row(std::vector<std::string>{"c\n", ""}) + "\n";
  const std::vector<std::vector<std::string>> expected = {{"a", "b\r"}, {"c\n", ""}};
  EXPECT_EQ(read_rows(text), expected);
}

TEST(TsvRow, AnEscapeNoWriterMakesStandsForItself) {
  // An unknown letter, one hex digit before the field ends, and two non-hex digits each keep their
  // backslash.
  const std::vector<std::string> expected = {"\\q", "\\x4", "\\xzz"};
  EXPECT_EQ(read_row("\\q\t\\x4\t\\xzz"), expected);
}

}  // namespace
