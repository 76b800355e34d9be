// SPDX-License-Identifier: BSD-2-Clause
#include "builds/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "kit/emulator.h"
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
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < std::min(usable_cores(), count); ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) work(i);
    });
  for (std::thread& worker : workers) worker.join();
}

}  // namespace builds
