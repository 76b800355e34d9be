// SPDX-License-Identifier: BSD-2-Clause
// linewalk: the codes get_token gives, the calls do_line and main make, and
// the built program's silence and exit status on any input.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"
#include "tracer/linewalk_calls.h"

namespace {

using testing_support::Invocation;
using testing_support::NamedInvocation;

const std::string linewalk = testing_support::program_under_test(LINEWALK_PATH);

namespace token = linewalk_calls::token;

// How a code reads in a trace.
std::string code_name(int code) {
  switch (code) {
    case token::error:
      return "error";
    case token::end:
      return "end";
    case token::word:
      return "word";
    case token::number:
      return "number";
    case token::string:
      return "string";
    case token::punct:
      return "punct";
    case token::add:
      return "add";
    default:
      return "code" + std::to_string(code);
  }
}

// While tracing, every call that crosses between linewalk's functions is
// written into the trace: line:LENGTH for do_line, the name of each code
// get_token gives, and ( ... ) around cmd_add. Each test starts with an
// empty trace and no observer (TracedTest), and a child starts with its
// parent's trace emptied.
std::string trace;

const linewalk_calls::Observer tracer{
    .line = [](const char* line) { trace += "line:" + std::to_string(std::strlen(line)) + " "; },
    .token = [](int code, const char*, const char*, bool) { trace += code_name(code) + " "; },
    .add_begins = [] { trace += "( "; },
    .add_ends = [] { trace += ") "; },
};

template <typename Param>
class TracedTest : public testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    linewalk_calls::observe(nullptr);
    trace.clear();
  }
  void TearDown() override { linewalk_calls::observe(nullptr); }
};

struct TokenCase {
  const char* name;
  std::string line;        // what the reader put in the buffer, before its NUL
  std::vector<int> codes;  // up to and including the first code of 0 or less
};

const std::vector<TokenCase> token_cases = {
    {"empty", "", {token::end}},
    {"newline_alone", "\n", {token::end}},
    {"blanks_alone", " \t\v\f\r \n", {token::end}},
    {"add_last", "add\n", {token::add, token::end}},
    {"add_with_operands", "add 1 2\n", {token::add, token::number, token::number, token::end}},
    {"add_exactly",
     "ADD Add adder add_ _add add1 add",
     {token::word, token::word, token::word, token::word, token::word, token::word, token::add,
      token::end}},
    {"names",
     "x _y z_1 gr\xc3\xb6\xc3\x9f"
     "e",
     {token::word, token::word, token::word, token::word, token::end}},
    {"high_bytes", "\x80 \xff\xfe", {token::word, token::word, token::end}},
    {"numbers",
     "42 007 12ab",
     {token::number, token::number, token::number, token::word, token::end}},
    {"strings",
     "\"a b\" \"\" \"q\\\"x\" \"#\"x",
     {token::string, token::string, token::string, token::string, token::word, token::end}},
    {"string_with_escaped_backslash", "\"\\\\\"add", {token::string, token::add, token::end}},
    {"string_unclosed", "add \"abc\n", {token::add, token::error}},
    {"string_ends_in_backslash", "\"abc\\", {token::error}},
    {"punctuation",
     "+-=(),;@[]{}~$%&'*./:<>?^`|\\!",
     {token::punct, token::punct, token::punct, token::punct, token::punct, token::punct,
      token::punct, token::punct, token::punct, token::punct, token::punct, token::punct,
      token::punct, token::punct, token::punct, token::punct, token::punct, token::punct,
      token::punct, token::punct, token::punct, token::punct, token::punct, token::punct,
      token::punct, token::punct, token::punct, token::punct, token::punct, token::end}},
    {"no_blanks_needed",
     "a+b=3",
     {token::word, token::punct, token::word, token::punct, token::number, token::end}},
    {"every_blank_separates",
     "a b\tc\vd\fe\rf\n",
     {token::word, token::word, token::word, token::word, token::word, token::word, token::end}},
    {"comment", "add 1 # add 2\n", {token::add, token::number, token::end}},
    {"comment_alone", "#add\n", {token::end}},
    {"control_byte", "x \x01 add\n", {token::word, token::error}},
    {"delete_byte", "\x7f", {token::error}},
    {"control_byte_in_string", "\"\x01\x1b\" add", {token::string, token::add, token::end}},
    {"nul_inside", std::string("add\0add 1\n", 10), {token::add, token::end}},
    {"nul_first", std::string("\0add\n", 5), {token::end}},
};

