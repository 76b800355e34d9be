// SPDX-License-Identifier: BSD-2-Clause
// kit::escaped over every class of byte, in both of its styles.
#include <gtest/gtest.h>

#include <string>

#include "escape_cases.h"
#include "kit/escape.h"
#include "run_program.h"

namespace {

using escape_cases::EscapeCase;

class KitEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(KitEscape, ShowsEachByteClassAsTheTableSays) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(kit::escaped(c.bytes), c.for_terminal);
  EXPECT_EQ(kit::escaped(c.bytes, {.keep_utf8 = false, .quote = true}), c.as_bytes);
}

INSTANTIATE_TEST_SUITE_P(Classes, KitEscape, testing::ValuesIn(escape_cases::cases),
                         testing_support::CaseName());

// A sequence cut off by the end of the text is bytes, not a character.
TEST(KitEscape, ASequenceCutByTheEndIsEscaped) {
  EXPECT_EQ(kit::escaped("\xe2\x80"), "\\xe2\\x80");
  EXPECT_EQ(kit::escaped("\xf0\x9f\x98"), "\\xf0\\x9f\\x98");
  EXPECT_EQ(kit::escaped(std::string("\0\n", 2)), "\\0\\n");
}

// Between double quotes, a digit that C would read as one more of the
// escape before it goes in a string of its own; any other byte, and any
// digit outside quotes, stays where it is.
TEST(KitEscape, ADigitThatWouldExtendAnEscapeStartsAString) {
  const struct {
    std::string bytes;
    const char* quoted;
    const char* plain;
  } rows[] = {
      {"\x9f"
       "e",
       R"(\x9f" "e)", R"(\x9fe)"},
      {"\x01"
       "9F",
       R"(\x01" "9F)", R"(\x019F)"},
      {"\x01"
       "g",
       R"(\x01g)", R"(\x01g)"},
      {std::string("\0"
                   "7",
                   2),
       R"(\0" "7)", R"(\07)"},
      {std::string("\0"
                   "8",
                   2),
       R"(\08)", R"(\08)"},
      {"\t1", R"(\t1)", R"(\t1)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.quoted);
    EXPECT_EQ(kit::escaped(row.bytes, {.keep_utf8 = false, .quote = true}), row.quoted);
    EXPECT_EQ(kit::escaped(row.bytes), row.plain);
  }
}

}  // namespace
