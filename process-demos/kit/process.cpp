// SPDX-License-Identifier: BSD-2-Clause
#include "kit/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numeric>
#include <string_view>
#include <thread>
#include <utility>

#include "kit/emulator.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/interrupts.h"
#include "kit/paths.h"
#include "kit/process_table.h"
#include "kit/terminal.h"
#include "kit/time_bounds.h"
#include "kit/unique_fd.h"

namespace kit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view preload_prefix = "LD_PRELOAD=";
// How often a child whose end cannot be watched through a pidfd is looked
// at.
constexpr auto reap_interval = std::chrono::milliseconds(10);
constexpr std::size_t read_chunk = 65536;
// Room for a pseudo-terminal's name, /dev/pts/N.
constexpr std::size_t pseudo_terminal_name_size = 64;
// How often a child's output is looked at to see whether only what left its
// group still holds it open.
constexpr long long output_holder_check_ms = 100;
// How often a child's folder and its group's memory are looked at, when it
// has a limit on either.
std::chrono::milliseconds watch_interval() {
  static const auto interval = bound_of(folder_look_bound);
  return interval;
}
// Each child's environment holds this, with a value of its own, so that
// what it leaves behind is known as its own.
constexpr std::string_view run_marker_name = "PROCESS_DEMOS_RUN";

// A value no other child of this command shares.
std::string new_run_marker() {
  static std::atomic<unsigned long> runs{0};
  return fmt::format("{}={}.{}", run_marker_name, getpid(), ++runs);
}

// What a child leaves running outside its group comes to us, not to
// init, when its parent goes, so that we can end it.
void become_subreaper() {
  static std::once_flag once;
  std::call_once(once, [] { prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

// Everything the child needs to start the program, made before fork: the
// child of a multi-threaded process may make only async-signal-safe calls.
struct Launch {
  fs::path program;  // the file execve runs: the program, or its emulator
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string marker;  // NAME=VALUE, in its environment
  bool through_emulator = false;
};

// The environment the child gets: ours, less the removals, with the
// additions set over it.
std::vector<std::string> child_environment(const std::vector<std::string>& additions,
                                           const std::vector<std::string>& removals) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto overridden = [&](std::string_view name) {
    if (std::find(removals.begin(), removals.end(), name) != removals.end()) return true;
    return std::any_of(additions.begin(), additions.end(),
                       [&](const std::string& added) { return name_of(added) == name; });
  };
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!overridden(name_of(*entry))) entries.emplace_back(*entry);
  entries.insert(entries.end(), additions.begin(), additions.end());
  return entries;
}

// Takes the libraries to preload out of additions: through the emulator
// they are the program's, set by -E, not the emulator's own.
std::vector<std::string> take_preloads(std::vector<std::string>& additions) {
  std::vector<std::string> preloads;
  std::erase_if(additions, [&](const std::string& entry) {
    if (!entry.starts_with(preload_prefix)) return false;
    preloads.push_back(entry);
    return true;
  });
  return preloads;
}

// How argv is started as options say, or nullopt with start_errno set when
// there is nothing to start. argv[0] stays as given; the file run is the
// one found.
std::optional<Launch> plan_launch(std::span<const std::string> argv, const RunOptions& options,
                                  int& start_errno) {
  if (argv.empty()) {
    start_errno = EINVAL;
    return std::nullopt;
  }
  const std::optional<fs::path> program =
      options.executable ? options.executable : find_on_path(argv[0]);
  if (!program) {
    start_errno = ENOENT;
    return std::nullopt;
  }
  Launch launch{*program, {argv.begin(), argv.end()}, {}, new_run_marker(), false};
  std::vector<std::string> additions = options.environment_additions;
  additions.push_back(launch.marker);
  additions.push_back(grace_setting_for_children());
  std::vector<std::string> removals = options.environment_removals;
  if (runs_through_emulator(*program)) {
    launch.through_emulator = true;
    const std::vector<std::string> preloads = take_preloads(additions);
    if (!preloads.empty()) removals.emplace_back("LD_PRELOAD");
    launch.arguments = through_emulator(emulator_words(),
                                        {.program = *program, .argv = argv, .settings = preloads});
    const std::optional<fs::path> emulator = find_on_path(launch.arguments.front());
    if (!emulator) {
      start_errno = ENOENT;
      return std::nullopt;
    }
    launch.program = *emulator;
  }
  launch.environment = child_environment(additions, removals);
  return launch;
}

// Whether the child's memory can be limited: qemu-user reserves far more
// than a program maps, and under it no setrlimit of RLIMIT_AS reaches the
// kernel.
bool limits_memory(const RunOptions& options, const Launch& launch) {
  static const bool under_emulator = runs_through_emulator(self_path());
  return options.memory_limit && !launch.through_emulator && !under_emulator;
}

// The NULL-terminated array of pointers that execve takes, into strings
// that outlive it.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers(strings.size() + 1, nullptr);
  std::transform(strings.begin(), strings.end(), pointers.begin(),
                 [](std::string& text) { return text.data(); });
  return pointers;
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// A pipe whose ends close on exec (a child keeps only what it dups), or
// errno.
int make_pipe(Pipe& pipe) {
  std::array<int, 2> ends{-1, -1};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return errno;
  pipe.read_end.reset(ends[0]);
  pipe.write_end.reset(ends[1]);
  return 0;
}

// A new pseudo-terminal in raw mode as a pipe: its master side to read,
// its terminal side for the child to write. Both close on exec. errno, or 0.
int make_terminal(Pipe& pipe) {
  UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return errno;
  std::array<char, pseudo_terminal_name_size> name{};
  if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 ||
      ptsname_r(master.get(), name.data(), name.size()) != 0)
    return errno;
  UniqueFd terminal(open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal) return errno;
  termios mode{};
  if (tcgetattr(terminal.get(), &mode) != 0) return errno;
  cfmakeraw(&mode);
  if (tcsetattr(terminal.get(), TCSANOW, &mode) != 0) return errno;
  pipe.read_end = std::move(master);
  pipe.write_end = std::move(terminal);
  return 0;
}

