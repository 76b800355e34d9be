// SPDX-License-Identifier: BSD-2-Clause
#include "kit/kit.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "kit/elf_machine.h"

extern char** environ;

namespace kit {
namespace {

namespace fs = std::filesystem;

constexpr std::array interrupt_signals{SIGINT, SIGTERM, SIGHUP};
// How long a child asked to end may take to clean up before it is killed.
constexpr auto termination_grace = std::chrono::seconds(2);
constexpr auto reap_interval = std::chrono::milliseconds(10);

// What an interruption must undo: the children running now, each the
// leader of a process group, and the temporary folders.
struct Cleanup {
  std::mutex lock;
  std::vector<pid_t> groups;
  std::vector<fs::path> folders;
  bool interrupted = false;
};

Cleanup& cleanup() {
  static Cleanup state;
  return state;
}

template <typename T>
void erase_one(std::vector<T>& items, const T& item) {
  auto at = std::find(items.begin(), items.end(), item);
  if (at != items.end()) items.erase(at);
}

// Waits for the interrupt signals, which every other thread has blocked;
// kills what runs, removes the folders, then dies of the same signal.
void interrupt_watcher(sigset_t signals) {
  int signal_number = 0;
  while (sigwait(&signals, &signal_number) != 0) {
  }
  {
    Cleanup& state = cleanup();
    std::lock_guard guard(state.lock);
    state.interrupted = true;
    for (pid_t group : state.groups) kill(-group, SIGTERM);
    // The threads that reap them hold no lock while they wait.
    const auto give_up = std::chrono::steady_clock::now() + termination_grace;
    auto any_left = [&] {
      return std::any_of(state.groups.begin(), state.groups.end(),
                         [](pid_t group) { return kill(-group, 0) == 0; });
    };
    while (any_left() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(reap_interval);
    for (pid_t group : state.groups) kill(-group, SIGKILL);
    std::error_code ignored;
    for (const fs::path& folder : state.folders) fs::remove_all(folder, ignored);
    // Still holding the lock, which every thread that saw its child end
    // waits for: none of them may go on to finish as if nothing happened.
    std::signal(signal_number, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
  }
}

// Once interrupted, no thread starts a child or goes on with its work: it
// waits while the watcher kills, removes and ends the command by the
// signal, so the command never exits as if it had finished.
void wait_out_interruption(std::unique_lock<std::mutex>& guard) {
  if (!cleanup().interrupted) return;
  guard.unlock();
  for (;;) pause();
}

sigset_t interrupt_set() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : interrupt_signals) sigaddset(&signals, signal_number);
  return signals;
}

bool is_executable_file(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

fs::path first_existing(const fs::path& installed, const fs::path& build_tree) {
  std::error_code error;
  if (fs::is_directory(installed, error)) return installed;
  if (fs::is_directory(build_tree, error)) return build_tree;
  return {};
}

std::optional<fs::path> file_in(const fs::path& folder, std::string_view name) {
  if (folder.empty()) return std::nullopt;
  fs::path path = folder / name;
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  return path;
}

constexpr std::string_view preload_prefix = "LD_PRELOAD=";

// The environment the child gets: ours, less the removals, with the
// additions set over it.
std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::string> entries;
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto overridden = [&](std::string_view name) {
    if (std::find(options.environment_removals.begin(), options.environment_removals.end(), name) !=
        options.environment_removals.end())
      return true;
    return std::any_of(options.environment_additions.begin(), options.environment_additions.end(),
                       [&](const std::string& added) { return name_of(added) == name; });
  };
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!overridden(name_of(*entry))) entries.emplace_back(*entry);
  entries.insert(entries.end(), options.environment_additions.begin(),
                 options.environment_additions.end());
  return entries;
}

// Reads what the child writes and feeds it its input, until both streams
// close or the deadline passes.
void pump(const RunOptions& options, std::chrono::steady_clock::time_point deadline, int input_fd,
          int out_fd, int err_fd, RunResult& result) {
  using clock = std::chrono::steady_clock;
  std::size_t written = 0;
  std::array<pollfd, 3> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0},
                            pollfd{input_fd, POLLOUT, 0}};
  if (options.input.empty()) {
    close(input_fd);
    fds[2].fd = -1;
  }
  std::array<char, 65536> buffer{};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int wait_ms = -1;
    if (options.timed) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000 * 60));
    }
    if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) break;
    for (std::size_t stream = 0; stream < 2; ++stream) {
      if (fds[stream].fd < 0 || fds[stream].revents == 0) continue;
      const ssize_t got = read(fds[stream].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fds[stream].fd);
        fds[stream].fd = -1;
        continue;
      }
      std::string& kept = stream == 0 ? result.out : result.err;
      bool& truncated = stream == 0 ? result.out_truncated : result.err_truncated;
      const std::size_t room = options.output_limit - std::min(options.output_limit, kept.size());
      kept.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
      if (static_cast<std::size_t>(got) > room) truncated = true;
    }
    if (result.out_truncated || result.err_truncated) break;
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t put =
          write(fds[2].fd, options.input.data() + written, options.input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if ((put < 0 && errno != EINTR && errno != EAGAIN) || written == options.input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
}

void wait_for(pid_t child, int& wait_status) {
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
}

// Reaps child if it ends by the deadline.
bool wait_until(pid_t child, int& wait_status, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const pid_t ended = waitpid(child, &wait_status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(reap_interval);
  }
}

// Asks child (and what target names with it: its group, or itself) to
// end, so that a kit command can clean up after itself, then kills what
// is left after a grace period; reaps child.
void terminate(pid_t child, pid_t target, int& wait_status) {
  kill(target, SIGTERM);
  if (!wait_until(child, wait_status, std::chrono::steady_clock::now() + termination_grace)) {
    kill(target, SIGKILL);
    wait_for(child, wait_status);
  }
}

}  // namespace

