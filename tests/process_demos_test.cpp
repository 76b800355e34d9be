// SPDX-License-Identifier: BSD-2-Clause
// process-demos: its dispatch, exec and fail, each a table of runs compared
// whole, and show's refusal to present a lesson that did not happen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;

const fs::path build_bin = fs::path(PROCESS_DEMOS_PATH).parent_path();
const fs::path build_libexec = fs::path(ATEXIT_FAILURE_SHIM).parent_path();

// Runs process-demos with args and PATH set to path_variable alone.
RunResult run_kit(const std::string& path_variable, std::vector<std::string> args,
                  const std::string& kit = PROCESS_DEMOS_PATH) {
  std::vector<std::string> argv{kit};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_support::Invocation invocation{argv};
  invocation.extra_env = {"PATH=" + path_variable};
  return testing_support::run_program(kit, invocation);
}

struct Expected {
  std::string out;
  std::string err;
  int status;
};

void expect_result(const Expected& expected, const RunResult& result) {
  EXPECT_TRUE(result.exited) << testing_support::describe(result);
  EXPECT_EQ(result.exit_status, expected.status);
  EXPECT_TRUE(testing_support::same_text(expected.out, result.out));
  EXPECT_TRUE(testing_support::same_text(expected.err, result.err));
}

constexpr char usage[] =
    "usage: process-demos [show [snapback|lastwords|linewalk|paramdump]...]\n"
    "       process-demos builds [--all | --tsv] [--compiler CXX]... [--level LEVEL]... [SOURCE]\n"
    "       process-demos builds --list [--compiler CXX]...\n"
    "       process-demos builds --copy\n"
    "       process-demos trace [FILE]\n"
    "       process-demos exec PROGRAM [ARG0 [ARG...]]\n"
    "       process-demos fail LIST -- COMMAND [ARG...]\n"
    "       process-demos quiz LESSON [--seed N] [--answer]\n"
    "       process-demos quiz --key LESSON --seeds A-B\n"
    "       process-demos --help | --version\n";

struct DispatchCase {
  const char* name;
  std::vector<std::string> args;
  Expected expected;
};

class Dispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ReachesTheSubcommandOrNamesTheWord) {
  expect_result(GetParam().expected, run_kit(build_bin.string(), GetParam().args));
}