// Every signal blocked in this thread while the object lives, so that no
// handler runs between two steps that must be one; the mask as it was
// comes back when it goes.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked(AllSignalsBlocked&&) = delete;
  AllSignalsBlocked& operator=(AllSignalsBlocked&&) = delete;
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_{};
};

// A child that shares our terminal runs in its foreground in our place,
// as a shell runs a job, so that it can read the terminal and Ctrl-C
// reaches it: the terminal's descriptor then, or -1.
int terminal_to_hand_over(const RunOptions& options) {
  const bool shares_ours =
      !options.capture && isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp();
  return shares_ours ? STDIN_FILENO : -1;
}

// The terminal back to our group: we are in its background until then, so
// SIGTTOU, among all signals, is blocked while we take it.
void take_terminal_back(int terminal) {
  const AllSignalsBlocked blocked;
  tcsetpgrp(terminal, getpgrp());
}

// Returns, blocked, once the child leads a session of its own (and so a
// group), or has ended before it could: setsid fails in a group leader, so
// we cannot make the group for it as setpgid would. The child closes its
// end of the pipe once it has its session.
void wait_for_session(Pipe& session_made) {
  session_made.write_end.reset();
  char ignored = 0;
  while (read(session_made.read_end.get(), &ignored, 1) < 0 && errno == EINTR) {
  }
  session_made.read_end.reset();
}

// What the forked child does before it becomes the program; plain values
// only, as it may make only async-signal-safe calls.
struct ChildSetup {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  pid_t parent = 0;
  int terminal = -1;
  // A session of its own, with no controlling terminal: a captured child,
  // which then cannot open /dev/tty to reach the user's.
  bool own_session = false;
  // Its standard streams, -1 each when it shares ours.
  std::array<int, 3> streams{-1, -1, -1};
  std::span<const int> inherited_fds;
  const char* working_dir = nullptr;
  sigset_t mask{};
  int exec_error_fd = -1;
  // Closed once it leads its own session, which the parent waits for.
  int session_made_fd = -1;
  // RLIM_INFINITY each when not limited.
  rlim_t file_size_limit = RLIM_INFINITY;
  rlim_t memory_limit = RLIM_INFINITY;
};

