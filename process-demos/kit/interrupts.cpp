// SPDX-License-Identifier: BSD-2-Clause
#include "kit/interrupts.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/error.h"
#include "kit/process_table.h"
#include "kit/terminal.h"
#include "kit/time_bounds.h"

namespace kit {

namespace fs = std::filesystem;

// What an interruption must undo: the children running now, each the
// leader of a process group, and the temporary folders.
struct CleanupLock::Registry {
  std::mutex lock;
  std::vector<pid_t> groups;
  std::vector<fs::path> folders;
  bool interrupted = false;

  // Never destroyed: a folder kept in a static of its own is removed at
  // exit, after statics made before it are gone, and must still find it.
  static Registry& the_one() {
    static Registry* const state = new Registry;
    return *state;
  }
};

namespace {

// The status the command ends with should raising the signal not end it.
constexpr int signal_status_base = 128;

template <typename T>
void erase_one(std::vector<T>& items, const T& item) {
  auto at = std::find(items.begin(), items.end(), item);
  if (at != items.end()) items.erase(at);
}

void set_default_action(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

sigset_t interrupt_set() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : interrupt_signals) sigaddset(&signals, signal_number);
  return signals;
}

// What each level of kit commands keeps back of its grace for itself: its
// own cleanup after its children's grace has passed.
constexpr std::chrono::milliseconds grace_kept_back{400};

void remove_folders(const std::vector<fs::path>& folders) {
  std::error_code ignored;
  for (const fs::path& folder : folders) fs::remove_all(folder, ignored);
}

// Asks every group to end, so that a kit command run as a child can clean
// up, and removes our folders meanwhile (a child asked to end writes there
// no more), then kills what is left after the grace period, with what our
// children left running, and removes the folders again, should anything
// have written there since. The threads that reap the children hold no
// lock while they wait.
void end_everything(const CleanupLock::Registry& state) {
  for (pid_t group : state.groups) kill(-group, SIGTERM);
  remove_folders(state.folders);
  wait_for_groups_to_end(state.groups, std::chrono::steady_clock::now() + termination_grace());
  for (pid_t group : state.groups) kill(-group, SIGKILL);
  end_children_left({}, state.groups, 0);
  remove_folders(state.folders);
}

// Waits for the interrupt signals, which every other thread has blocked;
// kills what runs, removes the folders, then dies of the same signal.
void interrupt_watcher(sigset_t signals) {
  int signal_number = 0;
  while (sigwait(&signals, &signal_number) != 0) {
  }
  CleanupLock::Registry& state = CleanupLock::Registry::the_one();
  const std::lock_guard guard(state.lock);
  state.interrupted = true;
  end_everything(state);
  restore_terminal_modes();
  // Still holding the lock, which every thread that saw its child end
  // waits for: none of them may go on to finish as if nothing happened.
  set_default_action(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  // The signal ends the command here; the _exit is for a raise that fails.
  (void)raise(signal_number);
  // cppcheck-suppress unreachableCode ; raise returns when it fails
  _exit(signal_status_base + signal_number);
}

}  // namespace

CleanupLock::CleanupLock() : registry_(Registry::the_one()), guard_(registry_.lock) {
  if (!registry_.interrupted) return;
  guard_.unlock();
  for (;;) pause();
}

void CleanupLock::add_group(pid_t leader) { registry_.groups.push_back(leader); }
void CleanupLock::remove_group(pid_t leader) { erase_one(registry_.groups, leader); }
void CleanupLock::add_folder(const fs::path& folder) { registry_.folders.push_back(folder); }
void CleanupLock::remove_folder(const fs::path& folder) { erase_one(registry_.folders, folder); }

const std::vector<pid_t>& CleanupLock::groups() const { return registry_.groups; }

std::chrono::milliseconds termination_grace() {
  static const std::chrono::milliseconds grace = bound_of(grace_bound);
  return grace;
}

std::string grace_setting_for_children() {
  const auto theirs = std::max(grace_bound.shortest, termination_grace() - grace_kept_back);
  return std::string(grace_bound.mark) + "=" + std::to_string(theirs.count());
}

void end_if_interrupted() { const CleanupLock waits_out_an_interruption; }

void install_interrupt_cleanup() {
  catch_closed_reader();
  const sigset_t signals = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread(interrupt_watcher, signals).detach();
  } catch (const std::system_error& error) {
    // A process limit met: the signals end the command as they would any
    // program, and what a child was still doing stays.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    report(std::string("cannot watch for interrupts (") + error.code().message() +
           "): one would leave temporary folders behind");
  }
}

void unblock_interrupts() {
  const sigset_t signals = interrupt_set();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace kit
