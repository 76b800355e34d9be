// SPDX-License-Identifier: BSD-2-Clause
// The pieces every process-demos subcommand shares: where the kit's files
// are, where the four programs are, how to show bytes on a terminal, and a
// bounded way to run a child process.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/error.h"
#include "kit/escape.h"

namespace kit {

// A subcommand's arguments are the one word --help or -h: its usage then
// goes to standard output, with status 0.
inline bool asks_for_help(std::span<const std::string> args) {
  return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

// The running command's own file, from /proc/self/exe.
std::filesystem::path self_path();
// The kit's private files (the shim, the tracer) and its data (sources,
// lists), found relative to the command: as installed, or else in the
// build tree's layout. Empty when neither is there.
std::filesystem::path libexec_dir();
std::filesystem::path data_dir();
// The named private file or data file, or nullopt when it is not there.
std::optional<std::filesystem::path> libexec_file(std::string_view name);
std::optional<std::filesystem::path> data_file(std::string_view name);

// One of the four programs (or any command): beside process-demos first,
// then on PATH as a shell looks it up. nullopt when not found.
std::optional<std::filesystem::path> find_program(std::string_view name);
// The folders PATH names, in its order, as execvp reads it: an empty entry
// is the current folder, and with no PATH the C library's default.
std::vector<std::filesystem::path> path_folders();
// NAME as a shell finds it: a name with a slash is that path; otherwise the
// first executable regular file of that name on PATH (an empty entry is the
// current folder), as execvp does.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// A machine that runs this command under qemu-user, with no binfmt_misc
// entry for it, cannot start a program built for the same target: the
// kernel does not know the format. PROCESS_DEMOS_EMULATOR then names the
// emulator (its words separated by spaces, e.g. "qemu-aarch64 -L
// /usr/aarch64-linux-gnu"), and every such program the command starts goes
// through it. Its words, or empty when it is not set.
std::vector<std::string> emulator_words();
// Whether program goes through that emulator: one is named, and program is
// an ELF file for the machine this command is built for.
bool runs_through_emulator(const std::filesystem::path& program);
// The argument vector that runs program through the emulator: argv[0] for
// the program given by -0 (argv must not be empty), and each NAME=VALUE of
// settings set for the program alone, not for the emulator (-E).
std::vector<std::string> through_emulator(const std::filesystem::path& program,
                                          std::span<const std::string> argv,
                                          std::span<const std::string> settings);

// Replaces this command with program, given argv (through the emulator
// when runs_through_emulator says so), with the interrupt signals given
// back. Returns only when that fails, with errno's value.
int replace_with(const std::filesystem::path& program, std::vector<std::string> argv);

// Whether to colour what goes to the descriptor: only a terminal, and never
// when NO_COLOR is set to anything non-empty or TERM is dumb.
bool colour_on(int fd);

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
  int start_errno = 0;  // non-zero when it could not be started at all

  bool succeeded() const { return exited && status == 0 && !timed_out; }
  // "exit status 3", "killed by signal 9", "timed out after 10 s" ...
  std::string describe() const;
};

// Runs argv[0] (a path, or a name looked up on PATH) with argv, in a
// process group of its own. A captured child's group is ended when the time
// limit passes, and what is left of it when the child ends; any child's
// group is ended when this command is interrupted (SIGINT, SIGTERM,
// SIGHUP): asked with SIGTERM first, so that a kit command can clean up.
RunResult run(std::span<const std::string> argv, const RunOptions& options = {});

// Installs the handlers that kill the running children's groups and remove
// registered temporary paths when the command is interrupted; the signal
// then ends the command as it would have. main calls it once. A reader
// that goes away (`| head`) does not end the command mid-way, which would
// leave its temporary folders: a write to it fails instead, and
// output_closed() tells so.
void install_interrupt_cleanup();
// Called before the command exits: once it is interrupted, waits for the
// cleanup to end it by the signal, so that it never exits as if finished.
void end_if_interrupted();
// Whether a write found its reader gone; the command then stops its work
// and, once its folders are removed, ends by SIGPIPE as it would have.
bool output_closed();
// Flushes standard output and returns the first error a write to it met,
// or 0. Called right after the writes, while errno still holds that error:
// stdio drops what it failed to write, so a later flush finds nothing to
// write and errno by then tells of something else.
int flush_standard_output();
// Gives this thread back the signals that install_interrupt_cleanup
// blocked, before it replaces itself with another program.
void unblock_interrupts();
// An open descriptor, closed when the object goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Where temporary folders go: TMPDIR, or /tmp when it is unset or empty.
std::filesystem::path temp_root();
// A new folder PREFIX.XXXXXX under temp_root(), which only the user can
// enter. On failure, error holds errno and path the name tried.
struct PrivateFolder {
  std::filesystem::path path;
  int error = 0;
};
PrivateFolder make_private_folder(std::string_view prefix);

// A temporary folder, removed with all it holds when the object goes, or
// when the command is interrupted.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "process-demos");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kit
