// After the jump, globval, volaval and statval must read 95, 98 and 99 under
// any build; autoval and regival are indeterminate there. This builds the one
// snapback source with every compiler here at every optimisation level and
// holds each build to those guarantees (and the -O0 build to its whole line).
//
// A toolchain that breaks a guarantee is listed below with its evidence. Such
// a build is reported as skipped, with the fault in the message, so the
// suite passes on what holds and the fault stays in view in every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::run_program;

struct Compiler {
  std::string name;  // as people call it: g++, clang++
  std::string path;  // empty when the machine has none
};

struct Build {
  Compiler compiler;
  std::string version;  // the compiler's own full version number
  std::string level;    // -O0, -O1, ...
};

struct KnownFault {
  const char* compiler;
  const char* version_prefix;
  const char* level;
  const char* variable;
  int observed;
  const char* evidence;
};

constexpr const char* clang_localises_statval =
    "the optimiser sees that main cannot recur and keeps the static local in a register "
    "as an ordinary value (the IR at -O1 has no @_ZZ4mainE7statval left), so the read "
    "after the jump sees 5, the value from before the jump point";

const KnownFault known_faults[] = {
    {"clang++", "14.", "-O1", "statval", 5, clang_localises_statval},
    {"clang++", "14.", "-O2", "statval", 5, clang_localises_statval},
    {"clang++", "14.", "-O3", "statval", 5, clang_localises_statval},
    {"clang++", "14.", "-Os", "statval", 5, clang_localises_statval},
};

const char* const levels[] = {"-O0", "-O1", "-O2", "-O3", "-Os"};

// g++ gives its whole version only to -dumpfullversion; clang++ 14 knows
// only -dumpversion, which g++ answers with the major number alone.
std::string version_of(const Compiler& compiler) {
  if (compiler.path.empty()) return "";
  for (const char* option : {"-dumpfullversion", "-dumpversion"}) {
    const auto result = run_program(compiler.path, {{compiler.path, option}});
    if (result.exit_status != 0) continue;
    std::string version = result.out;
    while (!version.empty() && version.back() == '\n') version.pop_back();
    return version;
  }
  return "unknown";
}

std::vector<Build> builds() {
  std::vector<Build> all;
  for (const Compiler& compiler : {Compiler{"g++", GXX_PATH}, Compiler{"clang++", CLANGXX_PATH}}) {
    const std::string version = version_of(compiler);
    for (const char* level : levels) all.push_back({compiler, version, level});
  }
  return all;
}

// g++ 12.2.0 at -O1 reads as gxx_12_2_0_O1.
std::string test_name(const Build& build) {
  std::string name = build.compiler.name + "_" +
                     (build.version.empty() ? "missing" : build.version) + "_" +
                     build.level.substr(1);
  std::string clean;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 2, "++") == 0) {
      clean += "xx";
      ++i;
    } else {
      clean += std::isalnum(static_cast<unsigned char>(name[i])) ? name[i] : '_';
    }
  }
  return clean;
}

const KnownFault* known_fault(const Build& build, const std::string& variable, int observed) {
  for (const KnownFault& fault : known_faults)
    if (build.compiler.name == fault.compiler &&
        build.version.rfind(fault.version_prefix, 0) == 0 && build.level == fault.level &&
        variable == fault.variable && observed == fault.observed)
      return &fault;
  return nullptr;
}

std::string report_line(int globval, int autoval, int regival, int volaval, int statval) {
  char line[128];
  std::snprintf(line, sizeof line,
                "globval = %d, autoval = %d, regival = %d, volaval = %d, statval = %d\n", globval,
                autoval, regival, volaval, statval);
  return line;
}

class SnapbackBuild : public testing::TestWithParam<Build> {};

TEST_P(SnapbackBuild, KeepsWhatTheJumpGuarantees) {
  const Build& build = GetParam();
  if (build.compiler.path.empty())
    GTEST_SKIP() << build.compiler.name << " is not on this machine; its builds are not checked";

  const testing_support::ScratchDir scratch("snapback-build");
  const std::string binary = scratch.path() + "/snapback";
  const auto compile = run_program(
      build.compiler.path,
      {{build.compiler.path, "-std=c++20", build.level, SNAPBACK_SOURCE, "-o", binary}});
  ASSERT_TRUE(testing_support::exited_zero(compile));

  const auto run = run_program(binary, {{binary}});
  ASSERT_TRUE(testing_support::exited_zero_quietly(run));

  const std::string before = report_line(95, 96, 97, 98, 99);
  const std::string head = "in f1():\n" + before + "after longjmp:\n";
  ASSERT_EQ(run.out.substr(0, head.size()), head);
  const std::string line4 = run.out.substr(head.size());
  int globval, autoval, regival, volaval, statval;
  ASSERT_EQ(std::sscanf(line4.c_str(),
                        "globval = %d, autoval = %d, regival = %d, volaval = %d, statval = %d",
                        &globval, &autoval, &regival, &volaval, &statval),
            5)
      << line4;
  // Whole-line comparison: nothing may follow line 4, and its layout is fixed.
  ASSERT_EQ(line4, report_line(globval, autoval, regival, volaval, statval));

  const std::string who = build.compiler.name + " " + build.version + " " + build.level;
  std::printf("%s: after the jump autoval = %d, regival = %d (indeterminate)\n", who.c_str(),
              autoval, regival);
  if (build.level == "-O0") EXPECT_EQ(line4, before) << who;

  std::string faults;
  std::vector<const KnownFault*> seen;
  const struct {
    const char* name;
    int observed;
    int guaranteed;
  } guarantees[] = {{"globval", globval, 95}, {"volaval", volaval, 98}, {"statval", statval, 99}};
  for (const auto& g : guarantees) {
    if (g.observed == g.guaranteed) continue;
    const KnownFault* fault = known_fault(build, g.name, g.observed);
    if (fault == nullptr) {
      ADD_FAILURE() << who << ": " << g.name << " reads " << g.observed << " after the jump, not "
                    << g.guaranteed;
      continue;
    }
    seen.push_back(fault);
    faults += who + ": " + g.name + " reads " + std::to_string(g.observed) +
              " after the jump, not " + std::to_string(g.guaranteed) + ": " + fault->evidence +
              ". ";
  }
  for (const KnownFault& fault : known_faults) {
    const bool listed = build.compiler.name == fault.compiler &&
                        build.version.rfind(fault.version_prefix, 0) == 0 &&
                        build.level == fault.level;
    if (listed && std::find(seen.begin(), seen.end(), &fault) == seen.end())
      ADD_FAILURE() << who << ": the known fault in " << fault.variable
                    << " no longer shows; take it off the list";
  }
  if (!faults.empty() && !HasFailure()) GTEST_SKIP() << "KNOWN TOOLCHAIN FAULT: " << faults;
}

INSTANTIATE_TEST_SUITE_P(Builds, SnapbackBuild, testing::ValuesIn(builds()),
                         [](const auto& info) { return test_name(info.param); });

}  // namespace