fs::path self_path() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

fs::path libexec_dir() {
  const fs::path bin = self_path().parent_path();
  return first_existing((bin / KIT_BIN_TO_LIBEXEC).lexically_normal(),
                        (bin / "../libexec/process-demos").lexically_normal());
}

fs::path data_dir() {
  const fs::path bin = self_path().parent_path();
  return first_existing((bin / KIT_BIN_TO_DATA).lexically_normal(),
                        (bin / "../share/process-demos").lexically_normal());
}

std::optional<fs::path> libexec_file(std::string_view name) { return file_in(libexec_dir(), name); }
std::optional<fs::path> data_file(std::string_view name) { return file_in(data_dir(), name); }

std::optional<fs::path> find_program(std::string_view name) {
  const fs::path beside = self_path().parent_path() / name;
  if (name.find('/') == std::string_view::npos && is_executable_file(beside)) return beside;
  return find_on_path(name);
}

std::vector<fs::path> path_folders() {
  const char* path_variable = std::getenv("PATH");
  const std::string_view search = path_variable != nullptr ? path_variable : "/bin:/usr/bin";
  std::vector<fs::path> folders;
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string_view::npos) end = search.size();
    folders.emplace_back(start == end ? fs::path(".")
                                      : fs::path(search.substr(start, end - start)));
    start = end + 1;
  }
  return folders;
}

std::optional<fs::path> find_on_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return fs::path(name);
  for (const fs::path& folder : path_folders()) {
    fs::path candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
  const char* named = std::getenv("PROCESS_DEMOS_EMULATOR");
  std::string_view rest = named != nullptr ? named : "";
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return words;
}

bool runs_through_emulator(const fs::path& program) {
  const std::vector<std::string> emulator = emulator_words();
  if (emulator.empty()) return false;
  // Under qemu-user, /proc/self/exe is the emulated program, not qemu. An
  // emulator built for our own machine means we are not emulated at all.
  static const unsigned own_machine = elf::machine_of("/proc/self/exe");
  const std::optional<fs::path> emulator_path = find_on_path(emulator.front());
  return own_machine != 0 && elf::machine_of(program) == own_machine && emulator_path &&
         elf::machine_of(*emulator_path) != own_machine;
}

std::vector<std::string> through_emulator(const fs::path& program,
                                          std::span<const std::string> argv,
                                          std::span<const std::string> settings) {
  std::vector<std::string> words = emulator_words();
  for (const std::string& setting : settings) words.insert(words.end(), {"-E", setting});
  words.insert(words.end(), {"-0", argv.empty() ? std::string() : argv[0], program.string()});
  if (!argv.empty()) words.insert(words.end(), argv.begin() + 1, argv.end());
  return words;
}

