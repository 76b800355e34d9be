// SPDX-License-Identifier: BSD-2-Clause
#include "kit/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kit {
namespace {

volatile std::sig_atomic_t reader_gone = 0;

void note_reader_gone(int /*signal_number*/) { reader_gone = 1; }

}  // namespace

bool colour_on(int fd) {
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && *no_colour != '\0') return false;
  const char* terminal = std::getenv("TERM");
  if (terminal != nullptr && std::string_view(terminal) == "dumb") return false;
  return isatty(fd) == 1;
}

int flush_standard_output() {
  static int first_error = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && first_error == 0)
    first_error = errno != 0 ? errno : EIO;
  return first_error;
}

void catch_closed_reader() { std::signal(SIGPIPE, note_reader_gone); }

bool output_closed() { return reader_gone != 0; }

}  // namespace kit
