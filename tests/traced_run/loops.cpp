// SPDX-License-Identifier: BSD-2-Clause
// Never reaches its longjmp: the traced run meets its time bound.
#include <csetjmp>
#include <cstdio>

namespace {
std::jmp_buf jump_buffer;
volatile bool forever = true;
}  // namespace

int main() {
  int autoval = 1;
  if (setjmp(jump_buffer) == 0) {
    while (forever) {
    }
    std::longjmp(jump_buffer, 1);
  }
  std::printf("%d\n", autoval);
}
