// SPDX-License-Identifier: BSD-2-Clause
// What fail, trace and exec say when the kit lacks one of its private files,
// and how their command lines are read: every message names the subcommand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// Runs process-demos with tables of command lines and compares exit status, stdout and stderr with
// each row. run_kit starts a given copy of the command and expect checks the result. One test runs
// a copy in a scratch folder that lacks the other files; the other runs the built command in
// place. This folder serves both, as the source of the copies and as the PATH where paramdump is
// found.
const fs::path build_bin = fs::path(PROCESS_DEMOS_PATH).parent_path();

struct Row {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// The kit's path is both the file to run and argv[0], so args holds only what follows the
// command's name. PATH names bin alone.
testing_support::RunResult run_kit(const fs::path& kit, const fs::path& bin,
                                   const std::vector<std::string>& args) {
  std::vector<std::string> argv{kit.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_support::Invocation invocation{argv};
  invocation.extra_env = {"PATH=" + bin.string()};
  return testing_support::run_program(kit.string(), invocation);
}

void expect(const Row& row, const testing_support::RunResult& result) {
  SCOPED_TRACE(row.name);
  EXPECT_TRUE(result.exited) << testing_support::describe(result);
  EXPECT_EQ(result.exit_status, row.status);
  EXPECT_TRUE(testing_support::same_text(row.out, result.out));
  EXPECT_TRUE(testing_support::same_text(expected_output::reported_lines(row.err), result.err));
}

// The command and lastwords alone, with no libexec/ beside them.
TEST(KitWithoutItsFiles, SaysWhichFileIsMissing) {
  const testing_support::ScratchDir scratch{"bare-kit"};
  const fs::path bin = fs::path(scratch.path()) / "bin";
  fs::create_directories(bin);
  // lastwords is copied too, so the fail row names a program that exists and its error is about
  // the shim alone.
  for (const char* name : {"process-demos", "lastwords"})
    fs::copy_file(build_bin / name, bin / name);
  const std::vector<Row> rows = {
      {"fail",
       {"fail", "1", "--", "lastwords"},
       "",
       "process-demos fail: atexit_failure_shim.so is not among the kit's files\n",
       1},
      {"trace",
       {"trace"},
       "",
       "process-demos trace: linewalk-trace is not among the kit's files\n",
       1},
      // Named where the install keeps it, though no such folder is there.
      {"builds_copy",
       {"builds", "--copy"},
       "",
       "process-demos builds: the shipped snapback.cpp is missing from " +
           (fs::path(scratch.path()) / "share/process-demos").string() + "\n",
       1},
  };
  for (const Row& row : rows) expect(row, run_kit(bin / "process-demos", bin, row.args));
}

TEST(ExecCommandLine, EndsItsOptionsAtThePrograms) {
  const std::string usage = "usage: process-demos exec PROGRAM [ARG0 [ARG...]]\n";
  // The first word after exec that is not an option is the program, and the next is its argv[0].
  // In the second row, -- ends exec's options, paramdump runs as pd, and -x arrives as argv[1].
  // The third shows --help after the program passing through without --.
  const std::vector<Row> rows = {
      {"unknown_option", {"exec", "-x"}, "", "process-demos exec: unknown option -x\n" + usage, 2},
      {"program_after_double_dash",
       {"exec", "--", "paramdump", "pd", "-x"},
       "argv[0]: pd\nargv[1]: -x\n",
       "",
       0},
      {"help_of_the_program_is_its_own",
       {"exec", "paramdump", "pd", "--help"},
       "argv[0]: pd\nargv[1]: --help\n",
       "",
       0},
  };
  for (const Row& row : rows) expect(row, run_kit(PROCESS_DEMOS_PATH, build_bin, row.args));
}

}  // namespace
