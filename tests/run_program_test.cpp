// SPDX-License-Identifier: BSD-2-Clause
// The harness itself: a runaway program ends its test in seconds, a library
// is preloaded from any path, and a big mismatch is reported by its first
// differing line.
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using testing_support::Invocation;
using testing_support::run_program;

struct Runaway {
  const char* name;
  const char* script;
  bool timed_out;
  bool output_overflowed;
};

class RunawayProgram : public testing::TestWithParam<Runaway> {};

TEST_P(RunawayProgram, IsKilledInSeconds) {
  Invocation invocation{{"sh", "-c", GetParam().script}};
  invocation.timeout_seconds = 2;
  invocation.output_limit = 1 << 20;
  const auto start = std::chrono::steady_clock::now();
  const auto result = run_program("/bin/sh", invocation);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(result.timed_out, GetParam().timed_out) << testing_support::describe(result);
  EXPECT_EQ(result.output_overflowed, GetParam().output_overflowed);
  EXPECT_FALSE(testing_support::exited_zero(result));
  EXPECT_LE(result.out.size() + result.err.size(), (1u << 20) + 65536);
}

INSTANTIATE_TEST_SUITE_P(Runaways, RunawayProgram,
                         testing::Values(Runaway{"endless_output", "yes", false, true},
                                         Runaway{"endless_errors", "yes >&2", false, true},
                                         Runaway{"never_ends", "sleep 100", true, false},
                                         // The grandchild holds the pipes open after its parent
                                         // is killed, unless the whole group goes.
                                         Runaway{"child_never_ends", "sleep 100; echo done", true,
                                                 false}),
                         testing_support::CaseName());

// The loader splits LD_PRELOAD at spaces and colons; the harness names the
// library by a descriptor instead, so a path such as a user's clone folder
// works whatever it holds.
TEST(Preload, WorksFromAnyPath) {
  const testing_support::ScratchDir scratch("preload");
  const std::string folder = scratch.path() + "/c++/it's $x y:z";
  std::filesystem::create_directories(folder);
  const std::string shim = folder + "/shim.so";
  std::filesystem::copy_file(ATEXIT_FAILURE_SHIM, shim);
  Invocation invocation{{"lastwords"}};
  invocation.preload = shim;
  invocation.extra_env = {"FAIL_REGISTRATIONS=1"};
  const auto result = run_program(LASTWORDS_PATH, invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_EQ(result.out,
            "can't register my_exit2main is done\nfirst exit handler\nfirst exit handler\n");
}

TEST(SameText, ReportsTheFirstDifferingLineOfABigText) {
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "argv[" + std::to_string(i) + "]: x\n";
  std::string actual = expected;
  actual.replace(actual.find("argv[70000]"), 11, "argv[7000O]");
  const auto verdict = testing_support::same_text(expected, actual);
  ASSERT_FALSE(verdict);
  const std::string message = verdict.message();
  EXPECT_NE(message.find("line 70001"), std::string::npos) << message;
  EXPECT_NE(message.find("\"argv[7000O]: x\\x0a\""), std::string::npos) << message;
  EXPECT_LT(message.size(), 1000u) << message;
  EXPECT_TRUE(testing_support::same_text(expected, expected));
  EXPECT_FALSE(testing_support::same_text(expected, expected + "more"));
  EXPECT_FALSE(testing_support::same_text(expected, expected.substr(1)));
}

}  // namespace
