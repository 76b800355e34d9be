// SPDX-License-Identifier: BSD-2-Clause
// Forks between setjmp and longjmp: its child's writes are no thread's the
// traced run watches.
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

namespace {
std::jmp_buf jump_buffer;
}

int main() {
  int autoval = 1;
  if (setjmp(jump_buffer) == 0) {
    const pid_t child = fork();
    if (child == 0) {
      autoval = 2;
      _exit(0);
    }
    if (child > 0) waitpid(child, nullptr, 0);
    std::longjmp(jump_buffer, 1);
  }
  std::printf("%d\n", autoval);
}
