// SPDX-License-Identifier: BSD-2-Clause
// Two longjmps, each with the value 2, to one setjmp of main: an object
// written twice between, one of two pieces written in each, and one
// written between and again after each jump.
#include <csetjmp>
#include <cstdio>

namespace {

std::jmp_buf jump_buffer;

[[noreturn]] void jump() { std::longjmp(jump_buffer, 2); }

}  // namespace

int main() {
  int twice = 1;
  int three[3] = {1, 2, 3};
  int both = 1;
  volatile int round = 0;
  if (setjmp(jump_buffer) == 0) {
    twice = 2;
    twice = 3;
    three[0] = 4;
    three[2] = 5;
    both = 2;
    jump();
  }
  both = 3;
  if (round == 0) {
    round = 1;
    jump();
  }
  std::printf("%d %d %d %d\n", twice, three[0], three[2], both);
}
