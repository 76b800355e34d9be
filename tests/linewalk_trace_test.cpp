// SPDX-License-Identifier: BSD-2-Clause
// process-demos trace: for each line (or piece of one) that linewalk's
// do_line is given, what it can see, then every code that linewalk's own
// functions fetched, in order, compared whole.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "escape_cases.h"
#include "run_program.h"

namespace {

using testing_support::RunResult;

// One input and the whole standard output expected for it. The texts are compared entire, so a
// change to a column, a wrapped line or a word of the wording fails every row that shows it.
struct TraceCase {
  const char* name;
  // A std::string because some rows hold a NUL, which a C string would end at; those rows give the
  // length explicitly.
  std::string input;
  std::string trace;
};

// The longest piece do_line gets in one call: a buffer of 4096 bytes less the closing NUL. One
// more byte before the newline starts a second piece.
const std::string a_4095(4095, 'a');
// At 80 columns: a note goes on under itself, and a kind under the kinds.
const std::string full_buffer_note =
    "  (the buffer was full: 4095 bytes with no newline yet; the line goes on in the\n"
    "   next piece)\n";
// Where the kinds begin: five columns for the code, two spaces, sixteen for the quoted text, two
// spaces, 5 + 2 + 16 + 2 = 25. A kind too long for 80 columns goes on from here.
const std::string kind_column(25, ' ');

// Takes the arguments that follow the subcommand. With the default input, standard input is empty,
// so a run given a file has to get its lines from that file.
RunResult trace(std::vector<std::string> args, std::string input = "") {
  // args is the function's own copy, so putting the program and subcommand in front leaves the
  // caller's list as it was.
  args.insert(args.begin(), {"process-demos", "trace"});
  return testing_support::run_program(PROCESS_DEMOS_PATH, {args, input});
}

class LinewalkTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(LinewalkTrace, ShowsEveryCodeFetched) {
  const auto from_stdin = trace({}, GetParam().input);
  EXPECT_TRUE(testing_support::exited_zero_quietly(from_stdin));
  EXPECT_TRUE(testing_support::same_text(GetParam().trace, from_stdin.out));

  // A file gives the same trace as standard input.
  testing_support::ScratchDir scratch("trace");
  // The space and the apostrophe reach the program as one argument, since no shell comes between.
  const std::string file = scratch.path() + "/it's a script";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program opens it. The string is written by its length, NULs included.
  std::ofstream(file, std::ios::binary) << GetParam().input;
  const auto from_file = trace({file});
  EXPECT_TRUE(testing_support::exited_zero_quietly(from_file));
  EXPECT_TRUE(testing_support::same_text(GetParam().trace, from_file.out));
}

// Each row of a trace is one fetch: its code, the bytes it consumed with the blanks before them,
// and its kind. In "add 12" do_line fetches 5 and cmd_add fetches 2. When cmd_add's fetch gives 0
// or -1, do_line does not see that code and fetches again, hence the extra row with empty text.
// For a NUL, the bytes after it are counted: "x\0add 1\n" has 8, less x and the NUL leaves 6.
// Pieces of a long line share its line number.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LinewalkTrace,
    testing::Values(
        TraceCase{"empty_input", "", "do_line was never called: the input holds no line\n"},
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
        TraceCase{
            "add_last", "add\n",
            "line 1: \"add\\n\"\n"
            "    5  \"add\"             add\n"
            "    0  \"\\n\"              end of line, the operand of add; do_line never sees\n" +
                kind_column + "this code, so it fetches once more\n" +
                "    0  \"\"                end of line\n"},
        TraceCase{
            "add_unclosed_string", "add \"unclosed\n",
            "line 1: \"add \\\"unclosed\\n\"\n"
            "    5  \"add\"             add\n"
            "   -1  \" \\\"unclosed\\n\"   error, the operand of add; do_line never sees this\n" +
                kind_column + "code, so it fetches once more\n" +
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
                  "line 1: \"x\" then a NUL, where do_line stops: the 6 bytes after it go unseen\n"
                  "    1  \"x\"               name\n"
                  "    0  \"\"                end of line\n"},
        TraceCase{"nul_before_the_newline", std::string("x\0\n", 3),
                  "line 1: \"x\" then a NUL, where do_line stops: the 1 byte after it goes unseen\n"
                  "    1  \"x\"               name\n"
                  "    0  \"\"                end of line\n"},
        TraceCase{"high_bytes_escaped", "\xc3\xb6\n",
                  "line 1: \"\\xc3\\xb6\\n\"\n"
                  "    1  \"\\xc3\\xb6\"        name\n"
                  "    0  \"\\n\"              end of line\n"},
        TraceCase{"line_in_pieces", a_4095 + "\nadd 1",
                  "line 1, piece 1: \"" + a_4095 + "\"\n" + full_buffer_note + "    1  \"" +
                      a_4095 + "\"  name\n" +
                      "    0  \"\"                end of line\n"
                      "line 1, piece 2: \"\\n\"\n"
                      "    0  \"\\n\"              end of line\n"
                      "line 2: \"add 1\"\n"
                      "    5  \"add\"             add\n"
                      "    2  \" 1\"              number, the operand of add\n"
                      "    0  \"\"                end of line\n"},
        TraceCase{
            "full_buffer_at_the_end", a_4095,
            "line 1, piece 1: \"" + a_4095 + "\"\n" +
                "  (the buffer was full: 4095 bytes with no newline yet; the input ends here)\n" +
                "    1  \"" + a_4095 + "\"  name\n" + "    0  \"\"                end of line\n"}),
    testing_support::CaseName());