// Walks one line the way do_line does, then asks for more after its end.
std::vector<int> walk(char* line) {
  const size_t most = std::strlen(line) + 1;  // a token takes at least one byte
  tok_ptr = line;
  std::vector<int> codes;
  while (codes.empty() || codes.back() > 0) {
    codes.push_back(get_token());
    if (codes.size() > most) break;  // it would never end
  }
  return codes;
}

class GetToken : public testing::TestWithParam<TokenCase> {};

TEST_P(GetToken, GivesTheCodesOfTheLine) {
  const TokenCase& c = GetParam();
  // The line at the very end of a read-only page that has no page after it:
  // a read past the NUL or any write fails at once.
  const long page = sysconf(_SC_PAGESIZE);
  const size_t size = static_cast<size_t>(page) * 2;
  char* map = static_cast<char*>(
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(munmap(map + page, static_cast<size_t>(page)), 0);
  const size_t readable = std::strlen(c.line.c_str()) + 1;  // through the first NUL
  char* line = map + page - c.line.size() - 1;
  std::memcpy(line, c.line.c_str(), c.line.size() + 1);
  ASSERT_EQ(mprotect(map, static_cast<size_t>(page), PROT_READ), 0);

  EXPECT_EQ(walk(line), c.codes);
  char* const end = tok_ptr;
  EXPECT_EQ(end, line + readable - 1) << "the line's end leaves tok_ptr on its NUL";
  for (int again = 0; again < 3; ++again) EXPECT_EQ(get_token(), token::end);
  EXPECT_EQ(tok_ptr, end);
  munmap(map, static_cast<size_t>(page));
}

INSTANTIATE_TEST_SUITE_P(Lines, GetToken, testing::ValuesIn(token_cases),
                         testing_support::CaseName());

// main hands every line to do_line in the same buffer; nothing of one line
// may show in the codes of the next.
TEST(GetTokenState, CodesDependOnTheTextAlone) {
  char buffer[4096];
  for (int round = 0; round < 2; ++round)
    for (const TokenCase& c : token_cases) {
      std::memcpy(buffer, c.line.data(), c.line.size() + 1);
      EXPECT_EQ(walk(buffer), c.codes) << c.name << " in round " << round;
    }
}

struct DispatchCase {
  const char* name;
  std::string line;
  const char* calls;  // every code fetched, and each add( ) with its own fetch
};

class DoLine : public TracedTest<DispatchCase> {};

TEST_P(DoLine, DispatchesAddAndStopsAtTheEnd) {
  std::string line = GetParam().line;
  linewalk_calls::observe(&tracer);
  do_line(line.data());
  linewalk_calls::observe(nullptr);
  EXPECT_EQ(trace, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DoLine,
    testing::Values(
        DispatchCase{"empty", "\n", "line:1 end "},
        DispatchCase{"other_codes_skipped", "x 1 +\n", "line:6 word number punct end "},
        DispatchCase{"add_takes_its_operand", "add 7 x\n", "line:8 add ( number ) word end "},
        DispatchCase{"add_last", "add\n", "line:4 add ( end ) end "},
        DispatchCase{"two_adds", "add add\n", "line:8 add ( add ) end "},
        DispatchCase{"three_adds", "add add add\n", "line:12 add ( add ) add ( end ) end "},
        DispatchCase{"error_ends_the_line", "x \x02 add\n", "line:8 word error "},
        DispatchCase{"nul_inside", std::string("x\0add\n", 6), "line:1 word end "}),
    testing_support::CaseName());

// Runs linewalk's main on the input in a child process, as the C library
// would (a return from it is an exit with its value), and returns the
// pieces do_line was given, as their lengths.
std::string pieces_read_from(const std::string& input) {
  const auto run = testing_support::run_function(
      [] {
        trace.clear();
        // linewalk writes nothing, so its standard output carries the trace.
        std::atexit([] { (void)!write(1, trace.data(), trace.size()); });
        linewalk_calls::observe(&tracer);
        return linewalk_main();
      },
      {{}, input});
  EXPECT_TRUE(testing_support::exited_zero_quietly(run));
  // Only the pieces: the codes of each are the business of the tests above.
  std::string lengths;
  const std::string& pieces = run.out;
  for (size_t at = pieces.find("line:"); at != std::string::npos; at = pieces.find("line:", at + 1))
    lengths += pieces.substr(at + 5, pieces.find(' ', at) - at - 5) + " ";
  return lengths;
}

struct ReadCase {
  const char* name;
  std::string input;
  const char* pieces;
};

class MainLoop : public TracedTest<ReadCase> {};

TEST_P(MainLoop, HandsEachPieceToDoLine) {
  EXPECT_EQ(pieces_read_from(GetParam().input), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MainLoop,
    testing::Values(ReadCase{"empty", "", ""}, ReadCase{"empty_line", "\n", "1 "},
                    ReadCase{"lines", "add 1\nx\n\n", "6 2 1 "},
                    ReadCase{"last_line_without_newline", "a\nadd 2", "2 5 "},
                    ReadCase{"line_of_4094", std::string(4094, 'x') + "\n", "4095 "},
                    ReadCase{"line_of_4095", std::string(4095, 'x') + "\n", "4095 1 "},
                    ReadCase{"line_of_4096", std::string(4096, 'x') + "\n", "4095 2 "},
                    ReadCase{"line_of_8190", std::string(8190, 'x') + "\n", "4095 4095 1 "}),
    testing_support::CaseName());

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

class LinewalkProgram : public testing::TestWithParam<NamedInvocation> {};

TEST_P(LinewalkProgram, WritesNothingAndExitsZero) {
  const auto result = testing_support::run_program(linewalk, GetParam().invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_EQ(result.out, "");
}

std::vector<NamedInvocation> program_cases() {
  const std::vector<std::string> plain = {linewalk};
  std::string many_lines;
  for (int i = 0; i < 1000; ++i) many_lines += "add " + std::to_string(i) + " \"x\" # note\n";
  return {
      {"empty_input", {plain, ""}},
      {"empty_line", {plain, "\n"}},
      {"last_line_without_newline", {plain, "add 1\nadd"}},
      {"line_of_4094", {plain, std::string(4094, 'a') + "\n"}},
      {"line_of_4095", {plain, std::string(4095, 'a') + "\n"}},
      {"line_of_4096", {plain, std::string(4096, 'a') + "\n"}},
      {"many_lines", {plain, many_lines}},
      {"random_binary", {plain, random_bytes(1 << 20, 1)}},
      {"stdin_closed", {plain, std::nullopt}},
      {"arguments", {{"linewalk", "-h", "", "add 1", "\n"}, "add 1\n"}},
      {"empty_argument_vector", {{}, "add 1\n"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Runs, LinewalkProgram, testing::ValuesIn(program_cases()),
                         testing_support::CaseName());

// A line far longer than the buffer goes through in pieces, in the memory a
// one-line input takes.
TEST(LinewalkProgramMemory, FiftyMegabyteLineTakesNoMoreMemory) {
  if (EMULATED_BUILD)
    GTEST_SKIP() << "under an emulator the peak resident set is the emulator's, not linewalk's";
  std::string line;
  line.reserve(50 << 20);
  while (line.size() < (50u << 20)) line += "add 12 word \"text\" + ";
  Invocation invocation{{"linewalk"}, "add 1\n"};
  invocation.measure_memory = true;
  const auto small = testing_support::run_program(linewalk, invocation);
  invocation.stdin_bytes = line;
  const auto large = testing_support::run_program(linewalk, invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(small));
  EXPECT_TRUE(testing_support::exited_zero_quietly(large));
  EXPECT_EQ(large.out, "");
  // A figure of 0 means the measurement itself failed, and proves nothing.
  ASSERT_GT(small.max_rss_kib, 0);
  ASSERT_GT(large.max_rss_kib, 0);
  EXPECT_LE(large.max_rss_kib, small.max_rss_kib + 256)
      << "peak resident set: " << small.max_rss_kib << " KiB for one short line, "
      << large.max_rss_kib << " KiB for 50 MB";
}

}  // namespace
