// SPDX-License-Identifier: BSD-2-Clause
// A word in a command the kit shows is quoted so that a shell reads back
// its very bytes, and no control byte in it reaches the terminal raw.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/escape.h"
#include "run_program.h"

namespace {

struct QuotingCase {
  const char* name;
  std::string word;
  std::string quoted;
};

const std::vector<QuotingCase> quoting_cases = {
    {"plain", "/usr/bin/g++-12", "/usr/bin/g++-12"},
    {"empty", "", "''"},
    {"space", "a b", "'a b'"},
    {"apostrophe", "it's", "'it'\\''s'"},
    {"dollar_and_backslash", "$x\\y", "'$x\\y'"},
    {"carriage_return", "cr\rdir", "$'cr\\x0ddir'"},
    {"newline_and_tab", "a\nb\tc", "$'a\\x0ab\\x09c'"},
    {"escape_byte", "\x1b[31m", "$'\\x1b[31m'"},
    {"delete", "x\x7fy", "$'x\\x7fy'"},
    // A hex digit after an escape stays a byte of its own.
    {"digit_after_control",
     "\x01"
     "a5",
     "$'\\x01a5'"},
    {"apostrophe_and_backslash_beside_a_control", "it's\\\r", "$'it\\'s\\\\\\x0d'"},
    {"utf8_kept", "caf\xc3\xa9\r", "$'caf\xc3\xa9\\x0d'"},
};

TEST(ShellQuoted, QuotesEachKindOfWord) {
  for (const QuotingCase& row : quoting_cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kit::shell_quoted(row.word), row.quoted);
  }
}

// What bash reads back of each quoted word is the word itself.
TEST(ShellQuoted, BashReadsBackTheSameBytes) {
  const std::string bash = "/bin/bash";
  if (!std::filesystem::exists(bash)) GTEST_SKIP() << "needs " << bash;
  std::string script;
  std::string expected;
  for (const QuotingCase& row : quoting_cases) {
    script += "printf '%s|' " + kit::shell_quoted(row.word) + "\n";
    expected += row.word + "|";
  }
  const auto result = testing_support::run_program(bash, {{"bash", "-c", script}});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result)) << testing_support::describe(result);
  EXPECT_TRUE(testing_support::same_text(expected, result.out));
}

}  // namespace