struct TraceError {
  const char* name;
  // What follows "process-demos trace" on the command line.
  std::vector<std::string> args;
  std::string err;
  // 1 when the input cannot be read, 2 when the arguments are wrong; the latter also prints the
  // usage line.
  int status;
};

class LinewalkTraceError : public testing::TestWithParam<TraceError> {};

TEST_P(LinewalkTraceError, NamesWhatIsWrong) {
  const auto result = trace(GetParam().args);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, GetParam().status);
  // Standard output stays empty on failure, so a reader of a pipe gets no partial trace.
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(testing_support::same_text(GetParam().err, result.err));
}

// The files a and b need not exist: the complaint expected is about their number, not about
// opening them.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LinewalkTraceError,
    testing::Values(
        TraceError{"missing_file",
                   {"/nonexistent/it's a script"},
                   "process-demos trace: /nonexistent/it's a script: No such file or directory\n",
                   1},
        TraceError{"folder", {"/"}, "process-demos trace: /: is a folder\n", 1},
        TraceError{"two_files",
                   {"a", "b"},
                   "process-demos trace: one FILE at most\nusage: process-demos trace [FILE]\n",
                   2},
        TraceError{"option",
                   {"--all"},
                   "process-demos trace: unknown option --all\nusage: process-demos trace [FILE]\n",
                   2}),
    testing_support::CaseName());

// Every class of byte in a line is shown as its very bytes, in C notation:
// in a comment, so that one code covers the whole line.
class LinewalkTraceBytes : public testing::TestWithParam<escape_cases::EscapeCase> {};

// The leading # makes the rest of the line a comment, so one fetch with code 0 consumes everything
// and the same notation appears in the heading and in the row. This holds for bytes without a
// newline or NUL, which would split the line or change its heading.
TEST_P(LinewalkTraceBytes, AreShownAsTheirBytes) {
  // The sixteen columns of the quoted text less its two quotes.
  constexpr std::size_t bytes_column = 14;
  const std::string shown = "#" + std::string(GetParam().as_bytes) + "\\n";
  // The sizes are unsigned, so a longer text must not be subtracted: 14 - 20 would wrap to a huge
  // count. A text of 7 characters gets 7 spaces; one of 14 or more gets none, and its kind follows
  // after the two fixed spaces.
  const std::string padding(shown.size() < bytes_column ? bytes_column - shown.size() : 0, ' ');
  const auto result = trace({}, "#" + std::string(GetParam().bytes) + "\n");
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_TRUE(testing_support::same_text(
      "line 1: \"" + shown + "\"\n    0  \"" + shown + "\"" + padding + "  end of line\n",
      result.out));
}

INSTANTIATE_TEST_SUITE_P(Classes, LinewalkTraceBytes, testing::ValuesIn(escape_cases::cases),
                         testing_support::CaseName());

// An input that cannot be read (a folder on standard input) fails the
// trace: it must not pass for an empty input.
TEST(LinewalkTraceError, AFailedReadIsNoEmptyInput) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  // The shell opens the folder as standard input, which succeeds for reading; only the later read
  // fails. The path arrives as $0, so it needs no quoting inside the script, and exec puts the
  // program in the shell's place, so the status and the messages are its own.
  const auto result = testing_support::run_program(
      "/bin/sh", {{"sh", "-c", "exec \"$0\" trace < /", PROCESS_DEMOS_PATH}});
  EXPECT_EQ(result.exit_status, 1);
  // An empty input would print that do_line was never called and exit with 0.
  EXPECT_EQ(result.out, "");
  // The system's own text for the failed read, unlike "is a folder", which a folder named as FILE
  // gets.
  EXPECT_TRUE(testing_support::same_text("process-demos trace: reading the input: Is a directory\n",
                                         result.err));
}

}  // namespace
