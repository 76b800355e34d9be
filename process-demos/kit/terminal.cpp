// SPDX-License-Identifier: BSD-2-Clause
#include "kit/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace kit {
namespace {

// Signal handlers here leave a flag or nothing at all, and ordinary code asks about the outcome
// later: a write to a closed pipe fails, and output_closed reads the flag. Terminal modes go
// through one shared record, which keep_terminal_modes has to fill before restore_terminal_modes
// can compare or put back anything. The flush remembers its first error in a static, so later
// calls return it again.
volatile std::sig_atomic_t reader_gone = 0;

void note_reader_gone(int /*signal_number*/) { reader_gone = 1; }

void note_nothing(int /*signal_number*/) {}

// The controlling terminal as it was when the command started, or -1.
struct KeptModes {
  int fd = -1;
  termios modes{};
};

KeptModes& kept_modes() {
  static KeptModes kept;
  return kept;
}

// Compared field by field, as a comparison of raw memory would also read padding.
bool same_modes(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
         std::equal(std::begin(one.c_cc), std::end(one.c_cc), std::begin(other.c_cc));
}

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
  // An error flag set before this flush was met by an earlier write, whose
  // errno is long gone: only a flush that fails now tells its own reason.
  const bool failed_before = std::ferror(stdout) != 0;
  // Cleared so that a failure that sets no errno isn't given a stale one.
  errno = 0;
  const bool flush_failed = std::fflush(stdout) != 0;
  if (first_error == 0 && flush_failed)
    first_error = errno != 0 ? errno : write_error_of_unknown_cause;
  if (first_error == 0 && failed_before) first_error = write_error_of_unknown_cause;
  return first_error;
}

void catch_closed_reader() {
  struct sigaction action {};
  action.sa_handler = note_reader_gone;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

bool output_closed() { return reader_gone != 0; }

void keep_terminal_modes() {
  KeptModes& kept = kept_modes();
  // This reaches the terminal even when the standard streams are redirected. O_CLOEXEC keeps the
  // descriptor from a program that replaces this one, and O_NOCTTY keeps the open from acquiring a
  // controlling terminal.
  kept.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (kept.fd >= 0 && tcgetattr(kept.fd, &kept.modes) != 0) {
    close(kept.fd);
    kept.fd = -1;
  }
}

void restore_terminal_modes() {
  const KeptModes& kept = kept_modes();
  // Setting modes from a background process group would raise SIGTTOU, which stops the process by
  // default.
  if (kept.fd < 0 || tcgetpgrp(kept.fd) != getpgrp()) return;
  termios now{};
  if (tcgetattr(kept.fd, &now) != 0 || same_modes(now, kept.modes)) return;
  (void)tcsetattr(kept.fd, TCSADRAIN, &kept.modes);
}

void catch_file_size_limit() {
  struct sigaction action {};
  action.sa_handler = note_nothing;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace kit
