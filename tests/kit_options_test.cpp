// SPDX-License-Identifier: BSD-2-Clause
// The subcommands' one reader of options: each form a user types gives the
// same options and operands, and any usage error wins over --help.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kit/error.h"
#include "kit/options.h"

namespace {

// One option of each shape the parser knows: a flag, two whose value may stand apart or after "=",
// and one whose value counts only when joined, so "--key snapback" leaves snapback as an operand.
constexpr std::array<kit::KnownOption, 4> known{{{.name = "all"},
                                                 {.name = "level", .takes_value = true},
                                                 {.name = "compiler", .takes_value = true},
                                                 {.name = "key", .value_only_joined = true}}};

// A parse written out: help, then name=value per option, then the operands.
std::string summary(const kit::CommandLine& line) {
  // Help comes first wherever it was typed, and options come before operands, so {"a.cpp",
  // "--all"} reads "all=;[a.cpp]": the order between the two kinds is not shown. A flag and an
  // empty joined value both end in "=;", so a row cannot tell them apart.
  std::string text = line.help ? "help;" : "";
  for (const kit::ParsedOption& option : line.options)
    text += std::string(option.name) + "=" + option.value + ";";
  for (const std::string& operand : line.operands) text += "[" + operand + "]";
  return text;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  // When true, the first operand makes every later word an operand too, even -h: "prog --all -h"
  // gives three operands and no help.
  bool operand_ends_options;
  std::string expected;  // the summary, or "usage: MESSAGE"
};

// Turns a usage error into text, so that good and bad command lines compare against the same
// expected column. Any other exception passes through and fails the test.
std::string outcome(const Case& row) {
  try {
    return summary(kit::parse_command_line(row.args, known, {row.operand_ends_options}));
  } catch (const kit::UsageError& error) {
    return std::string("usage: ") + error.what();
  }
}

TEST(CommandLineOptions, ReadsEveryFormAlike) {
  const std::vector<Case> cases = {
      {"nothing", {}, false, ""},
      {"flag", {"--all"}, false, "all=;"},
      {"value_apart", {"--level", "-O2"}, false, "level=-O2;"},
      {"value_joined", {"--level=-O2"}, false, "level=-O2;"},
      {"empty_joined_value", {"--compiler="}, false, "compiler=;"},
      {"repeated_in_order", {"--level", "-O1", "--level=-O3"}, false, "level=-O1;level=-O3;"},
      {"operand_among_options", {"a.cpp", "--all"}, false, "all=;[a.cpp]"},
      {"double_dash_ends_options", {"--all", "--", "--level"}, false, "all=;[--level]"},
      {"lone_dash_is_an_operand", {"-"}, false, "[-]"},
      {"help_long", {"--help"}, false, "help;"},
      {"help_short", {"-h"}, false, "help;"},
      {"help_after_operand", {"x", "--help"}, false, "help;[x]"},
      {"operand_ends_options", {"prog", "--all", "-h"}, true, "[prog][--all][-h]"},
      {"options_before_operand", {"--all", "prog", "--x"}, true, "all=;[prog][--x]"},
      {"unknown_long", {"--bogus"}, false, "usage: unknown option --bogus"},
      {"unknown_short", {"-q"}, false, "usage: unknown option -q"},
      {"unknown_with_help", {"--bogus", "--help"}, false, "usage: unknown option --bogus"},
      {"help_then_unknown", {"--help", "--bogus"}, false, "usage: unknown option --bogus"},
      {"missing_value", {"--level"}, false, "usage: --level needs a value"},
      {"value_taken_even_if_help", {"--level", "--help"}, false, "level=--help;"},
      {"flag_given_a_value", {"--all=yes"}, false, "usage: unknown option --all=yes"},
      {"joined_value_taken", {"--key=snapback", "x"}, false, "key=snapback;[x]"},
      {"joined_value_only", {"--key", "snapback"}, false, "key=;[snapback]"},
  };
  for (const Case& row : cases) {
    // The rows share one loop, so the name tells which of them failed; EXPECT_EQ lets the rest
    // still run.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(row), row.expected);
  }
}

// The first result is dropped on purpose. Were anything kept between calls, the second summary
// would also hold "level=-O1;" or "[a]".
TEST(CommandLineOptions, StartsAfreshOnEachCall) {
  const std::vector<std::string> first = {"--level", "-O1", "a"};
  const std::vector<std::string> second = {"--all"};
  kit::parse_command_line(first, known);
  EXPECT_EQ(summary(kit::parse_command_line(second, known)), "all=;");
}

}  // namespace
