// SPDX-License-Identifier: BSD-2-Clause
#include "run_program.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "builds/compilers.h"
#include "kit/elf_machine.h"
#include "kit/emulator.h"

extern char** environ;

namespace testing_support {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write");
    done += static_cast<size_t>(n);
  }
}

std::string read_from_start(int fd) {
  std::string bytes;
  char chunk[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("pread");
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(n));
    at += n;
  }
}

using Clock = std::chrono::steady_clock;

// Reads both pipes to their end together, so neither child stream can
// stall, and closes them. Gives up at the deadline or once the output
// passes its limit; returns false then.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err, Clock::time_point deadline,
           size_t limit, RunResult& result) {
  struct Stream {
    int fd;
    std::string* sink;
  } streams[] = {{out_fd, &out}, {err_fd, &err}};
  auto give_up = [&streams](bool& reason) {
    reason = true;
    for (Stream& s : streams)
      if (s.fd >= 0) close(s.fd);
    return false;
  };
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    for (const Stream& s : streams)
      if (s.fd >= 0) fds[count++] = {s.fd, POLLIN, 0};
    if (count == 0) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return give_up(result.timed_out);
    const int ready = poll(fds, count, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Stream& s = fds[i].fd == streams[0].fd ? streams[0] : streams[1];
      char chunk[65536];
      const ssize_t n = read(s.fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(s.fd);
        s.fd = -1;
      } else {
        s.sink->append(chunk, static_cast<size_t>(n));
        if (out.size() + err.size() > limit) return give_up(result.output_overflowed);
      }
    }
  }
}

// The kernel's count of the write calls this process made, with those of
// every child it has reaped; -1 when it does not say. A reaped child's
// count is added to its parent's, which any user may read, while a child's
// own count, once it is a zombie, is readable by root alone.
long write_calls_so_far() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long value = 0;
  while (io >> name >> value)
    if (name == "syscw:") return value;
  return -1;
}

// Waits for the child until the deadline; kills its whole process group
// if it is still running then.
int wait_for(pid_t pid, Clock::time_point deadline, RunResult& result) {
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped below, between two counts.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      fail("waitid " + std::to_string(pid));
    }
    if (info.si_pid == pid) break;
    if (Clock::now() >= deadline) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    usleep(1000);
  }
  // Nothing here writes between the two counts: the difference is the child's.
  const long before = write_calls_so_far();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) fail("waitpid " + std::to_string(pid));
  const long after = write_calls_so_far();
  if (!result.timed_out && before >= 0 && after >= before) result.write_calls = after - before;
  return status;
}

// A cross build's emulator (qemu-user), as its words: every program is
// started through it.
std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
#ifdef PROGRAM_EMULATOR
  const std::string joined = PROGRAM_EMULATOR;
  for (size_t start = 0; start <= joined.size();) {
    size_t end = joined.find('|', start);
    if (end == std::string::npos) end = joined.size();
    words.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
#endif
  return words;
}

// Whether a program is built for the target, as this test is, and so runs
// only through the emulator; the machine's own tools start directly.
bool built_for_target(const std::string& program) {
  static const unsigned target = elf::machine_of("/proc/self/exe");
  return elf::machine_of(program) == target;
}

// The descriptor the preloaded library is passed on, named to the loader as
// /proc/self/fd/N: the loader splits LD_PRELOAD at spaces and colons, so
// the library's own path, which may hold them, cannot be named there.
constexpr int preload_fd = 9;
// The peak resident set comes back on this one (peak_rss writes it there).
constexpr int report_fd_in_child = 3;
// The harness holds its own descriptors at or above this, clear of the
// standard three and of those it passes on, so wiring a child never
// overwrites one of them, whatever the test process was started with.
constexpr int first_private_fd = preload_fd + 1;

int kept_clear(int fd) {
  if (fd < 0 || fd >= first_private_fd) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, first_private_fd);
  if (moved < 0) fail("fcntl F_DUPFD_CLOEXEC " + std::to_string(fd));
  close(fd);
  return moved;
}

int memory_file(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) fail(std::string("memfd_create ") + name);
  return kept_clear(fd);
}

void make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) < 0) fail("pipe2");
  ends[0] = kept_clear(ends[0]);
  ends[1] = kept_clear(ends[1]);
}