struct Bound {
  int resource;  // RLIMIT_...
  rlim_t value;
};

// Lowers the limit to at most the value, for good: neither the program nor
// what it starts may raise it again.
void lower_limit(Bound bound) {
  if (bound.value == RLIM_INFINITY) return;
  rlimit limit{};
  if (getrlimit(bound.resource, &limit) != 0) return;
  limit.rlim_cur = std::min(limit.rlim_cur, bound.value);
  limit.rlim_max = std::min(limit.rlim_max, bound.value);
  setrlimit(bound.resource, &limit);
}

// The signals as a program expects to find them: the interrupt signals,
// SIGPIPE and SIGXFSZ at their default action and unblocked, whatever this
// command made of them; the rest of the mask as the thread that runs the
// child had it.
void give_back_signals(const sigset_t& mask) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGPIPE, &default_action, nullptr);
  sigaction(SIGXFSZ, &default_action, nullptr);
  for (int signal_number : interrupt_signals) sigaction(signal_number, &default_action, nullptr);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

[[noreturn]] void become_program(const ChildSetup& setup) {
  // What we start directly does not outlive us, even when we are killed
  // outright and cannot clean up: a runaway build would spin on for good.
  // (Its own children, a compiler's passes or what a variant forks, are
  // ended by the cleanup of an interrupt, not by a SIGKILL of ours.)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != setup.parent) _exit(not_found_status);
  if (setup.own_session) {
    setsid();
    close(setup.session_made_fd);
  } else {
    setpgid(0, 0);
  }
  if (setup.terminal >= 0) tcsetpgrp(setup.terminal, getpid());
  for (int fd = 0; fd < static_cast<int>(setup.streams.size()); ++fd)
    if (setup.streams[static_cast<std::size_t>(fd)] >= 0)
      dup2(setup.streams[static_cast<std::size_t>(fd)], fd);
  for (int fd : setup.inherited_fds) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  }
  if (setup.working_dir != nullptr && chdir(setup.working_dir) != 0) _exit(not_found_status);
  lower_limit({RLIMIT_FSIZE, setup.file_size_limit});
  lower_limit({RLIMIT_AS, setup.memory_limit});
  give_back_signals(setup.mask);
  execve(setup.program, setup.argv, setup.envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = write(setup.exec_error_fd, &error, sizeof error);
  _exit(error == ENOENT ? not_found_status : not_runnable_status);
}

// Writes to a child's input without this process taking SIGPIPE when the
// child has gone without reading it all: the write fails with EPIPE alone.
// The signal, raised for this thread, is held blocked and taken back.
ssize_t write_to_child(int fd, const char* bytes, std::size_t size) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const ssize_t put = write(fd, bytes, size);
  const int error = errno;
  if (put < 0 && error == EPIPE && sigismember(&previous, SIGPIPE) == 0) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return put;
}

// The parent's ends of a captured child's streams as poll watches them: its
// output and error, read, and its input, written. Each is closed once it is
// done with, and what is left when the object goes.
class Streams {
 public:
  static constexpr std::size_t out = 0;
  static constexpr std::size_t err = 1;
  static constexpr std::size_t input = 2;
  // Readable once the child has exited: a pidfd, or -1.
  static constexpr std::size_t exit = 3;

  Streams(UniqueFd out_end, UniqueFd err_end, UniqueFd input_end, UniqueFd exit_watch)
      : fds_{pollfd{out_end.release(), POLLIN, 0}, pollfd{err_end.release(), POLLIN, 0},
             pollfd{input_end.release(), POLLOUT, 0}, pollfd{exit_watch.release(), POLLIN, 0}} {}
  ~Streams() {
    for (std::size_t stream = 0; stream < fds_.size(); ++stream) close_stream(stream);
  }
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;
  Streams(Streams&&) = delete;
  Streams& operator=(Streams&&) = delete;

