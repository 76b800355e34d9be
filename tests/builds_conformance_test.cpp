// SPDX-License-Identifier: BSD-2-Clause
// Every compiler on the machine at every level keeps what the jump
// guarantees for the shipped snapback source: globval, volaval and statval
// read 95, 98 and 99 after it, and the -O0 build repeats line 2 whole. A
// broken guarantee that the known-fault list explains is reported as
// skipped, with its cause, so it shows in every run's summary.
//
// ctest lists one test per compiler and level afresh at each run (see
// builds_conformance.cmake), and hands each its compiler's --list row in
// BUILD_LIST_ROW (in hexadecimal) and its level in BUILD_LEVEL; run
// directly, the binary checks every compiler the builder finds at every
// level.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builds/source_reader.h"
#include "builds/tsv.h"
#include "run_program.h"
#include "traced_here.h"

namespace {

using builds::tsv::Column;
using builds::tsv::ListColumn;

const std::string process_demos = testing_support::program_under_test(PROCESS_DEMOS_PATH);

// The bytes that hexadecimal text stands for; nullopt when it is not that.
std::optional<std::string> from_hex(std::string_view hex) {
  constexpr int hex_base = 16;
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    unsigned value = 0;
    const char* end = hex.data() + at + 2;
    if (std::from_chars(hex.data() + at, end, value, hex_base).ptr != end) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

std::string decoded_or_raw(const char* hex) {
  if (hex == nullptr) return "";
  return from_hex(hex).value_or(hex);
}

std::string field(const std::vector<std::string>& row, Column column, std::size_t variable = 0) {
  return row.at(builds::tsv::index(column, variable));
}

std::string field(const std::vector<std::string>& row, ListColumn column) {
  return row.at(builds::tsv::index(column));
}

TEST(SnapbackBuild, KeepsWhatTheJumpGuarantees) {
  std::vector<std::string> argv = {process_demos, "builds", "--tsv"};
  const char* listed_hex = std::getenv("BUILD_LIST_ROW");
  const char* level = std::getenv("BUILD_LEVEL");
  std::optional<std::vector<std::string>> listed;
  if (listed_hex != nullptr) {
    ASSERT_STRNE(listed_hex, "") << "the builder listed no compiler: "
                                 << decoded_or_raw(std::getenv("BUILD_LIST_FAILURE"));
    const std::optional<std::string> line = from_hex(listed_hex);
    ASSERT_TRUE(line) << "BUILD_LIST_ROW is not hexadecimal: " << listed_hex;
    listed = builds::tsv::read_row(*line);
    ASSERT_EQ(listed->size(), builds::tsv::index(ListColumn::count)) << *line;
    argv.insert(argv.end(), {"--compiler", field(*listed, ListColumn::path)});
  }
  if (level != nullptr) argv.insert(argv.end(), {"--level", level});
  const auto run = testing_support::run_program(process_demos, {argv});
  ASSERT_TRUE(testing_support::exited_zero_quietly(run));
  std::vector<std::string> known;
  for (const std::vector<std::string>& f : builds::tsv::read_rows(run.out)) {
    ASSERT_EQ(f.size(), builds::tsv::index(Column::count)) << builds::tsv::write_row(f);
    const std::string who = builds::tsv::escaped_field(field(f, Column::name)) + " " +
                            field(f, Column::version) + " " + field(f, Column::level);
    const std::string note = field(f, Column::note);
    // The compiler built with is the one listed, not another found by a
    // path the listing mangled.
    if (listed) {
      EXPECT_EQ(field(f, Column::path), field(*listed, ListColumn::path)) << who;
      EXPECT_EQ(field(f, Column::family), field(*listed, ListColumn::family)) << who;
      EXPECT_EQ(field(f, Column::version), field(*listed, ListColumn::version)) << who;
    }
    ASSERT_EQ(field(f, Column::outcome), "ran") << who << ": " << note;
    std::vector<std::string> before;
    std::vector<std::string> after;
    for (std::size_t i = 0; i < builds::variable_names.size(); ++i) {
      before.push_back(field(f, Column::before, i));
      after.push_back(field(f, Column::after, i));
    }
    EXPECT_EQ(before, (std::vector<std::string>{"95", "96", "97", "98", "99"})) << who;
    EXPECT_EQ(after[0], "95") << who << ": " << note;
    EXPECT_EQ(after[3], "98") << who << ": " << note;
    if (field(f, Column::level) == "-O0") EXPECT_EQ(after, before) << who;
    std::printf("%s: line 4 reads %s %s %s %s %s\n", who.c_str(), after[0].c_str(),
                after[1].c_str(), after[2].c_str(), after[3].c_str(), after[4].c_str());
    const std::string verdict = field(f, Column::verdict);
    const std::string causes = field(f, Column::causes);
    // Untraced, autoval and regival may be unknown, which makes the
    // verdict so; the guarantees held here are the other columns'.
    const bool automatics_unknown = !testing_support::untraced_reason().empty() &&
                                    verdict == "unknown" && field(f, Column::marks, 0).empty() &&
                                    field(f, Column::marks, 3).empty();
    if (verdict == "known" || verdict == "known-new" || (automatics_unknown && !causes.empty())) {
      known.push_back(who + ": " + note + ". " + causes);
    } else {
      if (!automatics_unknown) EXPECT_EQ(verdict, "holds") << who << ": " << note << ". " << causes;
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
