// SPDX-License-Identifier: BSD-2-Clause
// snapback prints the same four lines however it is started, and exits 0.
#include <gtest/gtest.h>

#include "expected_output.h"
#include "run_program.h"

namespace {

using testing_support::Invocation;
using testing_support::NamedInvocation;
using testing_support::StdoutTo;

// Starts one program in many ways and holds each start to the same outcome: a quiet zero exit and
// one expected text. starts() builds the rows, and the suite turns each into a case. The path to
// run stays fixed while argv comes from the row, so argv may be empty.
const std::string snapback = testing_support::program_under_test(SNAPBACK_PATH);

// The explicit length 17 counts 14 characters, the newline, the NUL and the last byte; without it
// the string would end before the NUL.
std::vector<NamedInvocation> starts() {
  const std::vector<std::string> plain = {snapback};
  return {
      {"no_arguments", {plain}},
      {"arguments_of_any_content",
       {{"snapback", "-h", "--version", "", "two words", "line\nbreak", "\t\x1b[31m\x7f",
         "\x80\xfe\xff", "%s%n"}}},
      {"empty_argument_vector", {{}}},
      {"stdin_closed", {plain, std::nullopt}},
      {"stdin_has_bytes", {plain, std::string("after longjmp:\n\0\xff", 17)}},
      {"stdout_regular_file", {plain, "", StdoutTo::regular_file}},
      {"stdout_dev_full", {plain, "", StdoutTo::dev_full}},
      {"stdout_closed", {plain, "", StdoutTo::closed}},
      {"stdin_and_stdout_closed", {plain, std::nullopt, StdoutTo::closed}},
  };
}

class SnapbackStart : public testing::TestWithParam<NamedInvocation> {};

TEST_P(SnapbackStart, PrintsTheFourLinesAndExitsZero) {
  const Invocation& invocation = GetParam().invocation;
  const auto result = testing_support::run_program(snapback, invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  // The expected text goes through readable_part first, because /dev/full or a closed stdout keeps
  // no bytes to compare.
  EXPECT_TRUE(testing_support::same_text(
      testing_support::readable_part(invocation.stdout_to, expected_output::snapback), result.out));
}

INSTANTIATE_TEST_SUITE_P(Starts, SnapbackStart, testing::ValuesIn(starts()),
                         testing_support::CaseName());

}  // namespace
