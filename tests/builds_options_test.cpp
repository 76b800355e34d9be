// SPDX-License-Identifier: BSD-2-Clause
// `process-demos builds` read from every form of its command line: each
// line gives its whole stdout, stderr and exit status, and a usage error is
// never taken for a request for help. Missing compilers and a stand-in that
// builds nothing keep every output the same on any machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_program.h"

namespace {

using testing_support::Invocation;
using testing_support::run_program;

const std::string process_demos = testing_support::program_under_test(PROCESS_DEMOS_PATH);

const std::string usage =
    "usage: process-demos builds [--all | --tsv] [--compiler CXX]...\n"
    "                            [--level LEVEL]... [SOURCE]\n"
    "       process-demos builds --list [--compiler CXX]...\n"
    "       process-demos builds --copy\n";

std::string usage_error(const std::string& message) {
  return expected_output::reported("process-demos builds: " + message) + usage;
}

const std::string long_level = "-O" + std::string(100'000, '1');

const std::string nothing_built =
    "process-demos builds: nothing could be built (the rows say why)\n";

// The --tsv row of a compiler that is not there: its name and path as
// given, no family or version, no values, marks or verdict, the note, no
// causes and no reference values.
std::string not_found_row(const std::string& compiler, const std::string& level) {
  return compiler + "\t" + compiler + "\t\t\t" + level + "\tnot-found" + std::string(16, '\t') +
         "-\t" + compiler + ": not found" + std::string(6, '\t') + "\n";
}

// A g++ on PATH that says it is g++ 12.2.0 and builds nothing.
const char* const stand_in_gxx =
    "#!/bin/sh\n"
    "for a in \"$@\"; do\n"
    "  if [ \"$a\" = -dM ]; then\n"
    "    printf '#define __GNUC__ 12\\n#define __GNUC_MINOR__ 2\\n#define __GNUC_PATCHLEVEL__ "
    "0\\n'\n"
    "    exit 0\n"
    "  fi\n"
    "done\n"
    "echo 'g++: fatal error: the stand-in builds nothing' >&2\n"
    "exit 1\n";

struct OptionCase {
  const char* name;
  std::vector<std::string> args;  // after the word builds
  std::string out;
  std::string err;
  int status;
};

class BuilderOptions : public testing::Test {
 protected:
  void SetUp() override {
    const std::string path = scratch_.path() + "/g++";
    std::ofstream(path) << stand_in_gxx;
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  testing_support::RunResult builds(const std::vector<std::string>& args) const {
    Invocation invocation{{process_demos, "builds"}};
    invocation.argv.insert(invocation.argv.end(), args.begin(), args.end());
    invocation.extra_env = {"PATH=" + scratch_.path(), "COLUMNS=80"};
    return run_program(process_demos, invocation);
  }

 private:
  testing_support::ScratchDir scratch_{"builds-options"};
};

TEST_F(BuilderOptions, EachFormGivesItsWholeOutput) {
  const std::string a = "/nonexistent/a++";
  const std::string b = "/nonexistent/b++";
  const std::vector<OptionCase> cases = {
      {"help", {"--help"}, usage, "", 0},
      {"help_short", {"-h"}, usage, "", 0},
      {"help_after_a_good_line", {"--all", "--level", "-O1", "--help"}, usage, "", 0},
      // A usage error wins over --help, wherever it stands.
      {"unknown_option_then_help",
       {"--bogus", "--help"},
       "",
       usage_error("unknown option --bogus"),
       2},
      {"help_then_unknown_option",
       {"--help", "--bogus"},
       "",
       usage_error("unknown option --bogus"),
       2},
      // --help is --level's value here, and no level.
      {"help_as_a_level",
       {"--level", "--help"},
       "",
       usage_error("--level '--help' is not an optimisation option such as -O0, -O2 or -Os"),
       2},
      {"level_missing", {"--level"}, "", usage_error("--level needs a value"), 2},
      {"compiler_empty", {"--compiler="}, "", usage_error("--compiler needs a compiler"), 2},
      {"value_joined",
       {"--tsv", "--compiler=" + a, "--level=-O1"},
       not_found_row(a, "-O1"),
       nothing_built,
       1},
      {"value_apart",
       {"--tsv", "--compiler", a, "--level", "-O1"},
       not_found_row(a, "-O1"),
       nothing_built,
       1},
      // Compilers in the order given, each level once in the order first given.
      {"repeated",
       {"--tsv", "--compiler", a, "--level", "-O2", "--compiler=" + b, "--level=-O1", "--level",
        "-O2"},
       not_found_row(a, "-O2") + not_found_row(a, "-O1") + not_found_row(b, "-O2") +
           not_found_row(b, "-O1"),
       nothing_built,
       1},
      // After --, a word that looks like an option is the SOURCE.
      {"source_after_double_dash",
       {"--tsv", "--compiler", a, "--", "-odd.cpp"},
       "",
       "process-demos builds: cannot read -odd.cpp: No such file or directory\n",
       1},
      {"source_like_an_option", {"-odd.cpp"}, "", usage_error("unknown option -odd.cpp"), 2},
      {"two_sources", {"a.cpp", "b.cpp"}, "", usage_error("one SOURCE at most"), 2},
      {"two_sources_after_double_dash",
       {"--", "a.cpp", "b.cpp"},
       "",
       usage_error("one SOURCE at most"),
       2},
      // A name is looked up on PATH; the table says what its build gave.
      {"compiler_on_path_and_level_joined",
       {"--compiler=g++", "--level=-O0"},
       "Line 4 of the shipped snapback.cpp, the report after the jump, from each kind of\n"
       "build:\n"
       "globval autoval regival volaval statval  builds\n"
       "build failed                             g++ 12.2.0 at -O0: g++: fatal error:\n"
       "                                         the stand-in builds nothing\n",
       nothing_built,
       1},
      {"all_and_tsv", {"--all", "--tsv"}, "", usage_error("--all and --tsv exclude each other"), 2},
      {"list_with_source",
       {"--list", "snapback.cpp"},
       "",
       usage_error("--list and --copy take no SOURCE, --all or --tsv"),
       2},
      // A level of any length is read without recursion, as it is or refused.
      {"long_level",
       {"--tsv", "--compiler", a, "--level", long_level},
       not_found_row(a, long_level),
       nothing_built,
       1},
      {"long_level_refused",
       {"--level", long_level + "x"},
       "",
       usage_error("--level '" + long_level +
                   "x' is not an optimisation option such as -O0, -O2 or -Os"),
       2},
      // An option the mode would not read is refused, not dropped.
      {"list_with_level",
       {"--list", "--level", "-O1"},
       "",
       usage_error("--list takes no --level"),
       2},
      {"copy_with_compiler",
       {"--copy", "--compiler", "g++"},
       "",
       usage_error("--copy takes no --compiler or --level"),
       2},
      {"copy_with_level",
       {"--level=-O2", "--copy"},
       "",
       usage_error("--copy takes no --compiler or --level"),
       2},
      {"list_and_copy",
       {"--list", "--copy"},
       "",
       usage_error("--list and --copy exclude each other"),
       2},
      {"list_of_a_missing_compiler",
       {"--list", "--compiler", a},
       "",
       "process-demos builds: " + a + ": not found\n",
       1},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = builds(c.args);
    EXPECT_TRUE(testing_support::same_text(c.out, run.out));
    EXPECT_TRUE(testing_support::same_text(c.err, run.err));
    EXPECT_EQ(run.exit_status, c.status) << testing_support::describe(run);
  }
}

}  // namespace
