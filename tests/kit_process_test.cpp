// SPDX-License-Identifier: BSD-2-Clause
// The kit's way of running a child: the emulator's argument vector, the end
// of the child's process group, its bounds, its input, and the signals it
// starts with. Small /bin/sh children stand in for the programs.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/emulator.h"
#include "kit/process.h"
#include "kit/time_bounds.h"
#include "run_program.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// --- A time bound and its environment mark ---

// A mark can shorten a bound down to its shortest, never lengthen it, and
// one that is not whole milliseconds leaves the standard.
TEST(TimeBounds, AMarkShortensTheBoundAndNothingElse) {
  constexpr kit::TimeBound bound{"PROCESS_DEMOS_TEST_BOUND_MS", 2s, 200ms};
  const struct {
    const char* name;
    const char* mark;  // nullptr: unset
    std::chrono::milliseconds expected;
    const char* said;
  } rows[] = {
      {"unset", nullptr, 2s, "2 s"},
      {"shorter", "300", 300ms, "300 ms"},
      {"as_long", "2000", 2s, "2 s"},
      {"longer", "2001", 2s, "2 s"},
      {"below_the_shortest", "0", 200ms, "200 ms"},
      {"negative", "-5", 200ms, "200 ms"},
      {"not_a_number", "fast", 2s, "2 s"},
      {"trailing_text", "300ms", 2s, "2 s"},
      {"empty", "", 2s, "2 s"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.mark == nullptr)
      unsetenv(bound.mark.data());
    else
      setenv(bound.mark.data(), row.mark, 1);
    EXPECT_EQ(kit::bound_of(bound), row.expected);
    EXPECT_EQ(kit::duration_text(kit::bound_of(bound)), row.said);
  }
  unsetenv(bound.mark.data());
}

// --- The emulator's argument vector ---

struct RewriteCase {
  const char* name;
  std::vector<std::string> emulator;
  std::string program;
  std::vector<std::string> argv;
  std::vector<std::string> settings;
  std::vector<std::string> expected;
};

class EmulatorRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(EmulatorRewrite, GivesTheProgramItsVectorAndItsSettings) {
  const RewriteCase& row = GetParam();
  const kit::EmulatedStart start{
      .program = row.program, .argv = row.argv, .settings = row.settings};
  EXPECT_EQ(kit::through_emulator(row.emulator, start), row.expected);
}

const std::vector<std::string> qemu{"qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"};

INSTANTIATE_TEST_SUITE_P(
    Vectors, EmulatorRewrite,
    testing::Values(RewriteCase{"argv0_is_the_program",
                                qemu,
                                "/b/paramdump",
                                {"/b/paramdump", "a b", ""},
                                {},
                                {"qemu-aarch64", "-L", "/usr/aarch64-linux-gnu", "-0",
                                 "/b/paramdump", "/b/paramdump", "a b", ""}},
                    RewriteCase{"argv0_is_another_name",
                                {"qemu-aarch64"},
                                "/b/paramdump",
                                {"pd", "x"},
                                {},
                                {"qemu-aarch64", "-0", "pd", "/b/paramdump", "x"}},
                    RewriteCase{"empty_argv",
                                {"qemu-aarch64"},
                                "/b/paramdump",
                                {},
                                {},
                                {"qemu-aarch64", "-0", "", "/b/paramdump"}},
                    RewriteCase{"settings_for_the_program_alone",
                                qemu,
                                "/b/lastwords",
                                {"lastwords"},
                                {"LD_PRELOAD=/proc/self/fd/9", "FAIL_REGISTRATIONS=1"},
                                {"qemu-aarch64", "-L", "/usr/aarch64-linux-gnu", "-E",
                                 "LD_PRELOAD=/proc/self/fd/9", "-E", "FAIL_REGISTRATIONS=1", "-0",
                                 "lastwords", "/b/lastwords"}},
                    RewriteCase{"settings_with_empty_argv",
                                {"qemu-aarch64"},
                                "/b/lastwords",
                                {},
                                {"A=1"},
                                {"qemu-aarch64", "-E", "A=1", "-0", "", "/b/lastwords"}}),
    testing_support::CaseName());

// --- The end of the child's process group ---

// Whether a process is gone: not there, or a zombie that only waits for
// its new parent to reap it.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() &&
         (text[name_end + 2] == 'Z' || text[name_end + 2] == 'X');
}

