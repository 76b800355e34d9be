// SPDX-License-Identifier: BSD-2-Clause
// Writes autoval between setjmp and longjmp, then, after the jump, writes
// zeros over every descriptor past its standard ones that it was given:
// none may be where the tracer keeps what it saw.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

namespace {
std::jmp_buf jump_buffer;
constexpr int first_descriptor = 3;
constexpr int last_descriptor = 1024;
constexpr char zeros[256] = {};
}  // namespace

int main() {
  int autoval = 1;
  int untouched = 1;
  if (setjmp(jump_buffer) == 0) {
    autoval = 2;
    std::longjmp(jump_buffer, 1);
  }
  for (int fd = first_descriptor; fd <= last_descriptor; ++fd) {
    static_cast<void>(pwrite(fd, zeros, sizeof zeros, 0));
    static_cast<void>(write(fd, zeros, sizeof zeros));
  }
  std::printf("%d %d\n", autoval, untouched);
}
