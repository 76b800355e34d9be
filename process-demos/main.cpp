// SPDX-License-Identifier: BSD-2-Clause
// process-demos: each lesson of the four programs, shown from real runs on
// this machine. The first word names the subcommand; without one, show.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builds.h"
#include "exec.h"
#include "fail.h"
#include "kit.h"
#include "quiz.h"
#include "show.h"
#include "trace.h"

namespace {

using Subcommand = int (*)(std::span<const std::string>);

struct Entry {
  std::string_view word;
  Subcommand run;
};

constexpr Entry subcommands[] = {
    {"builds", builds_command}, {"exec", exec_command}, {"fail", fail_command},
    {"quiz", quiz_command},     {"show", show_command}, {"trace", trace_command},
};

constexpr std::string_view usage_text =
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

int dispatch(const std::vector<std::string>& words) {
  const std::string_view word = words.empty() ? std::string_view("show") : words[0];
  const std::span<const std::string> rest =
      words.empty() ? std::span<const std::string>() : std::span(words).subspan(1);
  if (word == "--help" || word == "-h") {
    std::fputs(usage_text.data(), stdout);
    return 0;
  }
  if (word == "--version") {
    std::puts("process-demos " KIT_VERSION);
    return 0;
  }
  for (const Entry& entry : subcommands)
    if (entry.word == word) return entry.run(rest);
  fmt::print(stderr, "process-demos: unknown subcommand: {}\n{}", kit::escaped(word), usage_text);
  return kit::usage_status;
}

// A standard descriptor that the caller closed is held by /dev/null, opened
// for reading only: writes to it still fail as on a closed one, but no pipe
// the command makes can land on its number, where a child's wiring would
// then cross the pipe's ends.
void hold_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    // The lowest free number is fd itself, as the lower ones are open.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDONLY) < 0) return;
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_descriptors();
  // Every message and every number the same whatever the caller's locale.
  std::setlocale(LC_ALL, "C");
  kit::install_interrupt_cleanup();
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const int status = dispatch(words);
    kit::end_if_interrupted();
    const int output_error = kit::flush_standard_output();
    if (kit::output_closed()) {
      // Every folder is gone by now: end as a command whose reader left.
      std::signal(SIGPIPE, SIG_DFL);
      std::raise(SIGPIPE);
    }
    if (output_error != 0) {
      fmt::print(stderr, "process-demos: standard output: {}\n", std::strerror(output_error));
      return 1;
    }
    return status;
  } catch (const std::exception& error) {
    fmt::print(stderr, "process-demos: {}\n", error.what());
    return 1;
  }
}
