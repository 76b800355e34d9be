#include "run_program.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

int memory_file(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create");
  return fd;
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

// Reads both pipes to their end together, so neither child stream can stall.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  struct Stream {
    int fd;
    std::string* sink;
  } streams[] = {{out_fd, &out}, {err_fd, &err}};
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    for (const Stream& s : streams)
      if (s.fd >= 0) fds[count++] = {s.fd, POLLIN, 0};
    if (count == 0) return;
    if (poll(fds, count, -1) < 0) {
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
      }
    }
  }
}

}  // namespace

RunResult run_program(const std::string& path, const Invocation& invocation) {
  std::vector<char*> argv;
  int report_fd = -1;
  if (invocation.measure_memory) {
    argv = {const_cast<char*>(PEAK_RSS_PATH), const_cast<char*>(path.c_str())};
    for (size_t i = 1; i < invocation.argv.size(); ++i)
      argv.push_back(const_cast<char*>(invocation.argv[i].c_str()));
    report_fd = memory_file("peak");
  } else {
    for (const std::string& a : invocation.argv) argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  const std::string program = invocation.measure_memory ? PEAK_RSS_PATH : path;

  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const std::string& e : invocation.extra_env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int stdin_fd = -1;
  if (invocation.stdin_bytes) {
    stdin_fd = memory_file("stdin");
    write_all(stdin_fd, *invocation.stdin_bytes);
    if (lseek(stdin_fd, 0, SEEK_SET) < 0) fail("lseek");
  }

  int out_pipe[2] = {-1, -1};
  int out_file = -1;
  switch (invocation.stdout_to) {
    case StdoutTo::pipe:
      if (pipe2(out_pipe, O_CLOEXEC) < 0) fail("pipe2");
      break;
    case StdoutTo::regular_file:
      out_file = memory_file("stdout");
      break;
    case StdoutTo::dev_full:
      out_file = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (out_file < 0) fail("open /dev/full");
      break;
    case StdoutTo::closed:
      break;
  }
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) < 0) fail("pipe2");

  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // In the child only async-signal-safe calls until execve.
    if (stdin_fd >= 0)
      dup2(stdin_fd, 0);
    else
      close(0);
    if (out_pipe[1] >= 0)
      dup2(out_pipe[1], 1);
    else if (out_file >= 0)
      dup2(out_file, 1);
    else
      close(1);
    dup2(err_pipe[1], 2);
    if (report_fd >= 0) dup2(report_fd, 3);
    execve(program.c_str(), argv.data(), envp.data());
    static const char message[] = "run_program: execve failed\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(127);
  }

  if (stdin_fd >= 0) close(stdin_fd);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult result;
  drain(out_pipe[0], err_pipe[0], result.out, result.err);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) fail("waitpid");
  if (report_fd >= 0) {
    result.max_rss_kib = std::atol(read_from_start(report_fd).c_str());
    close(report_fd);
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (invocation.stdout_to == StdoutTo::regular_file) result.out = read_from_start(out_file);
  if (out_file >= 0) close(out_file);
  return result;
}

std::string readable_part(StdoutTo to, const std::string& output) {
  return to == StdoutTo::pipe || to == StdoutTo::regular_file ? output : "";
}

std::vector<std::string> needed_libraries(const std::string& elf_path) {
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

  std::vector<std::string> needed;
  for (const Elf64_Phdr& s : segments) {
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
    }
    for (Elf64_Xword name : name_offsets) needed.emplace_back(at(file_offset(strtab) + name, 1));
  }
  return needed;
}

std::string describe(const RunResult& result) {
  std::string text = result.exited ? "exit status " + std::to_string(result.exit_status)
                                   : "signal " + std::to_string(result.signal);
  return text + "; stdout: \"" + result.out + "\"; stderr: \"" + result.err + "\"";
}

testing::AssertionResult exited_zero(const RunResult& result) {
  if (result.exited && result.exit_status == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << describe(result);
}

testing::AssertionResult exited_zero_quietly(const RunResult& result) {
  if (result.exited && result.exit_status == 0 && result.err.empty())
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << describe(result);
}

ScratchDir::ScratchDir(const char* stem) {
  std::string name = std::string("/tmp/") + stem + "-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) fail("mkdtemp");
  path_ = name;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_support