// A new pseudo-terminal in raw mode: the side the test reads, and the
// side the child writes to. A controlling terminal keeps its line modes
// (echo, line editing, signal keys) on, as a shell's terminal has them,
// so that a change to them shows; its output is raw still.
void make_terminal(int& reading, int& writing, bool controlling) {
  reading = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (reading < 0) fail("posix_openpt");
  reading = kept_clear(reading);
  char name[128];
  if (grantpt(reading) != 0 || unlockpt(reading) != 0 || ptsname_r(reading, name, sizeof name) != 0)
    fail("grantpt/unlockpt/ptsname_r");
  writing = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (writing < 0) fail(std::string("open ") + name);
  writing = kept_clear(writing);
  termios mode{};
  if (tcgetattr(writing, &mode) != 0) fail(std::string("tcgetattr ") + name);
  cfmakeraw(&mode);
  if (controlling) mode.c_lflag |= ECHO | ICANON | ISIG;
  if (tcsetattr(writing, TCSANOW, &mode) != 0) fail(std::string("tcsetattr ") + name);
}

// What the child is handed: descriptors of the test process, each to be
// placed at its number in the child, or -1.
struct Wiring {
  int stdin_fd = -1;
  int out_read = -1, out_write = -1;
  int err_read = -1, err_write = -1;
  int report_fd = -1;   // passed on as report_fd_in_child
  int library_fd = -1;  // passed on as preload_fd
};

// In the child, after fork: only async-signal-safe calls. Every source
// descriptor is at or above first_private_fd, so no dup2 here overwrites
// one that is still to be placed.
void wire_child(const Wiring& w, const Invocation& invocation, long open_max) {
  // Its own process group lets a timeout end everything it started.
  if (invocation.controlling_terminal) {
    setsid();
  } else {
    setpgid(0, 0);
  }
  if (w.stdin_fd >= 0)
    dup2(w.stdin_fd, 0);
  else
    close(0);
  if (w.out_write >= 0) {
    dup2(w.out_write, 1);
    if (invocation.controlling_terminal) ioctl(1, TIOCSCTTY, 0);
    // A file grows no further than the limit on captured output.
    if (invocation.stdout_to == StdoutTo::regular_file) {
      const rlimit most = {invocation.output_limit, invocation.output_limit};
      setrlimit(RLIMIT_FSIZE, &most);
    }
  } else {
    close(1);
  }
  dup2(w.err_write, 2);
  if (invocation.file_size_limit) {
    const rlimit most = {*invocation.file_size_limit, *invocation.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &most);
  }
  if (w.report_fd >= 0) dup2(w.report_fd, report_fd_in_child);
  if (w.library_fd >= 0) dup2(w.library_fd, preload_fd);
  // Nothing else reaches the child: not the harness's descriptors, nor any
  // the test process was started with.
  auto close_from_to = [open_max](int first, int last) {
    if (first > last) return;
    if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
    for (long fd = first; fd <= last && fd < open_max; ++fd) close(static_cast<int>(fd));
  };
  const int top = open_max > 0 ? static_cast<int>(open_max - 1) : 1 << 20;
  if (w.report_fd < 0) close_from_to(report_fd_in_child, report_fd_in_child);
  close_from_to(report_fd_in_child + 1, preload_fd - 1);
  if (w.library_fd < 0) close_from_to(preload_fd, preload_fd);
  close_from_to(first_private_fd, top);
}

