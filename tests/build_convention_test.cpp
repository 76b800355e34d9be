// SPDX-License-Identifier: BSD-2-Clause
// The build convention: every program links the C library alone, and stays
// unoptimised whatever build type or flags a user passes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expected_output.h"
#include "run_program.h"

namespace {

using testing_support::run_program;

const char* const programs[] = {SNAPBACK_PATH, LINEWALK_PATH, LASTWORDS_PATH, PARAMDUMP_PATH};

TEST(BuildConvention, EveryProgramNeedsOnlyTheCLibrary) {
  if (SANITIZED_BUILD)
    GTEST_SKIP() << "a sanitizer build links its runtime; the plain builds check this";
  for (const char* program : programs)
    EXPECT_EQ(testing_support::needed_libraries(program), std::vector<std::string>{"libc.so.6"})
        << program;
}

TEST(BuildConvention, InstallGivesProgramsAndManualPages) {
  const testing_support::ScratchDir scratch("install");
  const std::string& prefix = scratch.path();
  const auto install = run_program(
      CMAKE_COMMAND_PATH, {{CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", prefix}});
  ASSERT_TRUE(testing_support::exited_zero(install));
  for (const char* name : {"snapback", "lastwords", "linewalk", "paramdump"}) {
    EXPECT_EQ(access((prefix + "/bin/" + name).c_str(), X_OK), 0) << name;
    EXPECT_EQ(access((prefix + "/share/man/man1/" + name + ".1.gz").c_str(), R_OK), 0) << name;
  }
}

struct UserBuild {
  const char* name;
  const char* build_type;
  const char* cxx_flags;
};

class OptimisingUserBuild : public testing::TestWithParam<UserBuild> {};

// Optimised, snapback's second report loses autoval and regival, so the
// report itself shows whether the convention held.
TEST_P(OptimisingUserBuild, StillGivesTheUnoptimisedReport) {
  const UserBuild& user = GetParam();
  const testing_support::ScratchDir scratch("user-build");
  const std::string& dir = scratch.path();
  const auto configure =
      run_program(CMAKE_COMMAND_PATH,
                  {{CMAKE_COMMAND_PATH, "-S", PROJECT_SOURCE, "-B", dir, "-G", CMAKE_GENERATOR_NAME,
                    std::string("-DCMAKE_MAKE_PROGRAM=") + CMAKE_MAKE_PROGRAM_PATH,
                    "-DBUILD_TESTING=OFF", std::string("-DCMAKE_BUILD_TYPE=") + user.build_type,
                    std::string("-DCMAKE_CXX_FLAGS=") + user.cxx_flags,
                    std::string("-DCMAKE_CXX_COMPILER=") + CXX_COMPILER,
                    std::string("-DCMAKE_C_COMPILER=") + C_COMPILER}});
  ASSERT_TRUE(testing_support::exited_zero(configure));
  const auto build = run_program(CMAKE_COMMAND_PATH,
                                 {{CMAKE_COMMAND_PATH, "--build", dir, "--target", "snapback"}});
  ASSERT_TRUE(testing_support::exited_zero(build));

  const auto run = run_program(dir + "/bin/snapback", {{"snapback"}});
  EXPECT_TRUE(testing_support::same_text(expected_output::snapback, run.out));
  EXPECT_TRUE(testing_support::exited_zero_quietly(run));
}

INSTANTIATE_TEST_SUITE_P(UserBuilds, OptimisingUserBuild,
                         testing::Values(UserBuild{"Release_O2", "Release", "-O2"},
                                         UserBuild{"RelWithDebInfo", "RelWithDebInfo", ""},
                                         UserBuild{"MinSizeRel_O3", "MinSizeRel", "-O3"}),
                         testing_support::CaseName());

}  // namespace
