// SPDX-License-Identifier: BSD-2-Clause
#include "kit/interrupts.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/terminal.h"

namespace kit {

namespace fs = std::filesystem;

// What an interruption must undo: the children running now, each the
// leader of a process group, and the temporary folders.
struct CleanupLock::Registry {
  std::mutex lock;
  std::vector<pid_t> groups;
  std::vector<fs::path> folders;
  bool interrupted = false;

  static Registry& the_one() {
    static Registry state;
    return state;
  }
};

namespace {

// How often the cleanup looks whether the groups it asked to end are gone.
constexpr auto group_poll_interval = std::chrono::milliseconds(10);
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

// Asks every group to end, so that a kit command run as a child can clean
// up, and kills what is left after the grace period. The threads that reap
// them hold no lock while they wait.
void end_groups(const std::vector<pid_t>& groups) {
  for (pid_t group : groups) kill(-group, SIGTERM);
  const auto give_up = std::chrono::steady_clock::now() + termination_grace;
  auto any_left = [&] {
    return std::any_of(groups.begin(), groups.end(),
                       [](pid_t group) { return kill(-group, 0) == 0; });
  };
  while (any_left() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(group_poll_interval);
  for (pid_t group : groups) kill(-group, SIGKILL);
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
  end_groups(state.groups);
  std::error_code ignored;
  for (const fs::path& folder : state.folders) fs::remove_all(folder, ignored);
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

void end_if_interrupted() { const CleanupLock waits_out_an_interruption; }

void install_interrupt_cleanup() {
  catch_closed_reader();
  const sigset_t signals = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(interrupt_watcher, signals).detach();
}

void unblock_interrupts() {
  const sigset_t signals = interrupt_set();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace kit