  bool open(std::size_t stream) const { return fds_[stream].fd >= 0; }
  bool ready(std::size_t stream) const { return open(stream) && fds_[stream].revents != 0; }
  int fd(std::size_t stream) const { return fds_[stream].fd; }
  void close_stream(std::size_t stream) {
    if (fds_[stream].fd >= 0) close(fds_[stream].fd);
    fds_[stream].fd = -1;
  }
  // Waits up to wait_ms (-1: for good) for any stream to be ready; false
  // when poll failed, or was interrupted and no stream is known ready.
  bool wait(int wait_ms) { return poll(fds_.data(), fds_.size(), wait_ms) >= 0; }

 private:
  std::array<pollfd, 4> fds_;
};

// What a folder holds: the bytes of its files and its entries, however
// deep, as far as it can be read.
struct FolderUse {
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
};

FolderUse folder_use(const fs::path& folder) {
  FolderUse use;
  std::error_code error;
  for (fs::recursive_directory_iterator at(folder, error), end; !error && at != end;
       at.increment(error)) {
    ++use.entries;
    std::error_code size_error;
    if (at->is_regular_file(size_error)) {
      const std::uintmax_t size = at->file_size(size_error);
      if (!size_error) use.bytes += size;
    }
  }
  return use;
}

// The group's resident memory, its live members' summed.
std::uint64_t group_resident_bytes(pid_t group) {
  const std::vector<ProcessEntry> members = group_members(group);
  return std::accumulate(
      members.begin(), members.end(), std::uint64_t{0},
      [](std::uint64_t sum, const ProcessEntry& member) { return sum + member.resident_bytes; });
}

// Watches a running child against its folder's limit and its group's
// memory limit: what its folder held at the start, and whether it, or the
// group's memory, has grown past the limit since, looked at no more often
// than the interval.
class RunWatch {
 public:
  explicit RunWatch(const RunOptions& options) : options_(options) {
    if (options_.folder_limit) start_ = folder_use(options_.folder_limit->folder);
  }
  bool watching() const { return options_.folder_limit || options_.group_memory_limit; }
  // Whether a look now finds a bound passed, which it marks in result.
  bool over(pid_t group, RunResult& result) {
    if (!watching()) return false;
    const auto now = Clock::now();
    if (now < next_look_) return false;
    next_look_ = now + watch_interval();
    if (const auto& limit = options_.folder_limit) {
      const FolderUse use = folder_use(limit->folder);
      result.folder_full =
          use.bytes > start_.bytes + limit->bytes || use.entries > start_.entries + limit->entries;
    }
    if (options_.group_memory_limit && !result.folder_full)
      result.memory_full = group_resident_bytes(group) > *options_.group_memory_limit;
    return result.folder_full || result.memory_full;
  }
  // Milliseconds to the next look, or nullopt when there is nothing to watch.
  std::optional<long long> until_next_look() const {
    if (!watching()) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_look_ - Clock::now());
    return std::max<long long>(0, left.count());
  }

 private:
  const RunOptions& options_;
  FolderUse start_;
  Clock::time_point next_look_{};
};

// How long the next poll may wait, in milliseconds: until the deadline (-1,
// for good, when there is none), and no longer than the next look at the
// watched bounds, or, once the child itself cannot wake it, at what holds
// its output open; nullopt once the deadline has passed.
std::optional<int> poll_wait(const RunOptions& options, Clock::time_point deadline,
                             std::optional<long long> next_look, bool exit_wakes) {
  long long longest = exit_wakes ? -1 : output_holder_check_ms;
  if (next_look) longest = longest < 0 ? *next_look : std::min(longest, *next_look);
  if (!options.timed) return static_cast<int>(longest);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return std::nullopt;
  return static_cast<int>(longest < 0 ? left.count() : std::min<long long>(left.count(), longest));
}