INSTANTIATE_TEST_SUITE_P(
    Words, Dispatch,
    testing::Values(
        DispatchCase{"help", {"--help"}, {usage, "", 0}},
        // Each subcommand answers --help alike: its usage, on stdout, status 0.
        DispatchCase{
            "show_help",
            {"show", "--help"},
            {"usage: process-demos show [snapback|lastwords|linewalk|paramdump]...\n", "", 0}},
        DispatchCase{"builds_help",
                     {"builds", "-h"},
                     {"usage: process-demos builds [--all | --tsv] [--compiler CXX]... [--level "
                      "LEVEL]... [SOURCE]\n"
                      "       process-demos builds --list [--compiler CXX]...\n"
                      "       process-demos builds --copy\n",
                      "", 0}},
        DispatchCase{
            "trace_help", {"trace", "--help"}, {"usage: process-demos trace [FILE]\n", "", 0}},
        DispatchCase{"exec_help",
                     {"exec", "--help"},
                     {"usage: process-demos exec PROGRAM [ARG0 [ARG...]]\n", "", 0}},
        DispatchCase{"fail_help",
                     {"fail", "--help"},
                     {"usage: process-demos fail LIST -- COMMAND [ARG...]\n", "", 0}},
        DispatchCase{"quiz_help",
                     {"quiz", "--help"},
                     {"usage: process-demos quiz LESSON [--seed N] [--answer]\n"
                      "       process-demos quiz --key LESSON --seeds A-B\n"
                      "LESSON is snapback, lastwords, linewalk or paramdump.\n",
                      "", 0}},
        DispatchCase{"builds_folder",
                     {"builds", "/"},
                     {"", "process-demos builds: / is a folder, not a source file\n", 1}},
        DispatchCase{"version", {"--version"}, {"process-demos " PROJECT_VERSION_TEXT "\n", "", 0}},
        DispatchCase{"unknown_word",
                     {"frob", "x"},
                     {"", std::string("process-demos: unknown subcommand: frob\n") + usage, 2}},
        DispatchCase{
            "unknown_word_escaped",
            {"\x1b[31m"},
            {"", std::string("process-demos: unknown subcommand: \\x1b[31m\n") + usage, 2}},
        DispatchCase{"unknown_lesson",
                     {"show", "snap"},
                     {"",
                      "process-demos show: no lesson named snap\n"
                      "usage: process-demos show [snapback|lastwords|linewalk|paramdump]...\n",
                      2}},
        // A usage error wins over --help wherever each stands.
        DispatchCase{"unknown_lesson_beside_help",
                     {"show", "bogus", "--help"},
                     {"",
                      "process-demos show: no lesson named bogus\n"
                      "usage: process-demos show [snapback|lastwords|linewalk|paramdump]...\n",
                      2}},
        DispatchCase{"two_files_beside_help",
                     {"trace", "--help", "a", "b"},
                     {"",
                      "process-demos trace: one FILE at most\n"
                      "usage: process-demos trace [FILE]\n",
                      2}},
        DispatchCase{
            "unknown_quiz_lesson_beside_help",
            {"quiz", "bogus", "--help"},
            {"",
             "process-demos quiz: unknown lesson 'bogus': give snapback, lastwords, linewalk or "
             "paramdump\n"
             "usage: process-demos quiz LESSON [--seed N] [--answer]\n"
             "       process-demos quiz --key LESSON --seeds A-B\n"
             "LESSON is snapback, lastwords, linewalk or paramdump.\n",
             2}},
        DispatchCase{"lesson_beside_help",
                     {"quiz", "linewalk", "--help"},
                     {"usage: process-demos quiz LESSON [--seed N] [--answer]\n"
                      "       process-demos quiz --key LESSON --seeds A-B\n"
                      "LESSON is snapback, lastwords, linewalk or paramdump.\n",
                      "", 0}},
        DispatchCase{"show_unknown_option",
                     {"show", "lastwords", "--snap"},
                     {"",
                      "process-demos show: unknown option --snap\n"
                      "usage: process-demos show [snapback|lastwords|linewalk|paramdump]...\n",
                      2}}),
    testing_support::CaseName());

// Each lesson opens with what it shows, under its own name.
TEST(ShowHeadings, EachLessonSaysWhatItShows) {
  const std::pair<const char*, const char*> headings[] = {
      {"snapback",
       "== snapback: after the jump, globval, volaval and statval are guaranteed; autoval and "
       "regival are not"},
      {"lastwords",
       "== lastwords: main finishes first, then the handlers run at exit, last registered first"},
      {"linewalk",
       "== linewalk: reads this script and writes nothing; its exit status and the codes inside "
       "are what it shows"},
      {"paramdump",
       "== paramdump: each argument as the program receives it, quotes gone, nothing split"},
  };
  // The headings are the point, not the compilers: snapback's lesson
  // builds with one.
  const testing_support::ScratchDir farm("one-compiler");
  const std::string path_variable =
      build_bin.string() + ":" +
      testing_support::path_with_compilers("/bin:/usr/bin", {"g++"}, farm.path());
  for (const auto& [lesson, heading] : headings) {
    const auto result = run_kit(path_variable, {"show", lesson});
    std::string first;
    for (const std::string& line : testing_support::lines_of(result.out))
      if (line.starts_with("== ")) {
        first = line;
        break;
      }
    EXPECT_EQ(first, heading) << lesson;
  }
}

// PATH as a shell searches it: a folder of the name and a file that cannot
// be run are passed over, as execvp passes them.
class ExecLookup : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder / "paramdump");
    fs::create_directories(plain);
    std::ofstream(plain / "paramdump") << "not a program\n";
    fs::permissions(plain / "paramdump", fs::perms::owner_read | fs::perms::owner_write);
  }
  testing_support::ScratchDir scratch{"exec"};
  const fs::path folder = fs::path(scratch.path()) / "a folder";
  const fs::path plain = fs::path(scratch.path()) / "it's plain";
};

