// SPDX-License-Identifier: BSD-2-Clause
// process-demos: its dispatch, exec and fail, each a table of runs compared
// whole, and show's refusal to present a lesson that did not happen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "escape_cases.h"
#include "expected_output.h"
#include "kit/escape.h"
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
  EXPECT_TRUE(
      testing_support::same_text(expected_output::reported_lines(expected.err), result.err));
}

constexpr char usage[] =
    "usage: process-demos [show [snapback|lastwords|linewalk|paramdump]...]\n"
    "       process-demos builds [--all | --tsv] [--compiler CXX]...\n"
    "                            [--level LEVEL]... [SOURCE]\n"
    "       process-demos builds --list [--compiler CXX]...\n"
    "       process-demos builds --copy\n"
    "       process-demos trace [FILE]\n"
    "       process-demos exec PROGRAM [ARG0 [ARG...]]\n"
    "       process-demos fail LIST -- COMMAND [ARG...]\n"
    "       process-demos quiz LESSON [--seed N] [--level L] [--answer]\n"
    "       process-demos quiz LESSON --seeds A-B --handout [--level L]\n"
    "       process-demos quiz --key LESSON --seeds A-B [--level L] [--full]\n"
    "       process-demos quiz LESSON --check FILE [--seed N] [--level L]\n"
    "       process-demos quiz --grade LESSON DIR [--seeds A-B] [--level L]\n"
    "                          [--csv | --summary]\n"
    "       process-demos --help | --version\n";

const std::string quiz_usage = expected_output::quiz_usage;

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
                     {"usage: process-demos builds [--all | --tsv] [--compiler CXX]...\n"
                      "                            [--level LEVEL]... [SOURCE]\n"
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
        DispatchCase{"quiz_help", {"quiz", "--help"}, {quiz_usage, "", 0}},
        DispatchCase{"builds_folder",
                     {"builds", "/"},
                     {"", "process-demos builds: / is a folder, not a source file\n", 1}},
        DispatchCase{"version", {"--version"}, {"process-demos " PROJECT_VERSION_TEXT "\n", "", 0}},
        // --help and --version stand alone: what follows is a usage error.
        DispatchCase{"help_then_unknown_option",
                     {"--help", "--bogus"},
                     {"", std::string("process-demos: unknown option --bogus\n") + usage, 2}},
        DispatchCase{"version_then_unknown_option",
                     {"--version", "--bogus"},
                     {"", std::string("process-demos: unknown option --bogus\n") + usage, 2}},
        DispatchCase{
            "help_then_a_word",
            {"-h", "show"},
            {"", std::string("process-demos: -h takes nothing after it: show\n") + usage, 2}},
        DispatchCase{
            "version_then_a_word",
            {"--version", "x\ty"},
            {"", std::string("process-demos: --version takes nothing after it: x\\ty\n") + usage,
             2}},
        DispatchCase{"unknown_word",
                     {"frob", "x"},
                     {"", std::string("process-demos: unknown subcommand: frob\n") + usage, 2}},
        DispatchCase{"prefix_of_a_subcommand",
                     {"sho"},
                     {"", std::string("process-demos: unknown subcommand: sho\n") + usage, 2}},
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
             "process-demos quiz: unknown lesson 'bogus': give snapback, lastwords, linewalk\n"
             "  or paramdump\n" +
                 quiz_usage,
             2}},
        DispatchCase{"lesson_beside_help", {"quiz", "linewalk", "--help"}, {quiz_usage, "", 0}},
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
  const std::string path_variable =
      build_bin.string() + ":" + testing_support::hermetic_path({"g++"});
  for (const auto& [lesson, heading] : headings) {
    const auto result = run_kit(path_variable, {"show", lesson});
    // The heading with the lines it wraps onto, each within 80 columns.
    std::string first;
    for (const std::string& line : testing_support::lines_of(result.out)) {
      if (first.empty() ? !line.starts_with("== ") : !line.starts_with("   ")) {
        if (first.empty()) continue;
        break;
      }
      EXPECT_LE(line.size(), 80u) << line;
      first += first.empty() ? line : " " + line.substr(3);
    }
    EXPECT_EQ(first, heading) << lesson;
  }
}

