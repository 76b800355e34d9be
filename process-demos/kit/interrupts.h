// SPDX-License-Identifier: BSD-2-Clause
// What the command undoes when it is interrupted (SIGINT, SIGTERM,
// SIGHUP): the process groups of the children it runs are ended and its
// temporary folders removed, then the signal ends the command as it would
// have. One thread waits for the signals, which every other one blocks.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kit {

// The signals that interrupt the command.
inline constexpr std::array interrupt_signals{SIGINT, SIGTERM, SIGHUP};
// How long a child asked to end may take to clean up before it is killed:
// 2 s, or what the kit command that runs this one gave it, which is less
// than its own, so that this one has ended its children and removed its
// folders before the one above gives up on it.
std::chrono::milliseconds termination_grace();
// The setting ("NAME=MILLISECONDS") that gives a kit command run as our
// child its shorter grace.
std::string grace_setting_for_children();

// Starts the thread that waits for the interrupt signals and blocks them
// in this one (and so in every thread it starts later), and catches a
// reader that goes away (see catch_closed_reader). main calls it once.
void install_interrupt_cleanup();
// Called before the command exits: once it is interrupted, waits for the
// cleanup to end it by the signal, so that it never exits as if finished.
void end_if_interrupted();
// Gives this thread back the signals that install_interrupt_cleanup
// blocked, before it replaces itself with another program.
void unblock_interrupts();

// Holds the registry of what an interruption undoes: the process groups
// running (each named by its leader) and the temporary folders. What
// changes while it is held is one step for the cleanup, which takes the
// same lock before it kills and removes. Made once the command is
// interrupted, it never returns: the thread waits while the cleanup ends
// the command by the signal, so that no work goes on as if nothing
// happened.
class CleanupLock {
 public:
  CleanupLock();
  CleanupLock(const CleanupLock&) = delete;
  CleanupLock& operator=(const CleanupLock&) = delete;
  CleanupLock(CleanupLock&&) = delete;
  CleanupLock& operator=(CleanupLock&&) = delete;
  ~CleanupLock() = default;

  void add_group(pid_t leader);
  void remove_group(pid_t leader);
  void add_folder(const std::filesystem::path& folder);
  void remove_folder(const std::filesystem::path& folder);
  // The leaders of the groups running now.
  const std::vector<pid_t>& groups() const;

  // What it holds, known only to the cleanup itself.
  struct Registry;

 private:
  Registry& registry_;
  std::unique_lock<std::mutex> guard_;
};

}  // namespace kit
