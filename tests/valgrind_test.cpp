// SPDX-License-Identifier: BSD-2-Clause
// Each program runs clean under valgrind's memory checker with its usual inputs.
#include <gtest/gtest.h>

#include "run_program.h"

namespace {

// Runs programs under valgrind, one case per row, and requires a quiet zero exit. Each row holds a
// program's path, arguments and stdin; the test skips builds or machines where valgrind cannot be
// used, then puts valgrind's own command line in front. What the programs print is not compared.
struct Usual {
  const char* name;
  std::string program;
  std::vector<std::string> arguments;
  std::string stdin_bytes;
};

class UnderValgrind : public testing::TestWithParam<Usual> {};

TEST_P(UnderValgrind, RunsClean) {
  if (SANITIZED_BUILD) GTEST_SKIP() << "a sanitizer build cannot run under valgrind";
  if (std::string(VALGRIND_PATH).empty()) GTEST_SKIP() << "valgrind is not on this machine";
  if (EMULATED_BUILD) GTEST_SKIP() << "valgrind runs the machine's own code, not the target's";
  const Usual& usual = GetParam();
  // Without --error-exitcode valgrind would pass on the program's own status, and a memory error
  // could still end in 0. -q drops the banner, leaving only error reports. Options must precede
  // the program's path, as all after it goes to the program.
  std::vector<std::string> argv = {"valgrind", "--error-exitcode=1", "--leak-check=full", "-q",
                                   usual.program};
  argv.insert(argv.end(), usual.arguments.begin(), usual.arguments.end());
  const auto result = testing_support::run_program(VALGRIND_PATH, {argv, usual.stdin_bytes});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, UnderValgrind,
    testing::Values(Usual{"snapback", SNAPBACK_PATH, {}, ""},
                    Usual{"lastwords", LASTWORDS_PATH, {}, ""},
                    Usual{
                        "linewalk",
                        LINEWALK_PATH,
                        {},
                        "add 1 2\nx = \"y\" + 3 # note\n" + std::string(5000, 'a') + "\n\"open\n"},
                    Usual{"paramdump", PARAMDUMP_PATH, {"alpha", "two words", "", "%s%n"}, ""}),
    testing_support::CaseName());

}  // namespace
