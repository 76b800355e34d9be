// SPDX-License-Identifier: BSD-2-Clause
// After the jump, globval, volaval and statval must read 95, 98 and 99 under
// any build; autoval and regival are indeterminate there. The builder
// (experiments/snapback-builds) builds snapback's source with a compiler at
// a level, runs it and judges line 4 against the known toolchain faults;
// this holds every compiler on the machine at every level to its verdict,
// and the -O0 build to its whole line.
//
// A known fault is reported as skipped, with its cause, so the suite passes
// on what holds and the fault stays in view in every run. The tests are
// listed when they run, one per compiler the builder finds and level, and
// named without versions, so an upgraded compiler is tested, not missed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::run_program;

const std::string builder = std::string(EXPERIMENTS_DIR) + "/snapback-builds";
const std::string snapback_source = std::string(PROJECT_SOURCE) + "/snapback/snapback.cpp";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    fields.push_back(text.substr(start, end - start));
  fields.push_back(text.substr(start));
  return fields;
}

// One row of the builder's --tsv output.
struct Row {
  std::string compiler, family, version, level, outcome;
  std::vector<std::string> line2, line4;
  std::string verdict, note, causes;
};

// The builder's verdicts on the given compilers at the given levels.
std::vector<Row> judge(const std::vector<std::string>& compilers,
                       const std::vector<std::string>& levels, std::string& failure) {
  std::vector<std::string> argv = {"bash", builder, "--tsv"};
  for (const std::string& c : compilers) argv.insert(argv.end(), {"--compiler", c});
  for (const std::string& l : levels) argv.insert(argv.end(), {"--level", l});
  argv.push_back(snapback_source);
  const auto run = run_program("/bin/bash", {argv});
  if (!testing_support::exited_zero_quietly(run)) {
    failure = "the builder failed: " + testing_support::describe(run);
    return {};
  }
  std::vector<Row> rows;
  for (const std::string& line : testing_support::lines_of(run.out)) {
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() != 18) {
      failure = "the builder wrote a row of " + std::to_string(f.size()) + " fields: " + line;
      return {};
    }
    rows.push_back({f[0],
                    f[1],
                    f[2],
                    f[3],
                    f[4],
                    {f.begin() + 5, f.begin() + 10},
                    {f.begin() + 10, f.begin() + 15},
                    f[15],
                    f[16],
                    f[17]});
  }
  return rows;
}

struct Build {
  std::string compiler;  // as found on PATH: g++, clang++-15, ...
  std::string path;
  std::string level;
};

// Every compiler the builder finds, at every level, listed as the tests run.
std::vector<Build> builds() {
  const auto list = run_program("/bin/bash", {{"bash", builder, "--list"}});
  std::vector<Build> all;
  for (const std::string& line : testing_support::lines_of(list.out)) {
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() < 2) continue;
    for (const char* level : {"-O0", "-O1", "-O2", "-O3", "-Os"})
      all.push_back({f[0], f[1], level});
  }
  // A builder that lists nothing still gives a test, which then fails.
  if (all.empty()) all.push_back({"none_listed", "", "-O0"});
  return all;
}

// A compiler's name as a test name: clang++-15 reads as clangxx_15.
std::string identifier(const std::string& name) {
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

class SnapbackBuild : public testing::TestWithParam<Build> {};

TEST_P(SnapbackBuild, KeepsWhatTheJumpGuarantees) {
  const Build& build = GetParam();
  ASSERT_FALSE(build.path.empty()) << "the builder found no compiler at all";
  std::string failure;
  const std::vector<Row> rows = judge({build.path}, {build.level}, failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(rows.size(), 1u);
  const Row& row = rows[0];
  const std::string who = row.compiler + " " + row.version + " " + row.level;
  if (row.outcome == "missing") GTEST_SKIP() << build.compiler << " is not on this machine";
  ASSERT_EQ(row.outcome, "ran") << who << ": " << row.note;
  ASSERT_EQ(row.line2, (std::vector<std::string>{"95", "96", "97", "98", "99"})) << who;
  std::printf("%s: line 4 reads %s %s %s %s %s\n", who.c_str(), row.line4[0].c_str(),
              row.line4[1].c_str(), row.line4[2].c_str(), row.line4[3].c_str(),
              row.line4[4].c_str());
  // Unoptimised, every variable is read back from memory: the whole line holds.
  if (row.level == "-O0") EXPECT_EQ(row.line4, row.line2) << who;

  const std::string finding = who + ": " + row.note + ". " + row.causes;
  if (row.verdict == "known") GTEST_SKIP() << "KNOWN TOOLCHAIN FAULT: " << finding;
  if (row.verdict == "known-new")
    GTEST_SKIP() << "KNOWN TOOLCHAIN FAULT, NEWLY SEEN IN THIS VERSION: " << finding;
  EXPECT_EQ(row.verdict, "holds") << finding;
}

INSTANTIATE_TEST_SUITE_P(Builds, SnapbackBuild, testing::ValuesIn(builds()), [](const auto& info) {
  return identifier(info.param.compiler + "_" + info.param.level.substr(1));
});

// The builder's verdicts, from stand-in compilers whose behaviour is known:
// each wraps a real compiler and changes one thing.
struct StandIn {
  const char* name;     // the stand-in's command name, which gives its family
  const char* reports;  // the version it gives; empty for the real one's
  const char* real;     // the compiler it runs
  const char* extra;    // options it adds
  const char* verdict;  // the builder's verdict at -O1
  const char* note;
};

class BuilderVerdict : public testing::TestWithParam<StandIn> {};

TEST_P(BuilderVerdict, JudgesByFamilyAndConfirmedVersion) {
  const StandIn& stand_in = GetParam();
  if (system((std::string("command -v ") + stand_in.real + " >/dev/null").c_str()) != 0)
    GTEST_SKIP() << stand_in.real << " is not on this machine";
  const testing_support::ScratchDir scratch("stand-in");
  const std::string path = scratch.path() + "/" + stand_in.name;
  {
    std::ofstream script(path);
    script << "#!/bin/sh\n";
    if (*stand_in.reports != '\0')
      script << "case $1 in -dumpversion|-dumpfullversion) echo " << stand_in.reports
             << "; exit 0;; esac\n";
    script << "exec " << stand_in.real << " " << stand_in.extra << " \"$@\"\n";
  }
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  std::string failure;
  const std::vector<Row> rows = judge({path}, {"-O1"}, failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].verdict, stand_in.verdict) << rows[0].note;
  EXPECT_EQ(rows[0].note, stand_in.note);
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, BuilderVerdict,
    testing::Values(StandIn{"clang++-99", "99.0.0", "clang++", "", "known-new",
                            "known toolchain fault [1], newly seen in 99.0.0"},
                    StandIn{
                        "clang++-77", "14.0.6", "g++", "", "vanished",
                        "known toolchain fault [1] no longer shows, although confirmed in 14.0.6"},
                    StandIn{"g++-55", "", "g++", "-Dvolatile=", "fault",
                            "TOOLCHAIN FAULT: volaval reads 4, not 98; not a known fault"},
                    StandIn{"g++-66", "", "false", "", "-", "exit status 1"}),
    [](const auto& info) { return identifier(info.param.name); });

}  // namespace
