// SPDX-License-Identifier: BSD-2-Clause
// lastwords: the handlers run at exit, last registered first, once per
// registration that took, however the program is started.
#include <gtest/gtest.h>

#include "expected_output.h"
#include "run_program.h"

namespace {

using testing_support::Invocation;
using testing_support::NamedInvocation;
using testing_support::StdoutTo;

// Runs the built program as a child process and compares its whole standard output with the
// expected text. One suite varies the arguments, standard input and the place stdout goes, one
// counts the write calls for each kind of stream, and one makes chosen registrations fail. Each
// test hands its row's settings to run_program, then checks for a quiet zero exit and for the
// text.
constexpr const char* all_registered = expected_output::lastwords;

const std::string lastwords = testing_support::program_under_test(LASTWORDS_PATH);

class LastwordsStart : public testing::TestWithParam<NamedInvocation> {};

TEST_P(LastwordsStart, RunsEveryHandlerAfterMain) {
  const Invocation& invocation = GetParam().invocation;
  const auto result = testing_support::run_program(lastwords, invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  // What can be read back depends on the stream: bytes written to /dev/full or to a closed
  // descriptor are lost, so the expected text is picked by the row's stdout_to. The exit status
  // must be 0 even then.
  EXPECT_TRUE(testing_support::same_text(
      testing_support::readable_part(invocation.stdout_to, all_registered), result.out));
}

// Copies lastwords, so it has to stay below it: these objects are initialized in the order of
// their definitions.
const std::vector<std::string> plain = {lastwords};

INSTANTIATE_TEST_SUITE_P(
    Starts, LastwordsStart,
    testing::Values(NamedInvocation{"no_arguments", {plain}},
                    NamedInvocation{
                        "arguments_of_any_content",
                        {{"lastwords", "--help", "", "main is done", "\n\x01\xff", "%s"}}},
                    NamedInvocation{"empty_argument_vector", {{}}},
                    NamedInvocation{"stdin_closed", {plain, std::nullopt}},
                    NamedInvocation{"stdout_regular_file", {plain, "", StdoutTo::regular_file}},
                    NamedInvocation{"stdout_terminal", {plain, "", StdoutTo::terminal}},
                    NamedInvocation{"stdout_dev_full", {plain, "", StdoutTo::dev_full}},
                    NamedInvocation{"stdout_closed", {plain, std::nullopt, StdoutTo::closed}}),
    testing_support::CaseName());

struct Writes {
  const char* name;
  StdoutTo stdout_to;
  long calls;
};

class LastwordsWrites : public testing::TestWithParam<Writes> {};

// stdio holds a pipe's or a file's output until exit flushes it, after the
// last handler: the four lines go out in one write. A terminal gets each
// line as it is written.
TEST_P(LastwordsWrites, AsTheStreamIsBuffered) {
  const auto result = testing_support::run_program(lastwords, {plain, "", GetParam().stdout_to});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_TRUE(testing_support::same_text(all_registered, result.out));
  // The exit and the text are checked before this skip, so a sanitized build still tests both and
  // gives up only the count.
  if (SANITIZED_BUILD)
    GTEST_SKIP() << "the sanitizers' runtime makes write calls of its own in some runs; "
                    "the plain builds count the program's";
  // A negative count means there is no figure; stopping here keeps it from being reported as a
  // wrong number of calls.
  ASSERT_GE(result.write_calls, 0) << "this kernel does not count a process's write calls";
  EXPECT_EQ(result.write_calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Streams, LastwordsWrites,
                         testing::Values(Writes{"pipe", StdoutTo::pipe, 1},
                                         Writes{"regular_file", StdoutTo::regular_file, 1},
                                         Writes{"terminal", StdoutTo::terminal, 4}),
                         testing_support::CaseName());

// Ordinals count from 1 in the order of registration: 1 is my_exit2, 2 and 3 are the two
// registrations of my_exit1.
struct Failures {
  const char* name;
  const char* failing;  // ordinals of the registrations that fail
  const char* out;
};

class LastwordsFailedRegistration : public testing::TestWithParam<Failures> {};

TEST_P(LastwordsFailedRegistration, ReportsItAndRunsTheRest) {
  for (StdoutTo to : {StdoutTo::pipe, StdoutTo::regular_file}) {
    Invocation invocation{plain, "", to};
    invocation.preload = ATEXIT_FAILURE_SHIM;
    // The list reaches the preloaded shim through the child's environment, so the program itself
    // is the same binary as in the other suites.
    invocation.extra_env = {std::string("FAIL_REGISTRATIONS=") + GetParam().failing};
    const auto result = testing_support::run_program(lastwords, invocation);
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    EXPECT_TRUE(testing_support::same_text(GetParam().out, result.out));
  }
}

// A failure message goes to standard output without a newline, so the next text follows on the
// same line. With "1,3" both messages come before "main is done", and registration 2 leaves one
// "first exit handler". Rows "2" and "3" expect the same text, since either one leaves a single
// my_exit1. There are three registrations, so "4" fails none.
INSTANTIATE_TEST_SUITE_P(
    Failures, LastwordsFailedRegistration,
    testing::Values(Failures{"none", "", all_registered},
                    Failures{"past_the_last", "4", all_registered},
                    Failures{"my_exit2", "1", expected_output::lastwords_without_my_exit2},
                    Failures{"first_my_exit1", "2",
                             "can't register my_exit1main is done\n"
                             "first exit handler\n"
                             "second exit handler\n"},
                    Failures{"second_my_exit1", "3",
                             "can't register my_exit1main is done\n"
                             "first exit handler\n"
                             "second exit handler\n"},
                    Failures{"my_exit2_and_first_my_exit1", "1,2",
                             "can't register my_exit2can't register my_exit1main is done\n"
                             "first exit handler\n"},
                    Failures{"my_exit2_and_second_my_exit1", "1,3",
                             "can't register my_exit2can't register my_exit1main is done\n"
                             "first exit handler\n"},
                    Failures{"both_my_exit1", "2,3",
                             "can't register my_exit1can't register my_exit1main is done\n"
                             "second exit handler\n"},
                    Failures{"all_three", "1,2,3",
                             "can't register my_exit2can't register my_exit1can't register my_exit1"
                             "main is done\n"}),
    testing_support::CaseName());

}  // namespace
