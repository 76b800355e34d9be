// SPDX-License-Identifier: BSD-2-Clause
// Every compiler on the machine at every level keeps what the jump
// guarantees for the shipped snapback source: globval, volaval and statval
// read 95, 98 and 99 after it, and the -O0 build repeats line 2 whole. A
// broken guarantee that the known-fault list explains is reported as
// skipped, with its cause, so it shows in every run's summary.
//
// ctest lists one test per compiler and level afresh at each run (see
// builds_conformance.cmake), and hands each its compiler and level in
// BUILD_COMPILER and BUILD_LEVEL; run directly, the binary checks every
// compiler the builder finds at every level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string process_demos = testing_support::program_under_test(PROCESS_DEMOS_PATH);

TEST(SnapbackBuild, KeepsWhatTheJumpGuarantees) {
  std::vector<std::string> argv = {process_demos, "builds", "--tsv"};
  const char* compiler = std::getenv("BUILD_COMPILER");
  const char* level = std::getenv("BUILD_LEVEL");
  if (compiler != nullptr) {
    ASSERT_STRNE(compiler, "") << "the builder listed no compiler: " << std::getenv("BUILD_LIST");
    argv.insert(argv.end(), {"--compiler", compiler});
  }
  if (level != nullptr) argv.insert(argv.end(), {"--level", level});
  const auto run = testing_support::run_program(process_demos, {argv});
  ASSERT_TRUE(testing_support::exited_zero_quietly(run));
  std::vector<std::string> known;
  for (const std::string& line : testing_support::lines_of(run.out)) {
    const std::vector<std::string> f = testing_support::fields_of(line, '\t');
    ASSERT_EQ(f.size(), 24u) << line;
    const std::string who = f[0] + " " + f[3] + " " + f[4];
    ASSERT_EQ(f[5], "ran") << who << ": " << f[22];
    const std::vector<std::string> before(f.begin() + 6, f.begin() + 11);
    const std::vector<std::string> after(f.begin() + 11, f.begin() + 16);
    EXPECT_EQ(before, (std::vector<std::string>{"95", "96", "97", "98", "99"})) << who;
    EXPECT_EQ(after[0], "95") << who << ": " << f[22];
    EXPECT_EQ(after[3], "98") << who << ": " << f[22];
    if (f[4] == "-O0") EXPECT_EQ(after, before) << who;
    std::printf("%s: line 4 reads %s %s %s %s %s\n", who.c_str(), after[0].c_str(),
                after[1].c_str(), after[2].c_str(), after[3].c_str(), after[4].c_str());
    if (f[21] == "known" || f[21] == "known-new") {
      known.push_back(who + ": " + f[22] + ". " + f[23]);
    } else {
      EXPECT_EQ(f[21], "holds") << who << ": " << f[22] << ". " << f[23];
      EXPECT_EQ(after[4], "99") << who;
    }
  }
  if (!known.empty() && !HasFailure()) {
    std::string findings;
    for (const std::string& finding : known) findings += "\nKNOWN TOOLCHAIN FAULT: " + finding;
    GTEST_SKIP() << findings;
  }
}

}  // namespace