// Another descriptor for what fd holds, or none when it holds none.
UniqueFd duplicate(const UniqueFd& fd) {
  return UniqueFd(fd ? fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
}

// Reads what is ready on one output stream into kept, up to limit bytes;
// truncated once the stream has written past it. Closes it at its end.
void keep_output(Streams& streams, std::size_t stream, std::span<char> buffer, std::size_t limit,
                 std::string& kept, bool& truncated) {
  if (!streams.ready(stream)) return;
  const ssize_t got = read(streams.fd(stream), buffer.data(), buffer.size());
  if (got < 0 && errno == EINTR) return;
  if (got <= 0) {
    streams.close_stream(stream);
    return;
  }
  const auto size = static_cast<std::size_t>(got);
  const std::size_t room = limit - std::min(limit, kept.size());
  kept.append(buffer.data(), std::min(room, size));
  if (size > room) truncated = true;
}

// Writes what the input stream takes of what is left of input; closes it
// when all is written or the child cannot take more.
void feed_input(Streams& streams, const std::string& input, std::size_t& written) {
  if (!streams.ready(Streams::input)) return;
  const ssize_t put =
      write_to_child(streams.fd(Streams::input), input.data() + written, input.size() - written);
  if (put > 0) written += static_cast<std::size_t>(put);
  if ((put < 0 && errno != EINTR && errno != EAGAIN) || written == input.size())
    streams.close_stream(Streams::input);
}

// A child process that leads a process group of its own: started and
// registered for the cleanup of an interrupt as one step, fed and read,
// waited for, and ended with whatever else runs in its group.
class Child {
 public:
  explicit Child(const RunOptions& options) : options_(options) {}
  // A child not waited for (something threw) is killed with its group.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&&) = delete;
  Child& operator=(Child&&) = delete;

  // Forks and starts the program; errno when it could not fork (or make its
  // pipes), else 0, and exec_errno() tells whether the program started.
  int spawn(Launch& launch);
  int exec_errno() const { return exec_errno_; }
  // Feeds it its input and keeps what it writes, within the bounds, until
  // both its streams close, the deadline passes or a stream writes past the
  // output limit.
  void pump(Clock::time_point deadline, RunWatch& watch, RunResult& result);
  void wait();
  // Reaps it if it ends by the deadline; false also when it passed a
  // watched bound first.
  bool wait_until(Clock::time_point deadline, RunWatch* watch = nullptr,
                  RunResult* result = nullptr);
  // Asks its group to end, so that a kit command can clean up after
  // itself, then kills the group after a grace period; reaps it.
  void terminate();
  // Kills whatever is left in its group; during an interrupt, not before
  // the cleanup has given the group its grace period. Returns once nothing
  // of the group runs, or after a moment, so that a member the kill is
  // still ending is not then taken for something left running.
  void end_group() const {
    {
      const CleanupLock not_during_an_interrupt;
      if (kill(-pid_, SIGKILL) != 0) return;  // nothing of it is left
    }
    static const auto group_end_wait = bound_of(group_end_bound);
    const std::array group{pid_};
    wait_for_groups_to_end(group, Clock::now() + group_end_wait);
  }
  // Hands a child that shares our terminal the foreground, waits for it,
  // and takes the terminal back.
  void wait_in_foreground();
  int wait_status() const { return wait_status_; }
  // The names of what still runs in its group.
  std::vector<std::string> group_members_running() const {
    const std::vector<ProcessEntry> members = group_members(pid_);
    std::vector<std::string> names(members.size());
    std::transform(members.begin(), members.end(), names.begin(),
                   [](const ProcessEntry& entry) { return entry.name; });
    return names;
  }
  pid_t leader() const { return pid_; }
  // Closes what is left of our ends of its output, once its group is gone.
  void release_output() {
    held_out_.reset();
    held_err_.reset();
  }

 private:
  int make_pipes();
  // Whether it has ended (it is reaped then) and nothing of its group runs.
  bool gone();
  // Whether all of its output has come: it is gone, or, for a run that ends
  // with the child, the child exited a moment (from drained_by) ago.
  bool output_over(std::optional<Clock::time_point>& drained_by);
  ChildSetup setup_for(Launch& launch, std::vector<char*>& argv, std::vector<char*>& envp) const;
  void read_exec_errno();
  // How long the pump's next poll may wait (see poll_wait), given whether
  // its end wakes the poll.
  std::optional<int> next_wait(Clock::time_point deadline, const RunWatch& watch,
                               bool exit_watched) const;
  // Whether a look at its bounds, which are watched while it runs, finds
  // one passed.
  bool passed_a_bound(RunWatch& watch, RunResult& result) const {
    return !reaped_ && watch.over(pid_, result);
  }
  // Blocks until it may have exited, for up to wait_ms.
  void wait_for_exit(long long wait_ms) const;

  const RunOptions& options_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
  int exec_errno_ = 0;
  int terminal_ = -1;
  Pipe input_;
  Pipe out_;
  Pipe err_;
  // The child writes exec's errno here; exec closes it on success.
  Pipe exec_error_;
  // A captured child closes its end once it leads its own session.
  Pipe session_made_;
  // Readable once it has exited, so that a wait for it blocks; empty where
  // pidfds are refused, and it is looked at every reap_interval instead.
  UniqueFd exit_watch_;
  // Our read ends of its output, kept open past the pump until its group
  // has ended: a child asked to end may still write as it cleans up, and
  // would die of SIGPIPE before it is done.
  UniqueFd held_out_;
  UniqueFd held_err_;
};

Child::~Child() {
  if (pid_ <= 0) return;
  if (!reaped_) {
    end_group();
    wait();
  }
  CleanupLock registry;
  registry.remove_group(pid_);
}

int Child::make_pipes() {
  if (const int error = make_pipe(exec_error_); error != 0) return error;
  if (!options_.capture) return 0;
  if (const int error = make_pipe(session_made_); error != 0) return error;
  for (Pipe* stream : {&input_, &out_, &err_}) {
    const bool terminal = stream == &out_ && options_.stdout_terminal;
    if (const int error = terminal ? make_terminal(*stream) : make_pipe(*stream); error != 0)
      return error;
  }
  // A child that does not read its input must not stall us while it
  // writes: poll says when the pipe takes more.
  const int flags = fcntl(input_.write_end.get(), F_GETFL);
  if (flags < 0 || fcntl(input_.write_end.get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

ChildSetup Child::setup_for(Launch& launch, std::vector<char*>& argv,
                            std::vector<char*>& envp) const {
  ChildSetup setup;
  setup.program = launch.program.c_str();
  argv = pointers_to(launch.arguments);
  envp = pointers_to(launch.environment);
  setup.argv = argv.data();
  setup.envp = envp.data();
  setup.parent = getpid();
  setup.terminal = terminal_;
  setup.own_session = options_.capture;
  if (options_.capture)
    setup.streams = {input_.read_end.get(), out_.write_end.get(), err_.write_end.get()};
  setup.inherited_fds = options_.inherited_fds;
  if (options_.working_dir) setup.working_dir = options_.working_dir->c_str();
  setup.exec_error_fd = exec_error_.write_end.get();
  setup.session_made_fd = session_made_.write_end.get();
  if (options_.file_size_limit) setup.file_size_limit = *options_.file_size_limit;
  if (limits_memory(options_, launch)) setup.memory_limit = *options_.memory_limit;
  return setup;
}

int Child::spawn(Launch& launch) {
  if (const int error = make_pipes(); error != 0) return error;
  terminal_ = terminal_to_hand_over(options_);
  std::vector<char*> argv;
  std::vector<char*> envp;
  ChildSetup child_setup = setup_for(launch, argv, envp);
  {
    // A start and its registration are one step for the cleanup, and no
    // handler of ours runs in the child before it resets them.
    CleanupLock registry;
    const AllSignalsBlocked blocked;
    child_setup.mask = blocked.previous();
    for (int signal_number : interrupt_signals) sigdelset(&child_setup.mask, signal_number);
    const pid_t pid = fork();
    if (pid == 0) become_program(child_setup);
    if (pid < 0) return errno;
    pid_ = pid;
    // Also here, or waited for, so that no kill finds the group unmade.
    if (child_setup.own_session) {
      wait_for_session(session_made_);
    } else {
      setpgid(pid_, pid_);
    }
    if (terminal_ >= 0) tcsetpgrp(terminal_, pid_);
    registry.add_group(pid_);
  }
  // Its ID is not handed out again before it is reaped.
  exit_watch_ = exit_watch_of(pid_);
  read_exec_errno();
  return 0;
}

void Child::read_exec_errno() {
  exec_error_.write_end.reset();
  int error = 0;
  ssize_t got = 0;
  while ((got = read(exec_error_.read_end.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  exec_error_.read_end.reset();
  if (got == static_cast<ssize_t>(sizeof error)) exec_errno_ = error;
}

std::optional<int> Child::next_wait(Clock::time_point deadline, const RunWatch& watch,
                                    bool exit_watched) const {
  // Once it has exited, what its group does is looked at as what holds its
  // output open.
  if (reaped_) return poll_wait(options_, deadline, std::nullopt, false);
  return poll_wait(options_, deadline, watch.until_next_look(), exit_watched);
}

void Child::pump(Clock::time_point deadline, RunWatch& watch, RunResult& result) {
  // Its ends of the pipes are its own now.
  input_.read_end.reset();
  out_.write_end.reset();
  err_.write_end.reset();
  held_out_ = UniqueFd(fcntl(out_.read_end.get(), F_DUPFD_CLOEXEC, 0));
  held_err_ = UniqueFd(fcntl(err_.read_end.get(), F_DUPFD_CLOEXEC, 0));
  Streams streams(std::move(out_.read_end), std::move(err_.read_end), std::move(input_.write_end),
                  duplicate(exit_watch_));
  if (options_.input.empty()) streams.close_stream(Streams::input);
  std::vector<char> buffer(read_chunk);
  std::size_t written = 0;
  // Once its whole group is gone, what holds its output open is something
  // it started that left the group: what is in the pipes is all there is
  // of the run's own output.
  bool last_read = false;
  std::optional<Clock::time_point> drained_by;
  while ((streams.open(Streams::out) || streams.open(Streams::err)) && !last_read) {
    last_read = output_over(drained_by);
    // Its end has been seen: the pidfd would wake every poll from now on.
    if (reaped_) streams.close_stream(Streams::exit);
    // Reckoned once its end is known, so that a wait for an end already
    // seen is not the wait for the deadline.
    const std::optional<int> left_ms = next_wait(deadline, watch, streams.open(Streams::exit));
    if (!left_ms) {
      result.timed_out = true;
      return;
    }
    if (passed_a_bound(watch, result)) return;
    if (!streams.wait(last_read ? 0 : *left_ms)) {
      if (errno == EINTR) continue;
      return;
    }
    keep_output(streams, Streams::out, buffer, options_.output_limit, result.out,
                result.out_truncated);
    keep_output(streams, Streams::err, buffer, options_.output_limit, result.err,
                result.err_truncated);
    if (result.out_truncated || result.err_truncated) return;
    // Read on while there is more.
    if (last_read && (streams.ready(Streams::out) || streams.ready(Streams::err)))
      last_read = false;
    feed_input(streams, options_.input, written);
  }
}

bool Child::output_over(std::optional<Clock::time_point>& drained_by) {
  if (gone()) return true;
  // The child has exited, but what it started still holds its output open.
  if (!reaped_ || !options_.ends_with_the_child) return false;
  static const auto drain_time = bound_of(drain_bound);
  if (!drained_by) drained_by = Clock::now() + drain_time;
  return Clock::now() >= *drained_by;
}

bool Child::gone() {
  if (!reaped_) {
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended != pid_) return false;
    reaped_ = true;
    wait_status_ = status;
  }
  return !group_running(pid_);
}

void Child::wait() {
  if (reaped_) return;
  while (waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

void Child::wait_for_exit(long long wait_ms) const {
  if (exit_watch_) {
    pollfd exit{exit_watch_.get(), POLLIN, 0};
    poll(&exit, 1, static_cast<int>(wait_ms));
  } else {
    std::this_thread::sleep_for(std::min(std::chrono::milliseconds(wait_ms), reap_interval));
  }
}

bool Child::wait_until(Clock::time_point deadline, RunWatch* watch, RunResult* result) {
  if (reaped_) return true;
  for (;;) {
    const pid_t ended = waitpid(pid_, &wait_status_, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) {
      reaped_ = true;
      return true;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const bool watched = watch != nullptr && result != nullptr;
    if (watched && watch->over(pid_, *result)) return false;
    const std::optional<long long> next_look = watched ? watch->until_next_look() : std::nullopt;
    wait_for_exit(next_look ? std::min<long long>(*next_look, left.count()) : left.count());
  }
}

void Child::terminate() {
  kill(-pid_, SIGTERM);
  if (!wait_until(Clock::now() + termination_grace())) {
    end_group();
    wait();
  }
}

void Child::wait_in_foreground() {
  wait();
  if (terminal_ >= 0) take_terminal_back(terminal_);
}

// Runs a captured child within its bounds, then ends its group: whatever
// it left behind there goes with it.
void collect(Child& child, const RunOptions& options, RunWatch& watch, RunResult& result) {
  const auto deadline = Clock::now() + options.time_limit;
  child.pump(deadline, watch, result);
  bool stop = result.timed_out || result.out_truncated || result.err_truncated ||
              result.folder_full || result.memory_full;
  if (!stop && !options.timed) {
    child.wait();
  } else if (!stop && !child.wait_until(deadline, &watch, &result)) {
    // It closed its output but runs on past the limit, or passed a bound.
    if (!result.folder_full && !result.memory_full) result.timed_out = true;
    stop = true;
  }
  if (stop) child.terminate();
  // Once it has exited, whatever still runs in its group outlived it.
  if (options.ends_with_the_child && !stop) result.left_running = child.group_members_running();
  child.end_group();
  child.release_output();
}

void record_end(int wait_status, RunResult& result) {
  if (WIFEXITED(wait_status)) {
    result.exited = true;
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
}

}  // namespace

std::string RunResult::describe() const {
  if (start_errno != 0) return fmt::format("could not be started: {}", std::strerror(start_errno));
  if (timed_out) return "timed out";
  if (folder_full) return "stopped: its files grew past the limit";
  if (memory_full) return "stopped: its processes together held more memory than the limit";
  if (out_truncated || err_truncated) return "stopped: it wrote more than the limit";
  if (exited) return fmt::format("exit status {}", status);
  const char* abbreviation = sigabbrev_np(signal);
  return fmt::format("killed by signal {} ({})", signal,
                     abbreviation != nullptr ? abbreviation : "?");
}

RunResult run(std::span<const std::string> argv, const RunOptions& options) {
  RunResult result;
  become_subreaper();
  std::optional<Launch> launch = plan_launch(argv, options, result.start_errno);
  if (!launch) return result;
  Child child(options);
  result.memory_limited = limits_memory(options, *launch);
  // What its folder holds before it starts, which it may not outgrow.
  RunWatch watch(options);
  result.start_errno = child.spawn(*launch);
  if (result.start_errno != 0) return result;
  result.start_errno = child.exec_errno();
  if (options.capture) {
    collect(child, options, watch, result);
  } else {
    child.wait_in_foreground();
    // What it left running in its group goes with it, as for a captured one.
    child.end_group();
  }
  record_end(child.wait_status(), result);
  {
    const CleanupLock registry;
    // What it left came after it, in the kernel's order of IDs.
    const std::vector<std::string> outside =
        end_children_left(launch->marker, registry.groups(), child.leader());
    result.left_running.insert(result.left_running.end(), outside.begin(), outside.end());
  }
  return result;
}

std::vector<std::string> end_what_is_left() {
  const CleanupLock registry;
  // The IDs may have wrapped round over a long command: every process.
  return end_children_left({}, registry.groups(), 0);
}

std::string left_running_text(const std::vector<std::string>& names) {
  std::string listed;
  for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + escaped(name);
  return fmt::format("left running and ended: {}", listed);
}

int replace_with(const fs::path& program, std::vector<std::string> argv) {
  fs::path file = program;
  if (runs_through_emulator(file)) {
    argv = through_emulator(emulator_words(), {.program = file, .argv = argv, .settings = {}});
    file = find_on_path(argv.front()).value_or(argv.front());
  }
  const std::vector<char*> pointers = pointers_to(argv);
  flush_standard_output();
  unblock_interrupts();
  execv(file.c_str(), pointers.data());
  return errno;
}

}  // namespace kit