// A FIFO with no writer, or a device, is refused at once as a source or a
// script: opening the FIFO to read would wait for a writer that never
// comes, which the harness's short limit would end.
TEST(NonRegularFiles, AreRefusedAtOnce) {
  const testing_support::ScratchDir scratch("fifo");
  const std::string fifo = scratch.path() + "/it's a fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* subcommand;
    std::string file;
    std::string err;
  };
  const Row rows[] = {
      {"builds", fifo, "process-demos builds: " + fifo + " is not a regular file\n"},
      {"builds", "/dev/null", "process-demos builds: /dev/null is not a regular file\n"},
      {"trace", fifo,
       "process-demos trace: " + fifo +
           ": not a regular file; give a pipe or a device as standard input\n"},
      {"trace", "/dev/null",
       "process-demos trace: /dev/null: not a regular file; give a pipe or a device as standard "
       "input\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.subcommand) + " " + row.file);
    testing_support::Invocation invocation{{PROCESS_DEMOS_PATH, row.subcommand, row.file}};
    invocation.timeout_seconds = 10;
    expect_result({"", row.err, 1}, testing_support::run_program(PROCESS_DEMOS_PATH, invocation));
  }
}

// A link to a regular file is that file: builds reads it (here up to a
// compiler that is not there) and trace traces it as the file itself.
TEST(NonRegularFiles, ALinkToARegularFileIsTheFile) {
  const testing_support::ScratchDir scratch("linked");
  const std::string real = scratch.path() + "/it's real.cpp";
  const std::string link = scratch.path() + "/it's linked.cpp";
  std::ofstream(real) << "int main() {}\n";
  ASSERT_EQ(symlink("it's real.cpp", link.c_str()), 0);
  const std::string missing = scratch.path() + "/no compiler";
  auto run = [](std::vector<std::string> args) {
    args.insert(args.begin(), PROCESS_DEMOS_PATH);
    testing_support::Invocation invocation{args};
    invocation.timeout_seconds = 10;
    // A row a line, whatever the scratch folder's length: the table's
    // width is another test's point.
    invocation.extra_env = {"COLUMNS=10000"};
    return testing_support::run_program(PROCESS_DEMOS_PATH, invocation);
  };
  expect_result({"Line 4 of " + link +
                     ", the report after the jump, from each kind of build:\n"
                     "globval autoval regival volaval statval  builds\n"
                     "not found                                " +
                     missing + " at -O0 -O1 -O2 -O3 -Os: " + missing + ": not found\n",
                 "process-demos builds: nothing could be built (the rows say why)\n", 1},
                run({"builds", "--compiler", missing, link}));
  const RunResult traced = run({"trace", real});
  ASSERT_TRUE(testing_support::exited_zero_quietly(traced)) << testing_support::describe(traced);
  expect_result({traced.out, "", 0}, run({"trace", link}));
}

// A lesson named twice is shown once.
TEST(ShowChoice, ShowsALessonNamedTwiceOnce) {
  const auto result = run_kit(build_bin.string() + ":" + testing_support::hermetic_path(),
                              {"show", "lastwords", "--", "lastwords"});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result)) << testing_support::describe(result);
  std::size_t headings = 0;
  for (const std::string& line : testing_support::lines_of(result.out))
    if (line.starts_with("== ")) ++headings;
  EXPECT_EQ(headings, 1u) << result.out;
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
      {"no_program",
       bin,
       {"exec"},
       {"",
        "process-demos exec: missing the program\n"
        "usage: process-demos exec PROGRAM [ARG0 [ARG...]]\n",
        2}},
      {"empty_program_name",
       bin,
       {"exec", ""},
       {"",
        "process-demos exec: the program's name is empty\n"
        "usage: process-demos exec PROGRAM [ARG0 [ARG...]]\n",
        2}},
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
      // Past the first buffer, whose write failed before the last flush and
      // whose errno is gone by then: no reason is made up for it.
      {"quiz_key_of_many_seeds",
       {"quiz", "--key", "linewalk", "--seeds", "0-29"},
       "",
       {"", "process-demos quiz: standard output: write error\n", 1}},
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
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv{PROCESS_DEMOS_PATH};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    testing_support::Invocation invocation{argv, row.stdin_bytes, row.to};
    invocation.timeout_seconds = 30;
    invocation.extra_env = {"PATH=" + testing_support::hermetic_path({"g++"})};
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
  if (EMULATED_BUILD && GetParam().args.size() > 2 &&
      (GetParam().args[2] == "sh" || GetParam().args[2] == "bash" ||
       GetParam().args[2] == MEMFD_ON_DESCRIPTOR_PATH))
    GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  std::vector<std::string> argv{PROCESS_DEMOS_PATH, "fail"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  testing_support::Invocation invocation{argv};
  // The shell for a row; the build's bin/ first.
  invocation.extra_env = {"PATH=" + build_bin.string() + ":" + testing_support::hermetic_path()};
  // bash warns on standard error of a locale the machine lacks, which the
  // suite may run under; what its rows show does not depend on the locale.
  if (GetParam().args.size() > 2 && GetParam().args[2] == "bash")
    invocation.extra_env.push_back("LC_ALL=C");
  expect_result(GetParam().expected, testing_support::run_program(PROCESS_DEMOS_PATH, invocation));
}

