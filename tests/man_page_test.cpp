// Every program's manual page renders without a single warning.
#include <gtest/gtest.h>

#include "run_program.h"

namespace {

class ManPage : public testing::TestWithParam<const char*> {};

TEST_P(ManPage, RendersWithoutWarnings) {
  if (std::string(GROFF_PATH).empty()) GTEST_SKIP() << "groff is not on this machine";
  const std::string page = std::string(PROJECT_SOURCE) + "/" + GetParam() + "/" + GetParam() + ".1";
  const auto result =
      testing_support::run_program(GROFF_PATH, {{"groff", "-mdoc", "-ww", "-z", page}});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPage,
                         testing::Values("snapback", "lastwords", "linewalk", "paramdump"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
