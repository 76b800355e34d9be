// SPDX-License-Identifier: BSD-2-Clause
#include "kit/progress.h"

#include <unistd.h>

#include <cstdio>

namespace kit {
namespace {

// Back to the start of the line, and the line erased.
constexpr char wipe[] = "\r\x1b[K";

}  // namespace

Progress::Progress(std::chrono::milliseconds quiet)
    : start_(std::chrono::steady_clock::now()),
      quiet_(quiet),
      terminal_(isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() { clear(); }

void Progress::show(const std::string& text) {
  if (!terminal_ || std::chrono::steady_clock::now() - start_ < quiet_) return;
  const std::scoped_lock lock(mutex_);
  // Unbuffered: each write goes out whole, and a failed one changes nothing.
  (void)std::fputs((wipe + text).c_str(), stderr);
  shown_ = true;
}

void Progress::clear() {
  const std::scoped_lock lock(mutex_);
  if (shown_) (void)std::fputs(wipe, stderr);
  shown_ = false;
}

}  // namespace kit
