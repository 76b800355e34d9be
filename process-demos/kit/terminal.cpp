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

// Set in a signal handler and read outside it, hence volatile sig_atomic_t; it is never cleared,
// so one lost reader counts for the rest of the run.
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
  // The flush comes first, so that ferror also covers text still in the buffer. The stream's error
  // flag stays set, so first_error is filled once and later calls return the same errno.
  if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && first_error == 0)
    first_error = errno != 0 ? errno : EIO;
  return first_error;
}

void catch_closed_reader() {
  struct sigaction action {};
  action.sa_handler = note_reader_gone;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

bool output_closed() { return reader_gone != 0; }

}  // namespace kit