TEST_F(ExecLookup, FindsProgramsAsAShellDoes) {
  const std::string bin = build_bin.string();
  const std::string skipped_first = folder.string() + ":" + plain.string() + ":" + bin;
  const std::string plain_file = (plain / "paramdump").string();
  struct Row {
    const char* name;
    std::string path_variable;
    std::vector<std::string> args;
    Expected expected;
  };
  const std::vector<Row> rows = {
      {"folder_and_unrunnable_passed_over",
       skipped_first,
       {"exec", "paramdump", "pd", "x y"},
       {"argv[0]: pd\nargv[1]: x y\n", "", 0}},
      {"name_with_slash_is_a_path",
       "/nonexistent",
       {"exec", bin + "/paramdump", "a"},
       {"argv[0]: a\n", "", 0}},
      {"not_on_path",
       folder.string() + ":" + plain.string(),
       {"exec", "paramdump", "pd"},
       {"", "process-demos exec: paramdump: not found\n", 127}},
      {"path_not_runnable",
       bin,
       {"exec", plain_file, "pd"},
       {"", "process-demos exec: " + plain_file + ": Permission denied\n", 126}},
      {"path_missing",
       bin,
       {"exec", "/nonexistent/paramdump"},
       {"", "process-demos exec: /nonexistent/paramdump: No such file or directory\n", 127}},
      {"no_program", bin, {"exec"}, {"", "usage: process-demos exec PROGRAM [ARG0 [ARG...]]\n", 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_result(row.expected, run_kit(row.path_variable, row.args));
  }
}

// A write error on standard output is named, with the error the write met,
// and ends the command with a failure, whichever part of it wrote. A closed
// one fails so at once: no pipe the command makes takes its number.
TEST(UnwritableOutput, NamesTheWriteError) {
  std::string repeated_line;
  for (int i = 0; i < 2000; ++i) repeated_line += "add 1 2 3\n";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string stdin_bytes;
    Expected expected;
    testing_support::StdoutTo to = testing_support::StdoutTo::dev_full;
  };
  const std::string no_space = "standard output: No space left on device\n";
  const std::string closed = "process-demos show: standard output: Bad file descriptor\n";
  const std::vector<Row> rows = {
      {"trace_one_line", {"trace"}, "add 1\n", {"", "process-demos trace: " + no_space, 1}},
      {"trace_many_lines", {"trace"}, repeated_line, {"", "process-demos trace: " + no_space, 1}},
      {"trace_no_line", {"trace"}, "", {"", "process-demos trace: " + no_space, 1}},
      {"builds_table",
       {"builds", "--compiler", "g++", "--level", "-O0"},
       "",
       {"", "process-demos builds: " + no_space, 1}},
      {"help", {"--help"}, "", {"", "process-demos: " + no_space, 1}},
      {"show_closed",
       {"show", "lastwords"},
       "",
       {"", closed, 1},
       testing_support::StdoutTo::closed},
      {"trace_closed",
       {"trace"},
       "add 1\n",
       {"", "process-demos trace: standard output: Bad file descriptor\n", 1},
       testing_support::StdoutTo::closed},
  };
  const char* path = std::getenv("PATH");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv{PROCESS_DEMOS_PATH};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    testing_support::Invocation invocation{argv, row.stdin_bytes, row.to};
    invocation.timeout_seconds = 30;
    invocation.extra_env = {std::string("PATH=") + (path != nullptr ? path : "")};
    expect_result(row.expected, testing_support::run_program(PROCESS_DEMOS_PATH, invocation));
  }
}

