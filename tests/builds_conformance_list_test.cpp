// SPDX-License-Identifier: BSD-2-Clause
// The conformance tests are listed from `builds --list` by a script that
// ctest reads (builds_conformance.cmake). A compiler whose path holds
// bytes that CMake or the row format treat specially (";", "[", a
// backslash, a tab, a carriage return) gets its tests all the same, and
// they build with that compiler, not another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "builds/tsv.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

TEST(ConformanceListing, AnOddCompilerPathGetsItsOwnTests) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  if (!fs::exists("/usr/bin/g++")) GTEST_SKIP() << "needs /usr/bin/g++";
  const testing_support::ScratchDir scratch("conformance-listing");
  const fs::path odd = fs::path(scratch.path()) / "odd;[dir\\x3b with\ttab\rcr";
  fs::create_directory(odd);
  ASSERT_EQ(symlink("/usr/bin/g++", (odd / "g++").c_str()), 0);
  // A test folder of its own, which lists the tests as the build's does.
  const fs::path tests = fs::path(scratch.path()) / "tests";
  fs::create_directory(tests);
  std::ofstream(tests / "CTestTestfile.cmake")
      << "include([==[" << CONFORMANCE_LIST_SCRIPT << "]==])\n";

  // The odd folder comes first on PATH, so its g++ stands for the system's
  // (the same program, listed once) under the name g++.
  testing_support::Invocation invocation{
      {CTEST_COMMAND_PATH, "--test-dir", tests.string(), "-R", "^SnapbackBuild\\.gxx_O0$", "-V"}};
  invocation.extra_env = {"PATH=" + odd.string() + ":/usr/bin:/bin"};
  invocation.timeout_seconds = 300;
  const auto run = testing_support::run_program(CTEST_COMMAND_PATH, invocation);
  EXPECT_TRUE(testing_support::exited_zero(run)) << run.out << run.err;
  EXPECT_NE(run.out.find("tests passed, 0 tests failed out of 1"), std::string::npos) << run.out;
  // The test said which compiler it built with: the odd one, escaped.
  const std::string built_with = builds::tsv::escaped_field((odd / "g++").string()) + " ";
  EXPECT_NE(run.out.find(built_with), std::string::npos) << built_with << "\n" << run.out;
}

}  // namespace
