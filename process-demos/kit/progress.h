// SPDX-License-Identifier: BSD-2-Clause
// How far a long run is, on standard error when it is a terminal: one line
// written over itself and wiped at the end, so that nothing of it reaches
// a pipe, a file or the output it precedes.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace kit {

class Progress {
 public:
  // Says nothing until the run has taken quiet, so that a quick run stays
  // silent.
  explicit Progress(std::chrono::milliseconds quiet = {});
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();
  // Shows text in place of what was shown; from any thread.
  void show(const std::string& text);
  // Wipes the line, before the output it was standing in for.
  void clear();

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds quiet_;
  bool terminal_;
  bool shown_ = false;
  std::mutex mutex_;
};

}  // namespace kit
