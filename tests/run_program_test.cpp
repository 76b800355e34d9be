// SPDX-License-Identifier: BSD-2-Clause
// The harness itself: a child gets exactly the descriptors a row asks for,
// a runaway program ends its test in seconds with all it started, a library
// is preloaded from any path, a failure says what failed and why, the
// verdicts on a result can fail, and a big mismatch is reported by its
// first differing line.
#include "run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "expected_output.h"

namespace {

using testing_support::Invocation;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::StdoutTo;

// Sets an environment variable for one test's time, and puts back what
// was there.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvSetting() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A shell reports, on its standard error, what each of its descriptors 0,
// 1, 2, 3 and 9 is, then every descriptor it holds. It looks at each number
// with the test builtin: a listing by another program would race with the
// pipe or the saved descriptors the shell holds while it runs that program.
constexpr char show_descriptors[] = R"(for fd in 0 1 2 3 9; do
  if [ -e /proc/$$/fd/$fd ]; then
    case $(readlink /proc/$$/fd/$fd) in
      pipe:*) kind=pipe ;; /dev/full) kind=full ;; /memfd:*) kind=file ;;
      /dev/pts/*) kind=terminal ;; *) kind=other ;;
    esac
  else
    kind=closed
  fi
  printf '%s ' $kind >&2
done
printf '| ' >&2
fd=0
while [ $fd -lt 1024 ]; do
  if [ -e /proc/$$/fd/$fd ]; then printf '%s ' $fd >&2; fi
  fd=$((fd + 1))
done)";

struct Wiring {
  const char* name;
  std::optional<std::string> stdin_bytes;
  StdoutTo stdout_to;
  bool preload;
  const char* descriptors;
};

class ChildDescriptors : public testing::TestWithParam<Wiring> {};

// Run with the test process's own descriptors 0 to 20 all open (as a
// caller may leave them), the child still gets only what the row asks for.
TEST_P(ChildDescriptors, AreExactlyTheOnesAsked) {
  if (EMULATED_BUILD && GetParam().preload)
    GTEST_SKIP() << "the library to preload is built for the target, which the build machine's "
                    "sh cannot load";
  std::vector<int> opened;
  for (int fd = 0; fd <= 20; ++fd)
    if (fcntl(fd, F_GETFD) < 0) {
      ASSERT_EQ(dup2(open("/dev/null", O_RDONLY), fd), fd);
      opened.push_back(fd);
    }
  Invocation invocation{
      {"sh", "-c", show_descriptors}, GetParam().stdin_bytes, GetParam().stdout_to};
  if (GetParam().preload) invocation.preload = ATEXIT_FAILURE_SHIM;
  const auto result = run_program("/bin/sh", invocation);
  for (const int fd : opened) close(fd);
  EXPECT_TRUE(testing_support::exited_zero(result));
  EXPECT_EQ(result.err, GetParam().descriptors);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChildDescriptors,
                         testing::Values(Wiring{"stdin_bytes", "", StdoutTo::pipe, false,
                                                "file pipe pipe closed closed | 0 1 2 "},
                                         Wiring{"stdin_closed", std::nullopt, StdoutTo::pipe, false,
                                                "closed pipe pipe closed closed | 1 2 "},
                                         Wiring{"stdout_regular_file", "", StdoutTo::regular_file,
                                                false, "file file pipe closed closed | 0 1 2 "},
                                         Wiring{"stdout_dev_full", "", StdoutTo::dev_full, false,
                                                "file full pipe closed closed | 0 1 2 "},
                                         Wiring{"stdout_closed", "", StdoutTo::closed, false,
                                                "file closed pipe closed closed | 0 2 "},
                                         Wiring{"stdout_terminal", "", StdoutTo::terminal, false,
                                                "file terminal pipe closed closed | 0 1 2 "},
                                         Wiring{"preloaded_library", "", StdoutTo::pipe, true,
                                                "file pipe pipe closed other | 0 1 2 9 "}),
                         testing_support::CaseName());

class ClosedStandardDescriptor : public testing::TestWithParam<int> {};

// The test process may be started with a standard descriptor closed; the
// harness's own then take its number, and wiring a child must still leave
// them whole: the library passed on by descriptor, the memory report, the
// output pipes.
TEST_P(ClosedStandardDescriptor, LeavesTheHarnessWhole) {
  const int fd = GetParam();
  // The test process may have been started with it closed already.
  const int saved = fcntl(fd, F_DUPFD_CLOEXEC, 100);
  close(fd);
  Invocation preloaded{{"lastwords"}};
  preloaded.preload = ATEXIT_FAILURE_SHIM;
  preloaded.extra_env = {"FAIL_REGISTRATIONS=1"};
  const auto with_library = run_program(LASTWORDS_PATH, preloaded);
  std::optional<testing_support::RunResult> with_report;
  if (!EMULATED_BUILD) {
    Invocation measured{{"lastwords"}};
    measured.measure_memory = true;
    with_report = run_program(LASTWORDS_PATH, measured);
  }
  if (saved >= 0) {
    dup2(saved, fd);
    close(saved);
  }
  EXPECT_TRUE(testing_support::exited_zero_quietly(with_library));
  EXPECT_EQ(with_library.out, expected_output::lastwords_without_my_exit2);
  if (!with_report)
    GTEST_SKIP() << "the memory report: peak_rss, built for the target, runs under the emulator "
                    "and cannot start the program it measures";
  EXPECT_TRUE(testing_support::exited_zero_quietly(*with_report));
  EXPECT_EQ(with_report->out, expected_output::lastwords);
  EXPECT_GT(with_report->max_rss_kib, 0);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStandardDescriptor, testing::Values(0, 1, 2),
                         [](const auto& info) { return "fd_" + std::to_string(info.param); });

// The program sees a terminal, and the test reads its bytes unchanged (no
// carriage return added before a newline).
TEST(Terminal, CarriesTheBytesAsWritten) {
  const auto result = run_program(
      "/bin/sh", {{"sh", "-c", "test -t 1 && printf 'a\\nb\\r\\n'"}, "", StdoutTo::terminal});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_EQ(result.out, "a\nb\r\n");
}

struct Runaway {
  const char* name;
  const char* script;
  bool timed_out;
  bool output_overflowed;
};

class RunawayProgram : public testing::TestWithParam<Runaway> {};

TEST_P(RunawayProgram, IsKilledInSeconds) {
  Invocation invocation{{"sh", "-c", GetParam().script}};
  invocation.timeout_seconds = 2;
  invocation.output_limit = 1 << 20;
  const auto start = std::chrono::steady_clock::now();
  const auto result = run_program("/bin/sh", invocation);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(result.timed_out, GetParam().timed_out) << testing_support::describe(result);
  EXPECT_EQ(result.output_overflowed, GetParam().output_overflowed);
  EXPECT_FALSE(testing_support::exited_zero(result));
  EXPECT_LE(result.out.size() + result.err.size(), (1u << 20) + 65536);
}

INSTANTIATE_TEST_SUITE_P(Runaways, RunawayProgram,
                         testing::Values(Runaway{"endless_output", "yes", false, true},
                                         Runaway{"endless_errors", "yes >&2", false, true},
                                         Runaway{"never_ends", "sleep 100", true, false},
                                         // The grandchild holds the pipes open after its parent
                                         // is killed, unless the whole group goes.
                                         Runaway{"child_never_ends", "sleep 100; echo done", true,
                                                 false}),
                         testing_support::CaseName());

bool still_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  // A zombie is dead already; only its parent has yet to collect it.
  return stat >> pid_field >> name >> state && state != "Z" && state != "X";
}

// A runaway's own children go with it: a grandchild left running would
// hold on to what the test gave it, and outlive the suite.
TEST(RunawayProgram, TakesItsChildrenWithIt) {
  Invocation invocation{{"sh", "-c", "sleep 100 & echo $!; wait"}};
  invocation.timeout_seconds = 1;
  const auto result = run_program("/bin/sh", invocation);
  ASSERT_TRUE(result.timed_out) << testing_support::describe(result);
  const pid_t grandchild = std::atoi(result.out.c_str());
  ASSERT_GT(grandchild, 0) << result.out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (still_running(grandchild) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(still_running(grandchild)) << "sleep, pid " << grandchild << ", outlived its parent";
  if (still_running(grandchild)) kill(grandchild, SIGKILL);
}

// The processes whose command line is exactly words, as the kernel shows
// it, that still run.
std::vector<pid_t> running_with_command_line(const std::vector<std::string>& words) {
  std::string wanted;
  for (const std::string& word : words) wanted += word + '\0';
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const pid_t pid = std::stoi(name);
    if (line == wanted && still_running(pid)) found.push_back(pid);
  }
  return found;
}

// A runaway that closed its output is ended by the timeout with its whole
// group all the same: nothing it started outlives the run.
TEST(RunawayProgram, TakesItsChildrenWithItWhenItClosedItsOutput) {
  // A duration of this test's own, so that no other run's sleeper counts.
  const std::vector<std::string> sleeper = {"sleep", "47.5", "0." + std::to_string(getpid())};
  Invocation invocation{
      {"sh", "-c", "exec >&- 2>&-; sleep 47.5 \"$0\" & while :; do :; done", sleeper[2]}};
  invocation.timeout_seconds = 1;
  const auto result = run_program("/bin/sh", invocation);
  EXPECT_TRUE(result.timed_out) << testing_support::describe(result);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<pid_t> left = running_with_command_line(sleeper);
  while (!left.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = running_with_command_line(sleeper);
  }
  EXPECT_TRUE(left.empty()) << "sleep, pid " << left.front() << ", outlived the run";
  for (const pid_t pid : left) kill(pid, SIGKILL);
}

// A regular file is not drained while it grows: the file limit stops it.
TEST(RegularFileStdout, GrowsNoFurtherThanTheLimit) {
  Invocation invocation{{"head", "-c", "3145728", "/dev/zero"}, "", StdoutTo::regular_file};
  invocation.output_limit = 1 << 20;
  const auto result = run_program("/usr/bin/head", invocation);
  EXPECT_FALSE(testing_support::exited_zero(result));
  EXPECT_TRUE(result.output_overflowed) << testing_support::describe(result);
  EXPECT_LE(result.out.size(), invocation.output_limit);
}

struct Verdict {
  const char* name;
  RunResult result;
  bool zero;
  bool zero_quietly;
};

RunResult exited_with(int status, const std::string& err = "") {
  RunResult result;
  result.exited = true;
  result.exit_status = status;
  result.err = err;
  return result;
}

std::vector<Verdict> verdicts() {
  RunResult killed;
  killed.signal = SIGKILL;
  RunResult timed_out = exited_with(0);
  timed_out.timed_out = true;
  RunResult overflowed = exited_with(0);
  overflowed.output_overflowed = true;
  return {
      {"status_0", exited_with(0), true, true},
      {"status_0_with_stderr", exited_with(0, "warning\n"), true, false},
      {"status_1", exited_with(1), false, false},
      {"status_255", exited_with(255), false, false},
      {"killed", killed, false, false},
      {"status_0_after_timeout", timed_out, false, false},
      {"status_0_past_output_limit", overflowed, false, false},
  };
}

class ResultVerdict : public testing::TestWithParam<Verdict> {};

TEST_P(ResultVerdict, HoldsOnlyForACleanExit) {
  EXPECT_EQ(static_cast<bool>(testing_support::exited_zero(GetParam().result)), GetParam().zero);
  EXPECT_EQ(static_cast<bool>(testing_support::exited_zero_quietly(GetParam().result)),
            GetParam().zero_quietly);
}

INSTANTIATE_TEST_SUITE_P(Results, ResultVerdict, testing::ValuesIn(verdicts()),
                         testing_support::CaseName());

TEST(ResultVerdict, ReadsTheStatusARealProcessLeaves) {
  const auto three = run_program("/bin/sh", {{"sh", "-c", "exit 3"}});
  EXPECT_TRUE(three.exited && three.exit_status == 3) << testing_support::describe(three);
  EXPECT_FALSE(testing_support::exited_zero(three));
  const auto killed = run_program("/bin/sh", {{"sh", "-c", "kill -9 $$"}});
  EXPECT_TRUE(!killed.exited && killed.signal == SIGKILL) << testing_support::describe(killed);
  EXPECT_FALSE(testing_support::exited_zero(killed));
}

// A failure says what failed, on which path, and why.
TEST(HarnessFailure, NamesThePathAndTheReason) {
  const testing_support::ScratchDir scratch("exec");
  const std::string not_executable = scratch.path() + "/it's a file";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  ASSERT_EQ(chmod(not_executable.c_str(), 0644), 0);
  for (const auto& [path, reason] : {std::pair<std::string, std::string>{
                                         scratch.path() + "/no such", "No such file or directory"},
                                     {not_executable, "Permission denied"}}) {
    const auto result = run_program(path, {{"x"}});
    EXPECT_TRUE(result.exited && result.exit_status == 127) << testing_support::describe(result);
    EXPECT_EQ(result.err, "run_program: execve " + path + ": " + reason + "\n");
  }

  const EnvSetting tmpdir("TMPDIR", scratch.path() + "/gone");
  try {
    const testing_support::ScratchDir never("stem");
    ADD_FAILURE() << "made " << never.path() << " in a folder that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "mkdtemp " + scratch.path() + "/gone/stem-XXXXXX: No such file or directory");
  }
}

// With PROGRAMS_FROM_PATH set, the program under test is the first
// executable of its name on PATH, and never the build's.
TEST(ProgramsFromPath, FollowsPath) {
  const testing_support::ScratchDir scratch("from-path");
  const std::string plain = scratch.path() + "/plain", tools = scratch.path() + "/it's $x";
  for (const std::string& dir : {plain, tools}) {
    std::filesystem::create_directory(dir);
    std::ofstream(dir + "/paramdump") << "#!/bin/sh\n";
  }
  ASSERT_EQ(chmod((tools + "/paramdump").c_str(), 0755), 0);
  const std::string built = "/build/bin/paramdump";
  struct Row {
    std::optional<std::string> setting;
    std::string path;
    std::string found;  // empty: none found
  };
  for (const Row& row : std::vector<Row>{
           {std::nullopt, tools, built},
           {"", tools, built},
           {"1", tools, tools + "/paramdump"},
           // Not executable, so not the program: the next entry's is.
           {"1", plain + ":" + tools, tools + "/paramdump"},
           {"1", plain, ""},
       }) {
    const EnvSetting from_path("PROGRAMS_FROM_PATH", row.setting);
    const EnvSetting path("PATH", row.path);
    const std::string context =
        "PROGRAMS_FROM_PATH " + row.setting.value_or("unset") + ", PATH " + row.path;
    if (row.found.empty()) {
      EXPECT_THROW(testing_support::program_under_test(built), std::runtime_error) << context;
    } else {
      EXPECT_EQ(testing_support::program_under_test(built), row.found) << context;
    }
  }
}

// The loader splits LD_PRELOAD at spaces and colons; the harness names the
// library by a descriptor instead, so a path such as a user's clone folder
// works whatever it holds.
TEST(Preload, WorksFromAnyPath) {
  const testing_support::ScratchDir scratch("preload");
  const std::string folder = scratch.path() + "/c++/it's $x y:z";
  std::filesystem::create_directories(folder);
  const std::string shim = folder + "/shim.so";
  std::filesystem::copy_file(ATEXIT_FAILURE_SHIM, shim);
  Invocation invocation{{"lastwords"}};
  invocation.preload = shim;
  invocation.extra_env = {"FAIL_REGISTRATIONS=1"};
  const auto result = run_program(LASTWORDS_PATH, invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_EQ(result.out, expected_output::lastwords_without_my_exit2);
}

// A setting given to a run replaces the test's own of that name, so a test
// can give a child a PATH or a locale of its own.
TEST(Environment, ExtraSettingsReplaceTheTestsOwn) {
  setenv("HARNESS_SETTING", "the test's", 1);
  Invocation invocation{{"printenv", "HARNESS_SETTING"}};
  invocation.extra_env = {"HARNESS_SETTING=the run's"};
  const auto result = run_program("/usr/bin/printenv", invocation);
  unsetenv("HARNESS_SETTING");
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_EQ(result.out, "the run's\n");
}

// A setting replaces only the one of its very name: PATH= leaves PATHX,
// and PATHX= leaves PATH.
TEST(Environment, ASettingLeavesNamesThatOnlyBeginAlike) {
  const EnvSetting longer("PATHX", "the test's PATHX");
  const EnvSetting shorter("PATH", "/usr/bin:/bin");
  struct Row {
    const char* name;
    std::string setting;
    std::string expected;
  };
  for (const Row& row : std::vector<Row>{
           {"PATH", "PATH=/bin:/usr/bin", "the test's PATHX\n/bin:/usr/bin\n"},
           {"PATHX", "PATHX=the run's PATHX", "the run's PATHX\n/usr/bin:/bin\n"},
       }) {
    SCOPED_TRACE(row.name);
    Invocation invocation{{"printenv", "PATHX", "PATH"}};
    invocation.extra_env = {row.setting};
    const auto result = run_program("/usr/bin/printenv", invocation);
    EXPECT_TRUE(testing_support::exited_zero_quietly(result)) << testing_support::describe(result);
    EXPECT_EQ(result.out, row.expected);
  }
}

// The report names the first differing byte, counted from 0, and its line.
TEST(SameText, NamesTheFirstDifferingByteAndLine) {
  struct Row {
    const char* name;
    std::string expected;
    std::string actual;
    std::string where;
  };
  for (const Row& row : std::vector<Row>{
           {"one_byte_more", "abc\n", "abcd\n", "line 1 (byte 3)"},
           {"one_byte_less", "abcd\n", "abc\n", "line 1 (byte 3)"},
           {"first_byte", "x\n", "y\n", "line 1 (byte 0)"},
           {"empty_expected", "", "a", "line 1 (byte 0)"},
           {"second_line", "ab\ncd\n", "ab\nce\n", "line 2 (byte 4)"},
           {"line_added_at_the_end", "ab\n", "ab\ncd\n", "line 2 (byte 3)"},
       }) {
    SCOPED_TRACE(row.name);
    const auto verdict = testing_support::same_text(row.expected, row.actual);
    ASSERT_FALSE(verdict);
    const std::string message = verdict.message();
    EXPECT_TRUE(message.starts_with("texts differ first at " + row.where + ":\n")) << message;
  }
}

TEST(SameText, ReportsTheFirstDifferingLineOfABigText) {
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "argv[" + std::to_string(i) + "]: x\n";
  std::string actual = expected;
  actual.replace(actual.find("argv[70000]"), 11, "argv[7000O]");
  const auto verdict = testing_support::same_text(expected, actual);
  ASSERT_FALSE(verdict);
  const std::string message = verdict.message();
  EXPECT_NE(message.find("line 70001"), std::string::npos) << message;
  EXPECT_NE(message.find("\"argv[7000O]: x\\x0a\""), std::string::npos) << message;
  EXPECT_LT(message.size(), 1000u) << message;
  EXPECT_TRUE(testing_support::same_text(expected, expected));
  EXPECT_FALSE(testing_support::same_text(expected, expected + "more"));
  EXPECT_FALSE(testing_support::same_text(expected, expected.substr(1)));
}

// A PATH of the named programs finds each where the first folder holds
// it, with the assembler and linker for a compiler, and nothing else: not
// another compiler, not a program of the folders that was not named.
TEST(PathOf, HoldsTheNamedProgramsAndNothingElse) {
  namespace fs = std::filesystem;
  const testing_support::ScratchDir scratch("path-of");
  const fs::path first = fs::path(scratch.path()) / "first";
  const fs::path second = fs::path(scratch.path()) / "it's second";
  for (const fs::path& folder : {first, second}) fs::create_directory(folder);
  for (const fs::path& file : {first / "g++", first / "g++-12", first / "sed", second / "g++",
                               second / "clang++", second / "clang++-14", second / "sed",
                               second / "tr", second / "as", second / "ld", second / "snapback"}) {
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  // Not executable, so a shell would pass it by.
  std::ofstream(first / "tr") << "#!/bin/sh\n";
  struct Row {
    const char* name;
    std::vector<std::string> programs;
    std::vector<std::pair<std::string, fs::path>> found;
  };
  const Row rows[] = {
      {"compilers",
       {"g++", "clang++"},
       {{"g++", first / "g++"},
        {"clang++", second / "clang++"},
        {"as", second / "as"},
        {"ld", second / "ld"},
        {"g++-12", {}},
        {"clang++-14", {}},
        {"sed", {}},
        {"snapback", {}}}},
      {"tools",
       {"sed", "tr", "missing"},
       {{"sed", first / "sed"}, {"tr", second / "tr"}, {"as", {}}, {"g++", {}}, {"missing", {}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path_variable = testing_support::path_of(
        first.string() + "::" + second.string(), row.programs, scratch.path() + "/" + row.name);
    for (const auto& [name, expected] : row.found) {
      fs::path seen;
      for (const std::string& folder : testing_support::fields_of(path_variable, ':')) {
        std::error_code error;
        if (fs::exists(fs::path(folder) / name, error)) {
          seen = fs::canonical(fs::path(folder) / name);
          break;
        }
      }
      EXPECT_EQ(seen, expected.empty() ? fs::path() : fs::canonical(expected)) << name;
    }
  }
}

}  // namespace
