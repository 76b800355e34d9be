// SPDX-License-Identifier: BSD-2-Clause
// Every program's manual page renders without a single warning, and names
// this project and its version as the system it belongs to.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "run_program.h"

namespace {

class ManPage : public testing::TestWithParam<const char*> {};

std::string page_of(const char* program) {
  return std::string(PROJECT_SOURCE) + "/" + program + "/" + program + ".1";
}

TEST_P(ManPage, RendersWithoutWarnings) {
  if (std::string(GROFF_PATH).empty()) GTEST_SKIP() << "groff is not on this machine";
  const auto result = testing_support::run_program(
      GROFF_PATH, {{"groff", "-mdoc", "-ww", "-z", page_of(GetParam())}});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
}

TEST_P(ManPage, NamesTheProjectAndItsVersion) {
  std::ifstream page(page_of(GetParam()));
  std::string line;
  std::string os;
  while (std::getline(page, line))
    if (line.rfind(".Os", 0) == 0) os = line;
  EXPECT_EQ(os, std::string(".Os process-demos ") + PROJECT_VERSION_TEXT);
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPage,
                         testing::Values("snapback", "lastwords", "linewalk", "paramdump",
                                         "process-demos"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