// A kill takes effect when the process next runs: give it a moment.
bool gone_soon(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + 3s;
  while (!gone(pid) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  return gone(pid);
}

// The pid a child's script printed, as the grandchild it left behind.
pid_t grandchild_of(const kit::RunResult& result) {
  pid_t pid = 0;
  std::istringstream(result.out) >> pid;
  return pid;
}

struct GroupCase {
  const char* name;
  // Starts a grandchild that outlives the child, and prints its pid.
  std::string script;
  std::chrono::milliseconds time_limit;
  bool times_out;
};

class ProcessGroup : public testing::TestWithParam<GroupCase> {};

TEST_P(ProcessGroup, WhatTheChildLeftRunningIsGoneWhenRunReturns) {
  // Under an emulator the kit is slow enough that half a second is no
  // longer "later": the grandchild leaves while the run is still ending.
  if (EMULATED_BUILD && std::string_view(GetParam().name) == "grandchild_leaves_the_group_later")
    GTEST_SKIP() << "its timing is the host's, not an emulated kit's";
  kit::RunOptions options;
  options.time_limit = GetParam().time_limit;
  const kit::RunResult result = kit::run(shell(GetParam().script), options);
  const pid_t grandchild = grandchild_of(result);
  ASSERT_GT(grandchild, 0) << result.describe() << "\n" << result.err;
  EXPECT_EQ(result.timed_out, GetParam().times_out) << result.describe();
  const bool ended = gone_soon(grandchild);
  EXPECT_TRUE(ended) << "grandchild " << grandchild << " still runs";
  // A failing run leaves nothing behind either; a pid that is gone may be
  // another process's by now.
  if (!ended) kill(grandchild, SIGKILL);
}

constexpr char stubborn_grandchild[] =
    "sh -c 'trap \"\" TERM; exec sleep 30' >/dev/null 2>&1 & echo $!";

INSTANTIATE_TEST_SUITE_P(
    Ends, ProcessGroup,
    testing::Values(GroupCase{"child_exits", stubborn_grandchild, 20s, false},
                    // Still in the group when the child's end is seen (no
                    // output comes with it), it then leaves the group with
                    // the child's output held open: the run is over once
                    // the group is gone.
                    GroupCase{"grandchild_leaves_the_group_later",
                              "(sleep 0.5; exec setsid sleep 30) & echo $!; sleep 0.1", 5s, false},
                    GroupCase{"child_times_out",
                              std::string(stubborn_grandchild) + "; exec sleep 30", 1s, true}),
    testing_support::CaseName());

// A child that runs past its time is asked to end first, and given time
// to clean up before it is killed: a kit command under another removes its
// folders then.
TEST(ChildTermination, AChildAskedToEndHasTimeToCleanUp) {
  const testing_support::ScratchDir scratch("grace");
  const std::string mark = scratch.path() + "/cleaned";
  kit::RunOptions options;
  options.time_limit = 300ms;
  const std::vector<std::string> argv = {
      "/bin/sh", "-c",
      "trap 'sleep 0.5; echo done > \"$0\"; exit 1' TERM; while :; do sleep 0.05; done", mark};
  const kit::RunResult result = kit::run(argv, options);
  EXPECT_TRUE(result.timed_out) << result.describe();
  std::ifstream written(mark);
  std::string word;
  written >> word;
  EXPECT_EQ(word, "done") << "the child was ended before its cleanup ran: " << result.describe();
}

// --- Each output stream bounded on its own ---

struct LimitCase {
  const char* name;
  std::string script;
  std::size_t out_size;
  std::size_t err_size;
  bool out_truncated;
  bool err_truncated;
};

class OutputLimit : public testing::TestWithParam<LimitCase> {};

constexpr std::size_t limit = 4000;

TEST_P(OutputLimit, KeepsEachStreamUpToTheLimit) {
  const LimitCase& row = GetParam();
  kit::RunOptions options;
  options.output_limit = limit;
  const kit::RunResult result = kit::run(shell(row.script), options);
  EXPECT_EQ(result.out.size(), row.out_size);
  EXPECT_EQ(result.out_truncated, row.out_truncated);
  EXPECT_EQ(result.err_truncated, row.err_truncated);
  // The child is stopped at once when a stream passes the limit, so the
  // other may not have been read yet.
  if (row.out_truncated)
    EXPECT_LE(result.err.size(), row.err_size);
  else
    EXPECT_EQ(result.err.size(), row.err_size);
  EXPECT_EQ(result.succeeded(), !row.out_truncated && !row.err_truncated) << result.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, OutputLimit,
    testing::Values(
        LimitCase{"both_under_it_together_past_it",
                  "head -c 3000 /dev/zero; head -c 3000 /dev/zero >&2", 3000, 3000, false, false},
        LimitCase{"out_past_it", "head -c 5000 /dev/zero; printf e >&2", limit, 1, true, false},
        LimitCase{"err_past_it", "head -c 5000 /dev/zero >&2", 0, limit, false, true},
        LimitCase{"err_past_it_after_out", "head -c 3000 /dev/zero; head -c 5000 /dev/zero >&2",
                  3000, limit, false, true},
        // It ends on its own, with status 0, before it can be stopped.
        LimitCase{"out_past_it_and_exits_0", "trap '' TERM; head -c 5000 /dev/zero", limit, 0, true,
                  false},
        LimitCase{"exactly_the_limit", "head -c 4000 /dev/zero; head -c 4000 /dev/zero >&2", limit,
                  limit, false, false},
        LimitCase{"one_byte_past_it", "head -c 4001 /dev/zero", limit, 0, true, false}),
    testing_support::CaseName());

// --- A folder's growth bounded ---

struct FolderCase {
  const char* name;
  std::string script;
  bool folder_full;
};

class FolderLimit : public testing::TestWithParam<FolderCase> {};

constexpr std::uint64_t folder_bytes = 500;

// The bound is on what the run adds: the folder holds more than the bound
// before it starts. Each script pauses, long after the kit's first look.
TEST_P(FolderLimit, CountsOnlyWhatTheRunAdds) {
  const FolderCase& row = GetParam();
  const testing_support::ScratchDir scratch("folder-limit");
  std::ofstream(scratch.path() + "/before") << std::string(2 * folder_bytes, 'x');
  kit::RunOptions options;
  options.working_dir = scratch.path();
  options.folder_limit = kit::RunOptions::FolderLimit{scratch.path(), folder_bytes, 10};
  const kit::RunResult result = kit::run(shell(row.script), options);
  EXPECT_EQ(result.folder_full, row.folder_full) << result.describe();
  EXPECT_EQ(result.succeeded(), !row.folder_full) << result.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Folder, FolderLimit,
    testing::Values(FolderCase{"adds_less", "head -c 400 /dev/zero > added; sleep 0.5", false},
                    FolderCase{"adds_more", "head -c 600 /dev/zero > added; sleep 5", true}),
    testing_support::CaseName());

// --- The child's input ---

// Runs kit::run in a child of the test, so that a run that hangs or a
// signal it takes shows as that child's end; the body's standard output
// tells what run returned.
testing_support::RunResult in_a_child(const std::function<int()>& body) {
  testing_support::Invocation invocation;
  invocation.timeout_seconds = 30;
  return testing_support::run_function(body, invocation);
}

TEST(ChildInput, AChildThatWritesBeforeItReadsGetsAllOfIt) {
  const auto outcome = in_a_child([] {
    kit::RunOptions options;
    options.input = std::string(std::size_t{1} << 20, 'i');
    // More than a pipe holds, before it reads a byte.
    const kit::RunResult result = kit::run(shell("head -c 200000 /dev/zero; wc -c >&2"), options);
    std::printf("%s %zu %s", result.describe().c_str(), result.out.size(), result.err.c_str());
    return result.succeeded() ? 0 : 1;
  });
  EXPECT_TRUE(testing_support::exited_zero(outcome)) << testing_support::describe(outcome);
  EXPECT_EQ(outcome.out, "exit status 0 200000 1048576\n");
}

TEST(ChildInput, AChildThatLeavesWithoutReadingRaisesNoSignalHere) {
  const auto outcome = in_a_child([] {
    kit::RunOptions options;
    options.input = std::string(std::size_t{1} << 20, 'i');
    const kit::RunResult result = kit::run(std::vector<std::string>{"/bin/true"}, options);
    sigset_t pending;
    sigpending(&pending);
    std::printf("%s, SIGPIPE %s", result.describe().c_str(),
                sigismember(&pending, SIGPIPE) == 1 ? "pending" : "not pending");
    return 0;
  });
  EXPECT_TRUE(testing_support::exited_zero(outcome)) << testing_support::describe(outcome);
  EXPECT_EQ(outcome.out, "exit status 0, SIGPIPE not pending");
}

// --- A terminal for standard output ---

// A child given a terminal sees one on standard output alone, its bytes
// come as written (no carriage return added), and a pipe stays a pipe;
// what it writes after a pause (a line left in a buffer) still arrives.
TEST(ChildTerminal, StandardOutputIsATerminalOnlyWhenAsked) {
  const std::string script =
      "for fd in 0 1 2; do if [ -t $fd ]; then printf '%s ' t; else printf '%s ' p; fi; done; "
      "echo; sleep 0.1; printf 'late'";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    kit::RunOptions options;
    options.stdout_terminal = terminal;
    const kit::RunResult result = kit::run(shell(script), options);
    EXPECT_TRUE(result.succeeded()) << result.describe();
    EXPECT_EQ(result.out, terminal ? "p t p \nlate" : "p p p \nlate");
  }
}

