// SPDX-License-Identifier: BSD-2-Clause
// One object of each kind whose facts the builder takes from a compiled
// program, and setjmp called from a function other than main.
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {
using vint = volatile int;
struct Counters {
  int plain;
  volatile int watched;
};
struct Holder {
  static int member;
};
int Holder::member = 4;
int hidden = 1;
std::jmp_buf jump_point;

void jump() { std::longjmp(jump_point, 1); }
}  // namespace

int shared = 2;
thread_local int per_thread = 3;
// Weak or unique, as the compiler makes an inline variable: external all
// the same.
inline int in_every_unit = 5;
// The symbol of run's own Count ends with this one's name.
int Count = 6;

int read_shared() { return shared; }

// Initialised at run time: its uses go through a wrapper the compiler made.
thread_local int computed = read_shared();

int run() {
  std::int32_t sized = 1;
  std::sig_atomic_t flag = 0;
  vint aliased = 2;
  volatile int row[2] = {3, 4};
  Counters counters{5, 6};
  constexpr int folded = 97;
  const int fixed = 7;
  static int kept = 8;
  static int Count = 9;
  {
    int nested = 10;
    kept += nested + Count + in_every_unit + computed;
  }
  if (setjmp(jump_point) == 0) {
    sized = 9;
    jump();
  }
  std::printf("%d %d %d %d %d %d %d %d %d %d\n", sized, static_cast<int>(flag), aliased, row[1],
              counters.watched, folded, fixed, kept, hidden, per_thread);
  return 0;
}

int main() {
  shared = Holder::member + Count - 6;
  return run() + read_shared() - 4;
}
