// SPDX-License-Identifier: BSD-2-Clause
// Blocks and ignores SIGTRAP, the signal of the tracer's breakpoints and
// watchpoints, sends itself one, and writes autoval between setjmp and
// longjmp.
#include <signal.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>

namespace {
std::jmp_buf jump_buffer;
}

int main() {
  sigset_t trap;
  sigemptyset(&trap);
  sigaddset(&trap, SIGTRAP);
  sigprocmask(SIG_BLOCK, &trap, nullptr);
  std::signal(SIGTRAP, SIG_IGN);
  std::raise(SIGTRAP);
  int autoval = 1;
  int untouched = 1;
  if (setjmp(jump_buffer) == 0) {
    autoval = 2;
    std::longjmp(jump_buffer, 1);
  }
  std::printf("%d %d\n", autoval, untouched);
}