// Starts a child wired as the invocation asks, lets it become what it is
// to be (a program, or a function's run), and collects what it leaves.
RunResult run_child(const Invocation& invocation, Wiring wiring,
                    const std::function<void()>& become) {
  if (invocation.stdin_bytes) {
    wiring.stdin_fd = memory_file("stdin");
    write_all(wiring.stdin_fd, *invocation.stdin_bytes);
    if (lseek(wiring.stdin_fd, 0, SEEK_SET) < 0) fail("lseek");
  }
  int out_file = -1;
  switch (invocation.stdout_to) {
    case StdoutTo::pipe: {
      int ends[2];
      make_pipe(ends);
      wiring.out_read = ends[0];
      wiring.out_write = ends[1];
      break;
    }
    case StdoutTo::terminal:
      make_terminal(wiring.out_read, wiring.out_write, invocation.controlling_terminal);
      break;
    case StdoutTo::regular_file:
      out_file = wiring.out_write = memory_file("stdout");
      break;
    case StdoutTo::dev_full:
      out_file = wiring.out_write = kept_clear(open("/dev/full", O_WRONLY | O_CLOEXEC));
      if (out_file < 0) fail("open /dev/full");
      break;
    case StdoutTo::closed:
      break;
  }
  {
    int ends[2];
    make_pipe(ends);
    wiring.err_read = ends[0];
    wiring.err_write = ends[1];
  }
  const long open_max = sysconf(_SC_OPEN_MAX);
  // The master side, which tells the terminal side's modes, kept past the
  // drain that closes the one it reads.
  int modes_fd = -1;
  termios modes_before{};
  if (invocation.controlling_terminal) {
    modes_fd = fcntl(wiring.out_read, F_DUPFD_CLOEXEC, first_private_fd);
    if (modes_fd < 0 || tcgetattr(modes_fd, &modes_before) != 0)
      fail("tcgetattr of the controlling terminal");
  }

  // Output still buffered in the test process would be written again by
  // a child that exits through exit().
  std::fflush(nullptr);
  const auto deadline = Clock::now() + std::chrono::seconds(invocation.timeout_seconds);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    wire_child(wiring, invocation, open_max);
    become();
    _exit(127);
  }

  for (const int fd : {wiring.stdin_fd, wiring.library_fd, wiring.err_write})
    if (fd >= 0) close(fd);
  if (wiring.out_write >= 0 && wiring.out_write != out_file) close(wiring.out_write);

  RunResult result;
  if (!drain(wiring.out_read, wiring.err_read, result.out, result.err, deadline,
             invocation.output_limit, result))
    kill(-pid, SIGKILL);

  const int status = wait_for(pid, deadline, result);
  if (modes_fd >= 0) {
    termios modes_after{};
    if (tcgetattr(modes_fd, &modes_after) != 0) fail("tcgetattr of the controlling terminal");
    close(modes_fd);
    result.terminal_modes_changed =
        modes_after.c_iflag != modes_before.c_iflag ||
        modes_after.c_oflag != modes_before.c_oflag ||
        modes_after.c_lflag != modes_before.c_lflag ||
        std::memcmp(modes_after.c_cc, modes_before.c_cc, sizeof modes_before.c_cc) != 0;
  }
  if (wiring.report_fd >= 0) {
    result.max_rss_kib = std::atol(read_from_start(wiring.report_fd).c_str());
    close(wiring.report_fd);
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    // The file limit was reached: the kernel ends a writer past it so.
    if (result.signal == SIGXFSZ && invocation.stdout_to == StdoutTo::regular_file)
      result.output_overflowed = true;
  }
  if (invocation.stdout_to == StdoutTo::regular_file) result.out = read_from_start(out_file);
  if (out_file >= 0) close(out_file);
  return result;
}

}  // namespace

RunResult run_program(const std::string& path, const Invocation& invocation) {
  std::vector<std::string> words;
  Wiring wiring;
  if (invocation.measure_memory) {
    words = {PEAK_RSS_PATH, path};
    if (!invocation.argv.empty())
      words.insert(words.end(), invocation.argv.begin() + 1, invocation.argv.end());
    wiring.report_fd = memory_file("peak");
  } else {
    words = invocation.argv;
  }
  std::string program = invocation.measure_memory ? PEAK_RSS_PATH : path;

  std::string preload_setting;
  if (!invocation.preload.empty()) {
    wiring.library_fd = kept_clear(open(invocation.preload.c_str(), O_RDONLY | O_CLOEXEC));
    if (wiring.library_fd < 0) fail("open " + invocation.preload);
    preload_setting = "LD_PRELOAD=/proc/self/fd/" + std::to_string(preload_fd);
  }

  // Through the emulator, the program gets its own argv[0] (-0), and the
  // preloaded library is set for it alone (-E), not for the emulator.
  // The rewrite is process-demos' own, so both start a program alike.
  const std::vector<std::string> emulator = emulator_words();
  if (!emulator.empty() && built_for_target(program)) {
    std::vector<std::string> program_settings;
    if (!preload_setting.empty()) program_settings.push_back(preload_setting);
    preload_setting.clear();
    words = kit::through_emulator(
        emulator, {.program = program, .argv = words, .settings = program_settings});
    program = emulator.front();
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // A setting in extra_env replaces the test's own of that name: the C
  // library's getenv finds the first of two. In a cross build the
  // emulator is named to every program, so that process-demos, run
  // through it, starts the target's programs through it too; a test may
  // name another.
  std::vector<std::string> settings = invocation.extra_env;
  if (!emulator.empty()) {
    std::string joined;
    for (const std::string& word : emulator) joined += (joined.empty() ? "" : " ") + word;
    const std::string emulator_setting = "PROCESS_DEMOS_EMULATOR=" + joined;
    const bool named = std::any_of(settings.begin(), settings.end(), [](const std::string& e) {
      return e.starts_with("PROCESS_DEMOS_EMULATOR=");
    });
    if (!named) settings.push_back(emulator_setting);
  }
  const auto overridden = [&](const char* entry) {
    for (const std::string& e : settings) {
      const size_t name_end = e.find('=');
      if (name_end != std::string::npos && std::strncmp(entry, e.c_str(), name_end + 1) == 0)
        return true;
    }
    return false;
  };
  // The kit's output is as wide as COLUMNS says: a test's own shell must
  // not decide it, so without a setting of the test's the width is 80.
  const auto inherited_width = [](const char* entry) {
    return std::strncmp(entry, "COLUMNS=", std::strlen("COLUMNS=")) == 0;
  };
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e)
    if (!overridden(*e) && !inherited_width(*e)) envp.push_back(*e);
  for (const std::string& e : settings) envp.push_back(const_cast<char*>(e.c_str()));
  if (!preload_setting.empty()) envp.push_back(preload_setting.data());
  envp.push_back(nullptr);

  // Made before the fork: the child may only write it out.
  const std::string exec_failure = "run_program: execve " + program + ": ";
  return run_child(invocation, wiring, [&] {
    execve(program.c_str(), argv.data(), envp.data());
    const char* reason = strerrordesc_np(errno);
    if (reason == nullptr) reason = "unknown error";
    (void)!write(2, exec_failure.data(), exec_failure.size());
    (void)!write(2, reason, std::strlen(reason));
    (void)!write(2, "\n", 1);
  });
}