// A command run through fail that leaves the terminal without echo, line
// editing and Ctrl-C (from the background, as SIGTTOU is ignored) finds
// its modes put back once fail is done.
TEST(FailTerminal, ItsModesArePutBack) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  testing_support::Invocation invocation{{PROCESS_DEMOS_PATH, "fail", "", "--", "sh", "-c",
                                          "trap '' TTOU; stty -echo -icanon -isig < /dev/tty"}};
  invocation.extra_env = {"PATH=/bin:/usr/bin"};
  invocation.stdout_to = testing_support::StdoutTo::terminal;
  invocation.controlling_terminal = true;
  const testing_support::RunResult result =
      testing_support::run_program(PROCESS_DEMOS_PATH, invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_FALSE(result.terminal_modes_changed);
}

// The list is named before its bad item when it holds more than that item.
std::string not_an_ordinal(const std::string& list, const std::string& item) {
  return "process-demos fail: " + (list == item ? "" : list + ": ") + "\"" + item +
         "\" is not an ordinal from 1 (at most 2147483647)\n" + fail_usage;
}

std::string never_made(const std::string& ordinal) {
  return "process-demos fail: registration " + ordinal +
         " was never made: no program in the run of lastwords made more than 3\n";
}

// What a run says when its report's descriptor held another file, or none,
// by the time the program that would report (lastwords) loaded the shim.
std::string unreported_in_the_run_of(const std::string& program) {
  return "atexit_failure_shim: descriptor 11 no longer holds the report file, so this program's "
         "registrations go unreported\n"
         "process-demos fail: registration 1 was never made: no program in the run of " +
         program + " made more than 0\n";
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
        // A script's own files on one-digit descriptors, stdout among them,
        // neither stop the shim loading nor get its report.
        FailCase{
            "script_files_on_low_descriptors",
            {"1", "--", "sh", "-c", "exec 3</dev/null 4>&1 5>&1 6>&1 7>&1 8>&1 9>&1; lastwords"},
            {expected_output::lastwords_without_my_exit2, "", 0}},
        // A script that puts stdout on the report's own descriptor (bash
        // can name one above 9) gets no report line there; the shim says
        // so, and the run's report is short.
        FailCase{
            "script_file_on_the_report_descriptor",
            {"1", "--", "bash", "-c",
             "fd=${FAIL_REGISTRATIONS_REPORT%%:*}; eval \"exec $fd>&1\"; lastwords"},
            {expected_output::lastwords_without_my_exit2, unreported_in_the_run_of("bash"), 125}},
        // A script that closes the report's descriptor is told so too.
        FailCase{
            "script_closed_the_report_descriptor",
            {"1", "--", "bash", "-c",
             "fd=${FAIL_REGISTRATIONS_REPORT%%:*}; eval \"exec $fd>&-\"; lastwords"},
            {expected_output::lastwords_without_my_exit2, unreported_in_the_run_of("bash"), 125}},
        // Another memory file on that number is not the report either,
        // though its device is the report's.
        FailCase{"memory_file_of_its_own_on_the_report_descriptor",
                 {"1", "--", MEMFD_ON_DESCRIPTOR_PATH, "11", "lastwords"},
                 {expected_output::lastwords_without_my_exit2,
                  unreported_in_the_run_of(MEMFD_ON_DESCRIPTOR_PATH), 125}},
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
        FailCase{"zero_alone", {"0", "--", "lastwords"}, {"", not_an_ordinal("0", "0"), 2}},
        // Every ordinal up to INT_MAX is taken; one past any made fails the
        // experiment, not the command line.
        FailCase{"nine_after_two",
                 {"2,9", "--", "lastwords"},
                 {"can't register my_exit1main is done\nfirst exit handler\nsecond exit handler\n",
                  never_made("9"), 125}},
        FailCase{"ten", {"10", "--", "lastwords"}, {all_handlers, never_made("10"), 125}},
        FailCase{"int_max",
                 {"2147483647", "--", "lastwords"},
                 {all_handlers, never_made("2147483647"), 125}},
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
        FailCase{
            "word_in_place_of_the_separator",
            {"1", "x", "lastwords"},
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
        FailCase{"killed_by_a_signal", {"", "--", "sh", "-c", "kill -TERM $$"}, {"", "", 143}},
        FailCase{"killed_by_sigkill", {"", "--", "sh", "-c", "kill -KILL $$"}, {"", "", 137}},
        // A command that exits 125 itself is passed on as it is.
        FailCase{"own_status_125", {"", "--", "sh", "-c", "exit 125"}, {"", "", 125}}),
    testing_support::CaseName());

