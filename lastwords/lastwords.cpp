// SPDX-License-Identifier: BSD-2-Clause
// lastwords: when exit handlers run, and in which order.
//
// main registers my_exit2 once and my_exit1 twice, says it is done and
// calls exit. The C library then runs one handler call per registration,
// last registered first, before it flushes standard output.

#include <cstdio>
#include <cstdlib>

namespace {

void my_exit1() { std::puts("first exit handler"); }

void my_exit2() { std::puts("second exit handler"); }

}  // namespace

int main() {
  // A failed registration is only reported; the run goes on without it.
  if (std::atexit(my_exit2) != 0) std::printf("can't register my_exit2");
  if (std::atexit(my_exit1) != 0) std::printf("can't register my_exit1");
  if (std::atexit(my_exit1) != 0) std::printf("can't register my_exit1");

  std::puts("main is done");
  std::exit(0);
}
