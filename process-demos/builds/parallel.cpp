// SPDX-License-Identifier: BSD-2-Clause
#include "builds/parallel.h"

#include <fmt/format.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/emulator.h"
#include "kit/error.h"
#include "kit/paths.h"

namespace builds {
namespace {

std::size_t usable_cores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cpus)));
}

}  // namespace

void in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  // Under qemu-user a fork from one thread while another runs can leave the
  // child hung inside the emulator before it execs: one at a time there.
  if (kit::runs_through_emulator(kit::self_path())) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  // What the first work to fail threw, thrown again here once every thread
  // has stopped: one escaping a thread would end the command at once, with
  // its children running and its folders left. No work starts after it.
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto work_on = [&] {
    for (std::size_t i; (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        const std::scoped_lock lock(failure_lock);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  const std::size_t wanted = std::min(usable_cores(), count);
  std::vector<std::thread> workers;
  try {
    while (workers.size() < wanted) workers.emplace_back(work_on);
  } catch (const std::system_error& error) {
    // A process limit (RLIMIT_NPROC) met: on with the threads there are,
    // and this one.
    kit::report(fmt::format("only {} of {} threads could start ({}): {} at a time", workers.size(),
                            wanted, error.code().message(), workers.size() + 1));
    work_on();
  }
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace builds
