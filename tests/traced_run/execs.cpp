// SPDX-License-Identifier: BSD-2-Clause
// Runs another program (itself, told to stop) between setjmp and longjmp.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

namespace {
std::jmp_buf jump_buffer;
}

int main(int argc, char**) {
  if (argc > 1) return 0;
  int autoval = 1;
  if (setjmp(jump_buffer) == 0) {
    execl("/proc/self/exe", "execs", "again", static_cast<char*>(nullptr));
    std::longjmp(jump_buffer, 1);
  }
  std::printf("%d\n", autoval);
}