int replace_with(const fs::path& program, std::vector<std::string> argv) {
  fs::path file = program;
  if (runs_through_emulator(file)) {
    argv = through_emulator(file, argv, {});
    file = find_on_path(argv.front()).value_or(argv.front());
  }
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  flush_standard_output();
  unblock_interrupts();
  execv(file.c_str(), pointers.data());
  return errno;
}

bool colour_on(int fd) {
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && *no_colour != '\0') return false;
  const char* terminal = std::getenv("TERM");
  if (terminal != nullptr && std::string_view(terminal) == "dumb") return false;
  return isatty(fd) == 1;
}

std::string RunResult::describe() const {
  if (start_errno != 0) return fmt::format("could not be started: {}", std::strerror(start_errno));
  if (timed_out) return "timed out";
  if (out_truncated || err_truncated) return "stopped: it wrote more than the limit";
  if (exited) return fmt::format("exit status {}", status);
  return fmt::format("killed by signal {} ({})", signal,
                     sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
}

RunResult run(std::span<const std::string> argv, const RunOptions& options) {
  RunResult result;
  if (argv.empty()) {
    result.start_errno = EINVAL;
    return result;
  }
  std::optional<fs::path> program = options.executable ? options.executable : find_on_path(argv[0]);
  if (!program) {
    result.start_errno = ENOENT;
    return result;
  }
  // Everything the child needs is made before fork, which leaves it only
  // async-signal-safe calls. argv[0] stays as given; the file run is the
  // one found.
  std::vector<std::string> arguments(argv.begin(), argv.end());
  RunOptions settings = options;
  if (runs_through_emulator(*program)) {
    // A library to preload is the program's, not the emulator's own.
    std::vector<std::string> program_only;
    std::erase_if(settings.environment_additions, [&](const std::string& entry) {
      if (!entry.starts_with(preload_prefix)) return false;
      program_only.push_back(entry);
      return true;
    });
    if (!program_only.empty()) settings.environment_removals.emplace_back("LD_PRELOAD");
    arguments = through_emulator(*program, argv, program_only);
    program = find_on_path(arguments.front());
    if (!program) {
      result.start_errno = ENOENT;
      return result;
    }
  }
  const std::string program_text = program->string();
  std::vector<char*> argv_pointers;
  for (std::string& argument : arguments) argv_pointers.push_back(argument.data());
  argv_pointers.push_back(nullptr);
  std::vector<std::string> environment = child_environment(settings);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::array<int, 2> input{-1, -1};
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  // The child writes exec's errno here; exec closes it on success.
  std::array<int, 2> exec_error{-1, -1};
  auto close_pipes = [&] {
    for (int fd :
         {input[0], input[1], out[0], out[1], err[0], err[1], exec_error[0], exec_error[1]})
      if (fd >= 0) close(fd);
  };
  if (pipe2(exec_error.data(), O_CLOEXEC) != 0 ||
      (options.capture &&
       (pipe2(input.data(), O_CLOEXEC) != 0 || pipe2(out.data(), O_CLOEXEC) != 0 ||
        pipe2(err.data(), O_CLOEXEC) != 0))) {
    result.start_errno = errno;
    close_pipes();
    return result;
  }
  // A start and its registration happen as one step for the watcher, and
  // the child runs with the signals as they were before we blocked them.
  // A child that shares our terminal runs in the foreground in our place,
  // as a shell runs a job, so it can read the terminal and Ctrl-C reaches it.
  const int terminal =
      !options.capture && isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp()
          ? STDIN_FILENO
          : -1;
  Cleanup& state = cleanup();
  std::unique_lock guard(state.lock);
  wait_out_interruption(guard);
  sigset_t all;
  sigset_t old_mask;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old_mask);
  sigset_t child_mask = old_mask;
  for (int signal_number : interrupt_signals) sigdelset(&child_mask, signal_number);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // What we start directly does not outlive us, even when we are killed
    // outright and cannot clean up: a runaway build would spin on for good.
    // (Its own children, a compiler's passes or what a variant forks, are
    // ended by the cleanup of an interrupt, not by a SIGKILL of ours.)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    if (terminal >= 0) tcsetpgrp(terminal, getpid());
    if (options.capture) {
      dup2(input[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
    }
    for (int fd : options.inherited_fds) {
      const int flags = fcntl(fd, F_GETFD);
      if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    if (options.working_dir && chdir(options.working_dir->c_str()) != 0) _exit(127);
    std::signal(SIGPIPE, SIG_DFL);
    for (int signal_number : interrupt_signals) std::signal(signal_number, SIG_DFL);
    sigprocmask(SIG_SETMASK, &child_mask, nullptr);
    execve(program_text.c_str(), argv_pointers.data(), envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = write(exec_error[1], &error, sizeof error);
    _exit(error == ENOENT ? 127 : 126);
  }
  if (child > 0) {
    // Also here, so that no kill finds the group unmade.
    setpgid(child, child);
    if (terminal >= 0) tcsetpgrp(terminal, child);
    state.groups.push_back(child);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  guard.unlock();
  if (child < 0) {
    result.start_errno = errno;
    close_pipes();
    return result;
  }
  close(exec_error[1]);
  exec_error[1] = -1;
  int exec_errno = 0;
  ssize_t got = 0;
  while ((got = read(exec_error[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  close(exec_error[0]);
  if (got == static_cast<ssize_t>(sizeof exec_errno)) result.start_errno = exec_errno;

  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + options.time_limit;
  int wait_status = 0;
  if (options.capture) {
    close(input[0]);
    close(out[1]);
    close(err[1]);
    pump(options, deadline, input[1], out[0], err[0], result);
    bool stop = result.timed_out || result.out_truncated || result.err_truncated;
    if (!stop && !options.timed) {
      wait_for(child, wait_status);
    } else if (!stop && !wait_until(child, wait_status, deadline)) {
      // It closed its output but runs on past the limit.
      result.timed_out = stop = true;
    }
    if (stop) terminate(child, -child, wait_status);
    // Whatever it left behind in its group goes with it.
    kill(-child, SIGKILL);
  } else {
    wait_for(child, wait_status);
    // The terminal back to our group; we are in the background until then,
    // and all signals are blocked here, SIGTTOU among them.
    if (terminal >= 0) {
      sigset_t all_signals;
      sigset_t before;
      sigfillset(&all_signals);
      pthread_sigmask(SIG_BLOCK, &all_signals, &before);
      tcsetpgrp(terminal, getpgrp());
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
  }
  guard.lock();
  erase_one(state.groups, child);
  wait_out_interruption(guard);
  guard.unlock();
  if (WIFEXITED(wait_status)) {
    result.exited = true;
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  return result;
}

namespace {

volatile std::sig_atomic_t reader_gone = 0;

void note_reader_gone(int /*signal_number*/) { reader_gone = 1; }

}  // namespace

bool output_closed() { return reader_gone != 0; }

int flush_standard_output() {
  static int first_error = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && first_error == 0)
    first_error = errno != 0 ? errno : EIO;
  return first_error;
}

void end_if_interrupted() {
  std::unique_lock guard(cleanup().lock);
  wait_out_interruption(guard);
}

void install_interrupt_cleanup() {
  // Caught, not ignored, so that a program this command replaces itself
  // with starts with SIGPIPE's default action again.
  std::signal(SIGPIPE, note_reader_gone);
  const sigset_t signals = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(interrupt_watcher, signals).detach();
}

void unblock_interrupts() {
  const sigset_t signals = interrupt_set();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

fs::path temp_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
}

PrivateFolder make_private_folder(std::string_view prefix) {
  std::string pattern = (temp_root() / fmt::format("{}.XXXXXX", prefix)).string();
  PrivateFolder folder;
  if (mkdtemp(pattern.data()) == nullptr) folder.error = errno;
  folder.path = pattern;
  return folder;
}

TempDir::TempDir(std::string_view prefix) {
  Cleanup& state = cleanup();
  std::lock_guard guard(state.lock);
  const PrivateFolder folder = make_private_folder(prefix);
  if (folder.error != 0)
    throw fs::filesystem_error("cannot make a temporary folder", folder.path,
                               std::error_code(folder.error, std::generic_category()));
  path_ = folder.path;
  state.folders.push_back(path_);
}

TempDir::~TempDir() {
  Cleanup& state = cleanup();
  std::lock_guard guard(state.lock);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  erase_one(state.folders, path_);
}

}  // namespace kit