// Whether a process is gone: not there, or a zombie that only waits for
// its parent to reap it. A kill takes effect when it next runs, so it is
// given a moment.
bool gone_soon(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state) || state == "Z" || state == "X") return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The caller's own settings of the shim's names give way to fail's, and
// a library the caller preloads is still loaded, after the shim.
TEST(FailEnvironment, TheCallersSettingsGiveWayAndItsPreloadStays) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> settings;
    bool preload;
    Expected expected;
  };
  for (const Row& row : std::vector<Row>{
           {"list_and_report_of_the_callers",
            {"fail", "1", "--", "lastwords"},
            {"FAIL_REGISTRATIONS=2,3", "FAIL_REGISTRATIONS_REPORT=1"},
            false,
            {expected_output::lastwords_without_my_exit2, "", 0}},
           {"preload_of_the_callers",
            {"fail", "", "--", "sh", "-c", "echo \"${LD_PRELOAD##*:}\""},
            {},
            true,
            {"/proc/self/fd/9\n", "", 0}},
           // A kit command it runs must end within its grace, so it keeps
           // back time for its own cleanup after theirs.
           {"grace_of_the_callers_less_what_it_keeps_back",
            {"fail", "", "--", "sh", "-c", "echo \"$PROCESS_DEMOS_GRACE_MS\""},
            {"PROCESS_DEMOS_GRACE_MS=1500"},
            false,
            {"1100\n", "", 0}},
       }) {
    SCOPED_TRACE(row.name);
    // A sanitized library cannot load into a shell built without the sanitizer.
    if (SANITIZED_BUILD && row.preload) continue;
    std::vector<std::string> argv{PROCESS_DEMOS_PATH};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    testing_support::Invocation invocation{argv};
    invocation.extra_env = row.settings;
    invocation.extra_env.push_back("PATH=" + build_bin.string() + ":" +
                                   testing_support::hermetic_path());
    // A library that loads and does nothing in a program that does not
    // call it.
    if (row.preload) invocation.preload = LINEWALK_FUNCTIONS_PATH;
    expect_result(row.expected, testing_support::run_program(PROCESS_DEMOS_PATH, invocation));
  }
}

