// SPDX-License-Identifier: BSD-2-Clause
// linewalk-trace: for each piece of input, its bytes, then every code that
// linewalk's own functions fetched, in order, compared whole.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

struct TraceCase {
  const char* name;
  std::string input;
  std::string trace;
};

const std::string a_4095(4095, 'a');

class LinewalkTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(LinewalkTrace, ShowsEveryCodeFetched) {
  const auto result =
      testing_support::run_program(LINEWALK_TRACE_PATH, {{"linewalk-trace"}, GetParam().input});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_TRUE(testing_support::same_text(GetParam().trace, result.out));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LinewalkTrace,
    testing::Values(TraceCase{"empty_input", "", ""},
                    TraceCase{"empty_line", "\n",
                              "line 1: \"\\n\"\n"
                              "    0  \"\\n\"              end of line\n"},
                    TraceCase{"every_kind", "add 12 \"x\" + y # sum\n",
                              "line 1: \"add 12 \\\"x\\\" + y # sum\\n\"\n"
                              "    5  \"add\"             add\n"
                              "    2  \" 12\"             number, the operand of add\n"
                              "    3  \" \\\"x\\\"\"          string\n"
                              "    4  \" +\"              punctuation\n"
                              "    1  \" y\"              name\n"
                              "    0  \" # sum\\n\"        end of line\n"},
                    TraceCase{"add_last", "add\n",
                              "line 1: \"add\\n\"\n"
                              "    5  \"add\"             add\n"
                              "    0  \"\\n\"              end of line, the operand of add\n"
                              "    0  \"\"                end of line\n"},
                    TraceCase{"add_add", "add add\n",
                              "line 1: \"add add\\n\"\n"
                              "    5  \"add\"             add\n"
                              "    5  \" add\"            add, the operand of add\n"
                              "    0  \"\\n\"              end of line\n"},
                    TraceCase{"error", "x \x01 add\n",
                              "line 1: \"x \\x01 add\\n\"\n"
                              "    1  \"x\"               name\n"
                              "   -1  \" \\x01 add\\n\"     error, which ends the line\n"},
                    TraceCase{"nul_inside", std::string("x\0add 1\n", 8),
                              "line 1: \"x\\0add 1\\n\"\n"
                              "    1  \"x\"               name\n"
                              "    0  \"\"                end of line\n"},
                    TraceCase{"high_bytes_escaped", "\xc3\xb6\n",
                              "line 1: \"\\xc3\\xb6\\n\"\n"
                              "    1  \"\\xc3\\xb6\"        name\n"
                              "    0  \"\\n\"              end of line\n"},
                    TraceCase{"piece_of_4095", a_4095 + "\nadd 1",
                              "line 1: \"" + a_4095 + "\"\n" + "    1  \"" + a_4095 + "\"  name\n" +
                                  "    0  \"\"                end of line\n"
                                  "line 2: \"\\n\"\n"
                                  "    0  \"\\n\"              end of line\n"
                                  "line 3: \"add 1\"\n"
                                  "    5  \"add\"             add\n"
                                  "    2  \" 1\"              number, the operand of add\n"
                                  "    0  \"\"                end of line\n"}),
    testing_support::CaseName());

}  // namespace
