// SPDX-License-Identifier: BSD-2-Clause
// paramdump: one line per argument vector entry, byte for byte.
#include <gtest/gtest.h>

#include "run_program.h"

namespace {

using testing_support::Invocation;
using testing_support::NamedInvocation;
using testing_support::StdoutTo;

// This one string is the file each test runs, argv[0] in name_absolute and the PROGRAM given to
// process-demos exec, so a change to it reaches the expected text too.
const std::string paramdump = testing_support::program_under_test(PARAMDUMP_PATH);

// One run: argv is handed over whole, its first entry included, so argv[0] need not match the file
// being run. out is the exact standard output expected.
struct Vector {
  const char* name;
  std::vector<std::string> argv;
  std::string out;
};

std::vector<Vector> vectors() {
  std::vector<Vector> all = {
      {"name_alone", {"paramdump"}, "argv[0]: paramdump\n"},
      {"name_relative", {"./paramdump"}, "argv[0]: ./paramdump\n"},
      {"name_absolute", {paramdump}, "argv[0]: " + paramdump + "\n"},
      {"name_empty", {""}, "argv[0]: \n"},
      {"empty_entries", {"p", "", "x", ""}, "argv[0]: p\nargv[1]: \nargv[2]: x\nargv[3]: \n"},
      {"spaces_stay_in_one_entry",
       {"p", "two words", " lead", "trail ", " "},
       "argv[0]: p\nargv[1]: two words\nargv[2]:  lead\nargv[3]: trail \nargv[4]:  \n"},
      {"control_bytes",
       {"p", "a\nb", "\t", "\x1b[31mred\x1b[0m", "\x01\x7f\r"},
       "argv[0]: p\nargv[1]: a\nb\nargv[2]: \t\nargv[3]: \x1b[31mred\x1b[0m\n"
       "argv[4]: \x01\x7f\r\n"},
      {"high_bytes",
       {"p", "\x80\xff",
        "gr\xc3\xb6\xc3\x9f"
        "e"},
       "argv[0]: p\nargv[1]: \x80\xff\nargv[2]: gr\xc3\xb6\xc3\x9f"
       "e\n"},
      {"format_directives",
       {"p", "%s", "%n", "%d", "%%", "%", "100%"},
       "argv[0]: p\nargv[1]: %s\nargv[2]: %n\nargv[3]: %d\nargv[4]: %%\nargv[5]: %\n"
       "argv[6]: 100%\n"},
  };
  // Twelve entries take the index from one digit to two: i = 9 expects "argv[9]: e9" and i = 10
  // expects "argv[10]: e10".
  Vector widths{"index_widths", {}, ""};
  for (int i = 0; i < 12; ++i) {
    widths.argv.push_back("e" + std::to_string(i));
    widths.out += "argv[" + std::to_string(i) + "]: e" + std::to_string(i) + "\n";
  }
  all.push_back(widths);
  // Far past any fixed field or buffer: every byte of it comes out.
  std::string long_entry;
  // Each piece carries the length reached so far, so a lost or repeated stretch changes the text:
  // the first piece, "entry of 100 kB 0;", is 18 bytes long, so the next ends in "18;". The loop
  // may end a few bytes past 100000.
  while (long_entry.size() < 100000)
    long_entry += "entry of 100 kB " + std::to_string(long_entry.size()) + ";";
  // The short entry behind the long one shows that the listing goes on correctly after it.
  all.push_back({"entry_of_100_kB",
                 {"p", long_entry, "after"},
                 "argv[0]: p\nargv[1]: " + long_entry + "\nargv[2]: after\n"});
  Vector many{"hundred_thousand_entries", {}, ""};
  for (int i = 0; i < 100000; ++i) {
    // Multiplying by 7 keeps value and index apart from the second entry on: argv[3] is 21. The
    // entries stay at six digits or fewer, which matters because Linux limits the total size of a
    // program's arguments.
    many.argv.push_back(std::to_string(i * 7));
    many.out += "argv[" + std::to_string(i) + "]: " + std::to_string(i * 7) + "\n";
  }
  all.push_back(many);
  return all;
}

class ParamdumpVector : public testing::TestWithParam<Vector> {};

TEST_P(ParamdumpVector, ListsEveryEntryAsItIs) {
  const auto result = testing_support::run_program(paramdump, {GetParam().argv});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_TRUE(testing_support::same_text(GetParam().out, result.out));
}

// ValuesIn copies the rows, so the temporary vector need not outlive this call.
INSTANTIATE_TEST_SUITE_P(Vectors, ParamdumpVector, testing::ValuesIn(vectors()),
                         testing_support::CaseName());

// Linux 5.18 and later hand a program started with no entries at all one
// empty entry instead; an older kernel hands it none.
TEST(ParamdumpEmptyVector, ListsWhatTheKernelDelivers) {
  if (EMULATED_BUILD)
    GTEST_SKIP() << "an emulator starts the program itself, always with an argv[0]; "
                    "only the machine's kernel can be given an empty vector";
  // {{}} is an argv with no entries, unlike name_empty, whose single entry is an empty string. The
  // probe's exit status is read as the number of entries it received.
  const auto probe = testing_support::run_program(ARGC_PROBE_PATH, {{}});
  ASSERT_TRUE(probe.exited) << describe(probe);
  // Any other status, such as one from a failed start, must stop the test here, or the next line
  // would take it for "no entry added".
  ASSERT_TRUE(probe.exit_status == 0 || probe.exit_status == 1) << probe.exit_status;
  const bool kernel_adds_an_entry = probe.exit_status == 1;
  std::printf("this kernel starts a program given no entries with %d entries\n", probe.exit_status);

  // One empty entry gives a line that ends right after the space; no entries give no output at
  // all.
  const std::string delivered = kernel_adds_an_entry ? "argv[0]: \n" : "";
  const auto result = testing_support::run_program(paramdump, {{}});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_EQ(result.out, delivered);

  // The demo's route: process-demos exec, given no entries after the path.
  const auto helped =
      testing_support::run_program(PROCESS_DEMOS_PATH, {{"process-demos", "exec", paramdump}});
  EXPECT_TRUE(testing_support::exited_zero_quietly(helped));
  // The route through exec must deliver just what the direct run did, whichever kernel this is.
  EXPECT_EQ(helped.out, delivered);
}

class ParamdumpUnwritableOutput : public testing::TestWithParam<NamedInvocation> {};

// Only the exit status and the silence can be checked, as the output is lost. process-demos itself
// is held to the opposite: it names the write error and exits 1.
TEST_P(ParamdumpUnwritableOutput, StillExitsZero) {
  const auto result = testing_support::run_program(paramdump, GetParam().invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
}

std::vector<NamedInvocation> unwritable_outputs() {
  // These three entries make 43 bytes of output, little enough to sit in a stdio buffer until
  // exit.
  const std::vector<std::string> some = {"paramdump", "a", "b c"};
  // Output far past one buffer, so writes fail while the program still
  // runs, not only at its exit.
  std::vector<std::string> many = {"paramdump"};
  // With the name at index 0, entry i holds the number i; the whole listing comes to 31805 bytes.
  for (int i = 1; i <= 2000; ++i) many.push_back(std::to_string(i));
  // The second member is standard input: "" is an empty one, std::nullopt a closed one.
  return {
      {"stdout_dev_full", {some, "", StdoutTo::dev_full}},
      {"stdout_closed", {some, "", StdoutTo::closed}},
      {"stdin_closed_stdout_dev_full", {some, std::nullopt, StdoutTo::dev_full}},
      {"many_entries_stdout_dev_full", {many, "", StdoutTo::dev_full}},
      {"many_entries_stdout_closed", {many, "", StdoutTo::closed}},
  };
}

INSTANTIATE_TEST_SUITE_P(Outputs, ParamdumpUnwritableOutput,
                         testing::ValuesIn(unwritable_outputs()), testing_support::CaseName());

}  // namespace