RunResult run_function(const std::function<int()>& body, const Invocation& invocation) {
  return run_child(invocation, Wiring{}, [&body] { std::exit(body()); });
}

std::string program_under_test(const std::string& built_path) {
  const char* from_path = std::getenv("PROGRAMS_FROM_PATH");
  if (from_path == nullptr || *from_path == '\0') return built_path;
  const std::string name = std::filesystem::path(built_path).filename();
  const char* search = std::getenv("PATH");
  std::string dirs = search != nullptr ? search : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (start != end && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  throw std::runtime_error(name + " is not on PATH");
}

namespace {

// One line of a text, quoted, with its control bytes escaped and a long
// line cut short.
std::string shown(const std::string& line) {
  constexpr size_t most = 200;
  std::string text = "\"";
  for (size_t i = 0; i < line.size() && i < most; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text + (line.size() > most ? "\"..." : "\"");
}

}  // namespace

testing::AssertionResult same_text(const std::string& expected, const std::string& actual) {
  if (expected == actual) return testing::AssertionSuccess();
  size_t at = 0;
  size_t line = 1;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
    if (expected[at] == '\n') ++line;
    ++at;
  }
  const size_t start = expected.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
  auto line_at = [from](const std::string& text) {
    if (from >= text.size()) return std::string("(end of text)");
    const size_t end = text.find('\n', from);
    return shown(text.substr(from, end == std::string::npos ? std::string::npos : end - from + 1));
  };
  return testing::AssertionFailure()
         << "texts differ first at line " << line << " (byte " << at << "):\n  expected "
         << line_at(expected) << "\n  actual   " << line_at(actual) << "\n  expected "
         << expected.size() << " bytes, actual " << actual.size() << " bytes";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> fields_of(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = line.find(separator, start)) != std::string::npos; start = end + 1)
    fields.push_back(line.substr(start, end - start));
  fields.push_back(line.substr(start));
  return fields;
}

std::string readable_part(StdoutTo to, const std::string& output) {
  return to == StdoutTo::pipe || to == StdoutTo::regular_file || to == StdoutTo::terminal ? output
                                                                                          : "";
}

std::vector<std::string> needed_libraries(const std::string& elf_path) {
  return load_facts(elf_path).needed;
}

LoadFacts load_facts(const std::string& elf_path) {
  std::ifstream file(elf_path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, SELFMAG, ELFMAG) != 0 ||
      image[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error(elf_path + ": not a 64-bit ELF file");

  auto at = [&](Elf64_Off offset, size_t size) {
    if (offset > image.size() || size > image.size() - offset)
      throw std::runtime_error(elf_path + ": truncated ELF file");
    return image.data() + offset;
  };
  Elf64_Ehdr header;
  std::memcpy(&header, at(0, sizeof header), sizeof header);
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  for (size_t i = 0; i < segments.size(); ++i)
    std::memcpy(&segments[i], at(header.e_phoff + i * sizeof(Elf64_Phdr), sizeof(Elf64_Phdr)),
                sizeof(Elf64_Phdr));

  // DT_STRTAB holds an address; the loadable segment that maps it gives the file offset.
  auto file_offset = [&](Elf64_Addr address) -> Elf64_Off {
    for (const Elf64_Phdr& s : segments)
      if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
        return address - s.p_vaddr + s.p_offset;
    throw std::runtime_error(elf_path + ": address outside every segment");
  };

  LoadFacts facts;
  for (const Elf64_Phdr& s : segments) {
    if (s.p_type == PT_GNU_RELRO) facts.relro = true;
    if (s.p_type != PT_DYNAMIC) continue;
    std::vector<Elf64_Xword> name_offsets;
    Elf64_Addr strtab = 0;
    for (Elf64_Off off = s.p_offset; off + sizeof(Elf64_Dyn) <= s.p_offset + s.p_filesz;
         off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, at(off, sizeof entry), sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) name_offsets.push_back(entry.d_un.d_val);
      if (entry.d_tag == DT_STRTAB) strtab = entry.d_un.d_ptr;
      if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) facts.bind_now = true;
      if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0) facts.bind_now = true;
    }
    for (Elf64_Xword name : name_offsets)
      facts.needed.emplace_back(at(file_offset(strtab) + name, 1));
  }
  return facts;
}