TEST(ExecEmptyVector, StartsTheProgramWithNoEntries) {
  // An emulator gives every program an argv[0]: the command says it cannot.
  if (EMULATED_BUILD) {
    expect_result({"",
                   "process-demos exec: paramdump: cannot start it with no entries: it runs "
                   "through the emulator PROCESS_DEMOS_EMULATOR names, which always gives it an "
                   "argv[0]\n",
                   126},
                  run_kit(build_bin.string(), {"exec", "paramdump"}));
    return;
  }
  // What this kernel hands a program started with no entries, from the
  // test's own exec.
  const auto direct = testing_support::run_program(PARAMDUMP_PATH, {{}});
  ASSERT_TRUE(testing_support::exited_zero_quietly(direct));
  const auto result = run_kit(build_bin.string(), {"exec", "paramdump"});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_EQ(result.out, direct.out);
}

constexpr const char* all_handlers = expected_output::lastwords;
constexpr char fail_usage[] = "usage: process-demos fail LIST -- COMMAND [ARG...]\n";

struct FailCase {
  const char* name;
  std::vector<std::string> args;
  Expected expected;
};

class Fail : public testing::TestWithParam<FailCase> {};

TEST_P(Fail, FailsTheListedRegistrationsOrSaysWhy) {
  if (EMULATED_BUILD && GetParam().args.size() > 2 && GetParam().args[2] == "sh")
    GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  std::vector<std::string> args{"fail"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  // /bin for the sh in a row; the build's bin/ first.
  expect_result(GetParam().expected, run_kit(build_bin.string() + ":/bin:/usr/bin", args));
}

std::string not_an_ordinal(const std::string& list, const std::string& item) {
  return "process-demos fail: " + list + ": \"" + item +
         "\" is not an ordinal from 1 (at most 2147483647)\n" + fail_usage;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Fail,
    testing::Values(
        FailCase{"first",
                 {"1", "--", "lastwords"},
                 {expected_output::lastwords_without_my_exit2, "", 0}},
        FailCase{
            "first_and_third",
            {"1,3", "--", "lastwords"},
            {"can't register my_exit2can't register my_exit1main is done\nfirst exit handler\n", "",
             0}},
        FailCase{"empty_list_fails_none", {"", "--", "lastwords"}, {all_handlers, "", 0}},
        FailCase{"through_a_shell_with_its_status",
                 {"2", "--", "sh", "-c", "lastwords; exit 3"},
                 {"can't register my_exit1main is done\nfirst exit handler\nsecond exit handler\n",
                  "", 3}},
        FailCase{"never_made",
                 {"2,4", "--", "lastwords"},
                 {"can't register my_exit1main is done\nfirst exit handler\nsecond exit handler\n",
                  "process-demos fail: registration 4 was never made: no program in the run of "
                  "lastwords made more than 3\n",
                  125}},
        FailCase{"static_program_ignores_the_shim",
                 {"1", "--", LASTWORDS_STATIC_PATH},
                 {all_handlers,
                  "process-demos fail: the shim never loaded into " LASTWORDS_STATIC_PATH
                  ", so no registration was made to fail (a static or set-user-ID program ignores "
                  "LD_PRELOAD)\n",
                  125}},
        FailCase{"empty_item",
                 {"1,,2", "--", "lastwords"},
                 {"",
                  std::string(
                      "process-demos fail: 1,,2: an empty item; give ordinals from 1, like 1,3\n") +
                      fail_usage,
                  2}},
        FailCase{"trailing_comma",
                 {"1,", "--", "lastwords"},
                 {"",
                  std::string(
                      "process-demos fail: 1,: an empty item; give ordinals from 1, like 1,3\n") +
                      fail_usage,
                  2}},
        FailCase{"word", {"abc", "--", "lastwords"}, {"", not_an_ordinal("abc", "abc"), 2}},
        FailCase{"zero", {"1,0", "--", "lastwords"}, {"", not_an_ordinal("1,0", "0"), 2}},
        // A list that starts with a dash follows --, as an operand does.
        FailCase{"negative", {"--", "-1", "--", "lastwords"}, {"", not_an_ordinal("-1", "-1"), 2}},
        FailCase{"negative_read_as_an_option",
                 {"-1", "--", "lastwords"},
                 {"", std::string("process-demos fail: unknown option -1\n") + fail_usage, 2}},
        FailCase{"semicolon", {"1;3", "--", "lastwords"}, {"", not_an_ordinal("1;3", "1;3"), 2}},
        FailCase{"past_int",
                 {"2147483648", "--", "lastwords"},
                 {"", not_an_ordinal("2147483648", "2147483648"), 2}},
        FailCase{"nothing",
                 {},
                 {"", std::string("process-demos fail: missing the list\n") + fail_usage, 2}},
        FailCase{
            "no_separator",
            {"1", "lastwords"},
            {"", std::string("process-demos fail: missing -- after the list\n") + fail_usage, 2}},
        FailCase{"no_command",
                 {"1", "--"},
                 {"", std::string("process-demos fail: missing a command\n") + fail_usage, 2}},
        FailCase{"command_not_found",
                 {"1", "--", "no-such-command"},
                 {"", "process-demos fail: no-such-command: not found\n", 127}},
        // A shell's statuses: 127 for a path that is not there, 126 for a
        // file that cannot be run, 128+N for a command killed by signal N.
        FailCase{"path_not_found",
                 {"1", "--", "/nonexistent/prog"},
                 {"",
                  "process-demos fail: /nonexistent/prog: could not be started: No such file or "
                  "directory\n",
                  127}},
        FailCase{"not_runnable",
                 {"1", "--", "/etc/passwd"},
                 {"", "process-demos fail: /etc/passwd: could not be started: Permission denied\n",
                  126}},
        FailCase{"killed_by_a_signal", {"", "--", "sh", "-c", "kill -TERM $$"}, {"", "", 143}}),
    testing_support::CaseName());

// A copy of the kit under a path that the loader would split, with the
// shim given as source.
class KitCopy : public testing::Test {
 protected:
  void make(const fs::path& shim) {
    fs::create_directories(bin);
    fs::create_directories(libexec);
    for (const char* name : {"process-demos", "lastwords"})
      fs::copy_file(build_bin / name, bin / name);
    fs::copy_file(shim, libexec / "atexit_failure_shim.so");
  }
  testing_support::ScratchDir scratch{"kit"};
  // No colon: PATH could not hold it.
  const fs::path root = fs::path(scratch.path()) / "it's a kit c++ $x";
  const fs::path bin = root / "bin";
  const fs::path libexec = root / "libexec" / "process-demos";
};

TEST_F(KitCopy, FindsItsShimFromAnyPath) {
  make(ATEXIT_FAILURE_SHIM);
  expect_result(
      {"can't register my_exit1main is done\nfirst exit handler\nsecond exit handler\n", "", 0},
      run_kit(bin.string(), {"fail", "3", "--", "lastwords"}, (bin / "process-demos").string()));
}

TEST_F(KitCopy, ShowFailsWhenTheShimDoesNotTakeEffect) {
  // A library that loads but is no shim: the registrations all go through.
  make(LINEWALK_FUNCTIONS_PATH);
  const std::string kit = (bin / "process-demos").string();
  const auto failed = run_kit(bin.string(), {"fail", "1", "--", "lastwords"}, kit);
  EXPECT_EQ(failed.exit_status, 125);
  EXPECT_EQ(failed.out, all_handlers);

  const auto shown = run_kit(bin.string(), {"show", "lastwords"}, kit);
  EXPECT_TRUE(shown.exited);
  EXPECT_EQ(shown.exit_status, 1);
  EXPECT_EQ(shown.out.find("Missing at exit"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("$ process-demos fail"), std::string::npos) << shown.out;
  EXPECT_TRUE(testing_support::same_text(
      "process-demos show: lastwords: the shim never loaded into lastwords, so no registration was "
      "made to fail (a static or set-user-ID program ignores LD_PRELOAD)\n"
      "process-demos show: failed: lastwords\n",
      shown.err));
}

}  // namespace