// fail runs a command that starts more of its group: one that cleans up
// when asked to end, which takes it a while, and one that will not end
// when asked. Each script is a file of its own folder, so that none needs
// quoting inside another.
class FailGroup : public testing::Test {
 protected:
  void SetUp() override {
    if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
    fs::create_directories(tmp);
    std::ofstream(folder / "cleaner.sh") << "trap 'sleep 0.5; echo cleaned up; exit 0' TERM\n"
                                            "touch cleaner-ready\n"
                                            "sleep 30 &\n"
                                            "wait\n";
    std::ofstream(folder / "stubborn.sh") << "trap '' TERM\n"
                                             "echo $$ > stubborn.tmp && mv stubborn.tmp stubborn\n"
                                             "exec sleep 31.25 >/dev/null 2>&1\n";
  }
  void TearDown() override {
    if (const pid_t pid = stubborn_pid(); pid > 0 && !gone_soon(pid)) kill(pid, SIGKILL);
  }
  // Runs script with sh in the folder; "$0" is process-demos.
  RunResult run(const std::string& script) const {
    testing_support::Invocation invocation{
        {"sh", "-c", "cd \"$1\" || exit 9; " + script, PROCESS_DEMOS_PATH, folder.string()}};
    invocation.extra_env = {"PATH=" + build_bin.string() + ":" + testing_support::hermetic_path(),
                            "TMPDIR=" + tmp.string()};
    invocation.timeout_seconds = 30;
    return testing_support::run_program("/bin/sh", invocation);
  }
  // The member that would not end is gone, and TMPDIR is as it was.
  void expect_nothing_left() const {
    const pid_t stubborn = stubborn_pid();
    ASSERT_GT(stubborn, 0);
    EXPECT_TRUE(gone_soon(stubborn)) << "pid " << stubborn << " outlived the command";
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  pid_t stubborn_pid() const {
    pid_t pid = 0;
    std::ifstream(folder / "stubborn") >> pid;
    return pid;
  }

  testing_support::ScratchDir scratch{"fail-group"};
  const fs::path folder = fs::path(scratch.path()) / "it's here";
  const fs::path tmp = folder / "tmp";
};

// What the command left running in its group is ended when it exits, and
// TMPDIR is as it was.
TEST_F(FailGroup, NothingOfItOutlivesANormalRun) {
  const RunResult result =
      run("exec \"$0\" fail '' -- sh -c "
          "'sh ./stubborn.sh & while [ ! -e stubborn ]; do sleep 0.02; done; echo started'");
  expect_result({"started\n", "", 0}, result);
  expect_nothing_left();
}

// Interrupted, the command asks every member of the group to end, gives
// them the whole grace period to clean up, kills what is left, and dies of
// the signal it took.
TEST_F(FailGroup, AnInterruptEndsEveryMemberAfterItsGrace) {
  const RunResult result =
      run("\"$0\" fail '' -- sh -c 'sh ./cleaner.sh & sh ./stubborn.sh & wait' & kit=$!\n"
          "while [ ! -e cleaner-ready ] || [ ! -e stubborn ]; do sleep 0.02; done\n"
          "kill -TERM $kit; { wait $kit; } 2>/dev/null; echo \"status $?\"\n");
  expect_result({"cleaned up\nstatus 143\n", "", 0}, result);
  expect_nothing_left();
}

// Every form of one command line gives the same run: --opt=value and
// --opt value, options before or after the operands, -- before them, a
// lesson named again; each leaves TMPDIR as it was.
struct FormsCase {
  const char* name;
  std::vector<std::string> line;  // @FILE stands for a script's path
  std::vector<std::vector<std::string>> alike;
};

class OptionForms : public testing::TestWithParam<FormsCase> {
 protected:
  void SetUp() override {
    fs::create_directories(tmp);
    std::ofstream(script) << "add 1 2\n";
  }
  RunResult run(std::vector<std::string> args) const {
    for (std::string& arg : args)
      if (arg == "@FILE") arg = script.string();
    args.insert(args.begin(), PROCESS_DEMOS_PATH);
    testing_support::Invocation invocation{args};
    invocation.extra_env = {
        "PATH=" + build_bin.string() + ":" + testing_support::hermetic_path({"g++"}),
        "TMPDIR=" + tmp.string(), "XDG_CACHE_HOME=" + folder.string()};
    return testing_support::run_program(PROCESS_DEMOS_PATH, invocation);
  }
  testing_support::ScratchDir scratch{"forms"};
  const fs::path folder = fs::path(scratch.path()) / "it's here";
  const fs::path tmp = folder / "tmp";
  const fs::path script = folder / "script";
};

TEST_P(OptionForms, EachGivesTheSameRun) {
  // lastwords' answer runs a host-built variant under the target's shim.
  if (EMULATED_BUILD && std::string_view(GetParam().name) == "quiz_answer")
    GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const RunResult plain = run(GetParam().line);
  ASSERT_TRUE(testing_support::exited_zero(plain)) << testing_support::describe(plain);
  EXPECT_TRUE(fs::is_empty(tmp));
  for (const std::vector<std::string>& alike : GetParam().alike) {
    std::string typed;
    for (const std::string& word : alike) typed += " " + word;
    SCOPED_TRACE(typed);
    expect_result({plain.out, plain.err, plain.exit_status}, run(alike));
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Subcommands, OptionForms,
    testing::Values(FormsCase{"show",
                              {"show", "lastwords"},
                              {{"show", "--", "lastwords"},
                               {"show", "lastwords", "lastwords"},
                               {"show", "lastwords", "--", "lastwords"}}},
                    FormsCase{"quiz",
                              {"quiz", "linewalk", "--seed", "7"},
                              {{"quiz", "linewalk", "--seed=7"},
                               {"quiz", "--seed", "7", "linewalk"},
                               {"quiz", "--seed=7", "--", "linewalk"}}},
                    FormsCase{"quiz_answer",
                              {"quiz", "lastwords", "--seed", "3", "--answer"},
                              {{"quiz", "--answer", "--seed=3", "lastwords"},
                               {"quiz", "--seed", "3", "--answer", "--", "lastwords"}}},
                    FormsCase{"quiz_key",
                              {"quiz", "--key", "linewalk", "--seeds", "0-1"},
                              {{"quiz", "--key=linewalk", "--seeds=0-1"},
                               {"quiz", "--seeds", "0-1", "--key", "linewalk"}}},
                    FormsCase{"trace", {"trace", "@FILE"}, {{"trace", "--", "@FILE"}}},
                    FormsCase{"fail",
                              {"fail", "1", "--", "lastwords"},
                              {{"fail", "--", "1", "--", "lastwords"}}},
                    FormsCase{"exec",
                              {"exec", "paramdump", "pd", "--x"},
                              {{"exec", "--", "paramdump", "pd", "--x"}}},
                    FormsCase{"builds_list",
                              {"builds", "--list", "--compiler", "g++"},
                              {{"builds", "--list", "--compiler=g++"},
                               {"builds", "--compiler", "g++", "--list"},
                               {"builds", "--compiler=g++", "--list", "--compiler", "g++"}}}),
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
      "process-demos show: lastwords: the shim never loaded into lastwords, so no\n"
      "  registration was made to fail (a static or set-user-ID program ignores\n"
      "  LD_PRELOAD)\n"
      "process-demos show: failed: lastwords\n",
      shown.err));
}