std::string describe(const RunResult& result) {
  std::string text = result.exited ? "exit status " + std::to_string(result.exit_status)
                                   : "signal " + std::to_string(result.signal);
  if (result.timed_out) text += " (timed out, killed)";
  if (result.output_overflowed) text += " (output over its limit, killed)";
  constexpr size_t most = 4000;
  auto cut = [](const std::string& s) {
    return s.size() > most ? s.substr(0, most) + "... (" + std::to_string(s.size()) + " bytes)" : s;
  };
  return text + "; stdout: \"" + cut(result.out) + "\"; stderr: \"" + cut(result.err) + "\"";
}

testing::AssertionResult exited_zero(const RunResult& result) {
  if (result.exited && result.exit_status == 0 && !result.timed_out && !result.output_overflowed)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << describe(result);
}

testing::AssertionResult exited_zero_quietly(const RunResult& result) {
  if (exited_zero(result) && result.err.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << describe(result);
}

std::string path_of(const std::string& path_variable, const std::vector<std::string>& programs,
                    const std::string& into) {
  namespace fs = std::filesystem;
  // What g++ and clang++ start by name from PATH; the rest of a build
  // they find beside themselves.
  static const std::vector<std::string> toolchain = {"as", "ld"};
  std::vector<std::string> names = programs;
  if (std::any_of(programs.begin(), programs.end(), builds::is_compiler_name))
    names.insert(names.end(), toolchain.begin(), toolchain.end());
  fs::create_directories(into);
  for (const std::string& name : names) {
    std::error_code missing;
    if (fs::exists(fs::path(into) / name, missing)) continue;
    for (const std::string& folder : fields_of(path_variable, ':')) {
      const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
      if (access(candidate.c_str(), X_OK) != 0 || fs::is_directory(candidate, missing)) continue;
      fs::create_symlink(fs::absolute(candidate), fs::path(into) / name);
      break;
    }
  }
  return into;
}

std::string path_of(const std::vector<std::string>& programs, const std::string& into) {
  const char* path_variable = std::getenv("PATH");
  return path_of(path_variable != nullptr ? path_variable : "/bin:/usr/bin", programs, into);
}

const std::vector<std::string> shell_utilities = {
    "sh",    "bash", "cat",  "dirname", "basename", "sleep", "touch", "mv", "rm",  "mkdir",
    "chmod", "ls",   "grep", "sed",     "head",     "tail",  "tr",    "wc", "env", "printf",
    "echo",  "kill", "true", "false",   "test",     "cmp",   "id",    "ln", "cp",  "sort"};

namespace {

// A scratch folder for the whole test binary, removed at its exit by the
// process that made it alone: a child of run_function ends with exit too.
struct ProcessScratch {
  ScratchDir folder{"hermetic-path"};
  pid_t owner = getpid();
  ~ProcessScratch() {
    if (getpid() != owner) folder.release();
  }
};

}  // namespace

std::string hermetic_path(const std::vector<std::string>& compilers) {
  static ProcessScratch scratch;
  const ScratchDir& folders = scratch.folder;
  static std::map<std::vector<std::string>, std::string> made;
  static std::mutex guard;
  const std::lock_guard held(guard);
  if (const auto found = made.find(compilers); found != made.end()) return found->second;
  std::vector<std::string> programs = shell_utilities;
  programs.insert(programs.end(), compilers.begin(), compilers.end());
  const std::string folder = folders.path() + "/" + std::to_string(made.size());
  return made[compilers] = path_of(programs, folder);
}

ScratchDir::ScratchDir(const char* stem) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string name =
      std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/" + stem + "-XXXXXX";
  // mkdtemp fills the template in even when it fails.
  const std::string pattern = name;
  if (mkdtemp(name.data()) == nullptr) fail("mkdtemp " + pattern);
  path_ = name;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_support
