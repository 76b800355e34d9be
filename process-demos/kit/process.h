// SPDX-License-Identifier: BSD-2-Clause
// Running another program: a child run to its end within bounds, each in a
// process group of its own that the command ends when it is done with it
// or is interrupted; or this command replaced with the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kit {

// A child process run to its end, within bounds.
struct RunOptions {
  std::string input;                               // written to its stdin, then closed
  std::chrono::milliseconds time_limit{10'000};    // killed after this long
  std::size_t output_limit = 1 << 20;              // bytes kept of each stream
  std::vector<std::string> environment_additions;  // NAME=VALUE, set over ours
  std::vector<std::string> environment_removals;   // NAMEs unset
  std::vector<int> inherited_fds;                  // our descriptors it keeps, same numbers
  std::optional<std::filesystem::path> working_dir;
  // The file to run, when argv[0] is to be another name (as a shell passes
  // the name typed, not the path found).
  std::optional<std::filesystem::path> executable;
  // false: the child shares our stdin, stdout and stderr (and, when we hold
  // the terminal, runs in its foreground); input is ignored and out and err
  // stay empty.
  bool capture = true;
  // false: no time limit (a command the user runs through us).
  bool timed = true;
  // true: a captured child's standard output is a new pseudo-terminal in
  // raw mode, so that the C library buffers it line by line as on a
  // terminal, and out holds its bytes as written.
  bool stdout_terminal = false;
  // The largest file it may write (RLIMIT_FSIZE): a write past it fails
  // with EFBIG, and raises SIGXFSZ, which ends it unless it is caught.
  std::optional<std::uint64_t> file_size_limit;
  // The most memory it may map (RLIMIT_AS); not set on a run through the
  // emulator, whose own mappings are far larger than the program's, nor
  // when this command runs under one, which does not pass the limit on.
  std::optional<std::uint64_t> memory_limit;
  // A folder whose files, all together, may grow by at most bytes, and
  // hold at most entries more, while it runs: RLIMIT_FSIZE bounds one file,
  // not how many it makes. It is looked at every few hundredths of a
  // second while the child runs, and the group ended once past either
  // bound.
  struct FolderLimit {
    std::filesystem::path folder;
    std::uint64_t bytes = 0;
    std::size_t entries = 0;
  };
  std::optional<FolderLimit> folder_limit;
  // The most resident memory its whole process group may hold together,
  // summed every few hundredths of a second while the child runs:
  // RLIMIT_AS bounds one process, not how many it forks. The group is
  // ended once past it.
  std::optional<std::uint64_t> group_memory_limit;
  // true: the run is over a moment after the child itself has exited,
  // even though something it started in its group still holds its output
  // open; that is ended, and named in left_running. A program's own run,
  // where what it leaves is not its output.
  bool ends_with_the_child = false;
};

struct RunResult {
  std::string out;
  std::string err;
  // How it ended: exit status, or the signal that ended it.
  bool exited = false;
  int status = -1;
  int signal = 0;
  bool timed_out = false;
  bool out_truncated = false;
  bool err_truncated = false;
  bool folder_full = false;  // its folder grew past the folder limit
  bool memory_full = false;  // its group held more than the group memory limit
  int start_errno = 0;       // non-zero when it could not be started at all
  // What it left running and was ended: outside its group, what came to
  // us when its parent went; in its group, what outlived a child whose
  // run ends with it. Each process's name.
  std::vector<std::string> left_running;
  bool memory_limited = false;  // whether the memory limit was set

  // A run stopped at a bound did not succeed, even when the child had
  // exited 0 by the time it was stopped.
  bool succeeded() const {
    return exited && status == 0 && !timed_out && !out_truncated && !err_truncated &&
           !folder_full && !memory_full;
  }
  // "exit status 3", "killed by signal 9", "timed out after 10 s" ...
  std::string describe() const;
};

// Runs argv[0] (a path, or a name looked up on PATH) with argv, in a
// process group of its own, through the emulator when runs_through_emulator
// says so. A captured child's group is ended when the time limit passes or
// a stream passes the output limit; what is left of any child's group is
// ended when the child ends, and so is whatever it started that left the
// group and outlived its parent (this command is a subreaper, and marks
// each child's environment so that what descends from it is known); any
// child's group is ended when this command is interrupted (SIGINT,
// SIGTERM, SIGHUP): asked with SIGTERM first, so that a kit command can
// clean up. The child starts with the interrupt signals unblocked and at
// their default action, whatever the calling thread set.
RunResult run(std::span<const std::string> argv, const RunOptions& options = {});

// Ends whatever reparented to this command (its subreaper) and still runs
// though no run of it is in progress, such as a process that cleared its
// environment, and so the mark by which its run would have ended it, and
// left its group. Returns the names of those it ended.
std::vector<std::string> end_what_is_left();

// "left running and ended: NAME, NAME", each name escaped for a terminal:
// how a builds row and the command itself say what they had to end.
std::string left_running_text(const std::vector<std::string>& names);

// Replaces this command with program, given argv (through the emulator
// when runs_through_emulator says so), with the interrupt signals given
// back. Returns only when that fails, with errno's value.
int replace_with(const std::filesystem::path& program, std::vector<std::string> argv);

}  // namespace kit