// A step that writes to standard error fails its lesson, and the message
// quotes what it wrote, even when the program exited 0: here the loader's
// complaint about a library that is not there. A complaint longer than the
// quote ends in "..." so that the cut is seen.
TEST(ShowSteps, AFailedStepQuotesWhatTheProgramWroteToStandardError) {
  if (EMULATED_BUILD) GTEST_SKIP() << "the loader's message would be the emulator's";
  constexpr std::size_t quoted = 400;
  struct Case {
    std::string preload;
    bool cut;
  };
  const std::vector<Case> cases = {{"/nonexistent.so", false},
                                   {"/" + std::string(quoted, 'x') + ".so", true}};
  for (const Case& c : cases) {
    testing_support::Invocation probe{{"linewalk"}};
    probe.extra_env = {"LD_PRELOAD=" + c.preload};
    const RunResult loader = testing_support::run_program((build_bin / "linewalk").string(), probe);
    ASSERT_TRUE(testing_support::exited_zero(loader));
    ASSERT_TRUE(loader.err.ends_with("\n")) << loader.err;
    const std::string said =
        c.cut ? loader.err.substr(0, quoted) + "..." : loader.err.substr(0, loader.err.size() - 1);
    for (const char* lesson : {"snapback", "lastwords", "linewalk", "paramdump"}) {
      SCOPED_TRACE(std::string(lesson) + " with LD_PRELOAD=" + c.preload);
      testing_support::Invocation invocation{{PROCESS_DEMOS_PATH, "show", lesson}};
      invocation.extra_env = {"PATH=" + build_bin.string() + ":" + testing_support::hermetic_path(),
                              "LD_PRELOAD=" + c.preload};
      const RunResult shown = testing_support::run_program(PROCESS_DEMOS_PATH, invocation);
      // The first line is the loader's own, as it starts process-demos.
      expect_result({shown.out,
                     loader.err + "process-demos show: " + lesson + ": " + lesson +
                         " wrote to standard error: " + said +
                         "\nprocess-demos show: failed: " + lesson + "\n",
                     1},
                    shown);
    }
  }
}