// --- The signals a child starts with ---

// A signal mask line of /proc/PID/status ("SigBlk:\t0000000000010000").
unsigned long long status_mask(const std::string& status, const std::string& field) {
  const std::size_t at = status.find("\n" + field);
  if (at == std::string::npos) return ~0ULL;
  return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

unsigned long long bit(int signal_number) { return 1ULL << (signal_number - 1); }

TEST(ChildSignals, InterruptsStartUnblockedAndAtTheirDefaults) {
  // SIGHUP ignored by the whole test, as a caller under nohup has it, and
  // the three blocked in the thread that starts the child, as the kit's
  // threads block them.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &previous);
  kit::RunResult result;
  std::thread([&result] {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal_number);
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    result = kit::run(std::vector<std::string>{"/bin/cat", "/proc/self/status"});
  }).join();
  sigaction(SIGHUP, &previous, nullptr);
  ASSERT_TRUE(result.succeeded()) << result.describe();
  const unsigned long long blocked = status_mask(result.out, "SigBlk:");
  const unsigned long long ignored = status_mask(result.out, "SigIgn:");
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(signal_number));
    EXPECT_EQ(blocked & bit(signal_number), 0U);
    EXPECT_EQ(ignored & bit(signal_number), 0U);
  }
}

}  // namespace