// What a step's program writes to standard error reaches show's message and
// the quiz's answer escaped for a terminal, whatever class of byte it holds:
// here a tracer that writes the case's bytes there and nothing else.
TEST_F(KitCopy, StepErrorsAreEscapedForATerminal) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  make(ATEXIT_FAILURE_SHIM);
  fs::copy_file(build_bin / "linewalk", bin / "linewalk");
  const fs::path said = root / "said";
  std::ofstream(libexec / "linewalk-trace")
      << "#!/bin/sh\ncat \"$(dirname \"$0\")/../../said\" >&2\n";
  fs::permissions(libexec / "linewalk-trace", fs::perms::owner_all);
  const std::string kit = (bin / "process-demos").string();
  const std::string script =
      kit::shell_quoted((root / "process-demos" / "quiz" / "linewalk-1.txt").string());
  for (const escape_cases::EscapeCase& c : escape_cases::cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(said, std::ios::binary) << c.bytes;
    const auto shown =
        run_kit(bin.string() + ":" + testing_support::hermetic_path(), {"show", "linewalk"}, kit);
    expect_result({shown.out,
                   "process-demos show: linewalk: linewalk-trace wrote to standard error: " +
                       std::string(c.for_terminal) + "\nprocess-demos show: failed: linewalk\n",
                   1},
                  shown);
    testing_support::Invocation quiz{{kit, "quiz", "linewalk", "--seed", "1", "--answer"}};
    quiz.extra_env = {"PATH=" + bin.string() + ":" + testing_support::hermetic_path(),
                      "XDG_CACHE_HOME=" + root.string()};
    const auto answered = testing_support::run_program(kit, quiz);
    EXPECT_EQ(answered.exit_status, 1);
    const std::size_t heading = answered.out.find("\nAnswer");
    ASSERT_NE(heading, std::string::npos) << answered.out;
    EXPECT_TRUE(testing_support::same_text(
        "\nAnswer, from a real run on this machine:\nNo answer: the real run, process-demos "
        "trace " +
            script + ", failed (exit status 0), saying:\n  " + std::string(c.for_terminal) + "\n",
        answered.out.substr(heading)));
  }
}

// lastwords' lesson whole, as shown by a kit whose bin/ is not on PATH:
// the line that says how to put it there, then each run and what it lost.
// What show prints first when the kit's bin/ is not on PATH.
std::string path_note(const std::string& quoted_bin) {
  return "The commands below, typed as shown, run the programs on PATH, which are not the\n"
         "ones run here; to run these, first type:\n"
         "  PATH=" +
         quoted_bin + ":$PATH\n";
}

constexpr char lastwords_heading[] =
    "\n== lastwords: main finishes first, then the handlers run at exit, last\n"
    "   registered first\n";

std::string lastwords_lesson_start(const std::string& quoted_bin) {
  return path_note(quoted_bin) + lastwords_heading + "$ lastwords\n";
}

// What the lesson says between lastwords's own run and the runs under the shim.
constexpr char lastwords_shim_intro[] =
    "\n"
    "A registration that fails prints a message with no newline, so it runs on into\n"
    "the next text, and its handler line is missing at exit. process-demos fail runs\n"
    "a command with the registrations it lists failing (1 is my_exit2's, 2 and 3 are\n"
    "my_exit1's):\n";

std::string lastwords_lesson(const std::string& quoted_bin) {
  return lastwords_lesson_start(quoted_bin) + std::string(all_handlers) + lastwords_shim_intro +
         "\n"
         "$ process-demos fail 1 -- lastwords\n" +
         std::string(expected_output::lastwords_without_my_exit2) +
         "\n"
         "Missing at exit: \"second exit handler\".\n"
         "\n"
         "$ process-demos fail 3 -- lastwords\n"
         "can't register my_exit1main is done\nfirst exit handler\nsecond exit handler\n"
         "\n"
         "Missing at exit: \"first exit handler\".\n"
         "\n"
         "$ process-demos fail 1,2,3 -- lastwords\n"
         "can't register my_exit2can't register my_exit1can't register my_exit1main is done\n"
         "\n"
         "Missing at exit: \"first exit handler\", \"first exit handler\",\n"
         "\"second exit handler\".\n";
}

TEST_F(KitCopy, ShowsLastwordsWholeFromAnyPath) {
  make(ATEXIT_FAILURE_SHIM);
  struct Row {
    const char* name;
    fs::path kit;
    std::string quoted_bin;
  };
  for (const Row& row : std::vector<Row>{
           {"build", PROCESS_DEMOS_PATH, kit::shell_quoted(build_bin.string())},
           {"apostrophe", bin / "process-demos",
            "'" + root.parent_path().string() + "/it'\\''s a kit c++ $x/bin'"},
       }) {
    SCOPED_TRACE(row.name);
    const auto result =
        run_kit(testing_support::hermetic_path(), {"show", "lastwords"}, row.kit.string());
    expect_result({lastwords_lesson(row.quoted_bin), "", 0}, result);
  }
}

// A step that fails, exits non-zero or writes to standard error fails its
// lesson, which names why; the show says which lessons failed.
TEST_F(KitCopy, ShowFailsTheLessonOfAStepThatWentWrong) {
  make(ATEXIT_FAILURE_SHIM);
  const std::string kit = (bin / "process-demos").string();
  const std::string note =
      path_note("'" + root.parent_path().string() + "/it'\\''s a kit c++ $x/bin'");
  const std::string linewalk_start =
      "\n== linewalk: reads this script and writes nothing; its exit status and the codes\n"
      "   inside are what it shows\n"
      "$ printf 'add 1 2\\ntotal = \"sum\" + 3   # a comment\\nadd\\n' > script\n"
      "$ linewalk < script; echo \"exit status: $?\"\n";
  const std::string paramdump_start =
      "\n== paramdump: each argument as the program receives it, quotes gone, nothing\n"
      "   split\n"
      "$ paramdump 'two words' '' '100%s' 'tab\tinside' 'new\nline'\n";
  struct Row {
    const char* name;
    const char* lesson;  // and the program its step runs
    std::string stand_in;
    std::string shown;  // after the note on PATH
    std::string why;
  };
  for (const Row& row : std::vector<Row>{
           {"exits_non_zero", "lastwords", "echo main is done; exit 3",
            std::string(lastwords_heading) + "$ lastwords\n", "lastwords exit status 3"},
           {"writes_to_stderr", "lastwords", "echo main is done; echo oops >&2",
            std::string(lastwords_heading) + "$ lastwords\n",
            "lastwords wrote to standard error: oops"},
           // The second step, under the shim, is held to the same.
           {"writes_to_stderr_under_the_shim", "lastwords",
            "echo main is done; [ -z \"$FAIL_REGISTRATIONS\" ] || echo oops >&2",
            std::string(lastwords_heading) + "$ lastwords\nmain is done\n" + lastwords_shim_intro,
            "lastwords under the shim wrote to standard error: oops"},
           {"killed", "lastwords", "kill -KILL $$",
            std::string(lastwords_heading) + "$ lastwords\n",
            "lastwords killed by signal 9 (KILL)"},
           {"linewalk_exits_1", "linewalk", "cat >/dev/null; exit 1",
            linewalk_start + "exit status: 1\n", "linewalk exit status 1"},
           {"paramdump_exits_2", "paramdump", "exit 2", paramdump_start, "paramdump exit status 2"},
           {"paramdump_writes_to_stderr", "paramdump", "echo \"argv[0]: $0\"; echo warning >&2",
            paramdump_start, "paramdump wrote to standard error: warning"},
           // A long message is quoted as far as its first 400 bytes, and says it was cut.
           {"long_message_cut", "paramdump", "printf '%0401d\\n' 7 >&2; exit 1", paramdump_start,
            "paramdump exit status 1: " + std::string(400, '0') + "..."},
       }) {
    SCOPED_TRACE(row.name);
    // The target's shim cannot be preloaded into the host's shell.
    if (EMULATED_BUILD && std::string_view(row.name) == "writes_to_stderr_under_the_shim") continue;
    const fs::path program = bin / row.lesson;
    fs::remove(program);
    std::ofstream(program) << "#!/bin/sh\n" << row.stand_in << "\n";
    fs::permissions(program, fs::perms::owner_all);
    expect_result(
        {note + row.shown,
         "process-demos show: " + std::string(row.lesson) + ": " + row.why + "\n" +
             "process-demos show: failed: " + row.lesson + "\n",
         1},
        run_kit(bin.string() + ":" + testing_support::hermetic_path(), {"show", row.lesson}, kit));
  }
}

}  // namespace
