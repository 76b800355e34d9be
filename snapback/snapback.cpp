// SPDX-License-Identifier: BSD-2-Clause
// snapback: what a non-local jump does to variables of five kinds of storage.
//
// main gives each variable a first value, records a jump point, gives each a
// second value and calls f1, which reports them and calls f2, which jumps
// back. main then reports them again. Static and volatile variables keep
// their second values after the jump; the plain automatic ones are
// indeterminate there. Unoptimised, main reads each of them back from its
// frame, which the jump leaves alone, so they show unchanged.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

// Both reports share one line format, so the two can be compared column by column.
constexpr char report_format[] =
    "globval = %d, autoval = %d, regival = %d, volaval = %d, statval = %d\n";

int globval;
std::jmp_buf jmpbuffer;

[[noreturn]] void f2() { std::longjmp(jmpbuffer, 1); }

[[noreturn]] void f1(int autoval, int regival, int volaval, int statval) {
  std::puts("in f1():");
  std::printf(report_format, globval, autoval, regival, volaval, statval);
  f2();
}

}  // namespace

int main() {
  int autoval;
  // The register hint is gone: C++17 removed the keyword and clang++
  // rejects it. g++ still takes it, with a warning, and there it is more
  // than a hint: g++ keeps regival in a register even unoptimised, so line
  // 4 would show regival = 3.
  int regival;
  volatile int volaval;
  static int statval;

  globval = 1;
  autoval = 2;
  regival = 3;
  volaval = 4;
  statval = 5;

  if (setjmp(jmpbuffer) != 0) {
    std::puts("after longjmp:");
    std::printf(report_format, globval, autoval, regival, volaval, statval);
    std::exit(0);
  }

  globval = 95;
  autoval = 96;
  regival = 97;
  volaval = 98;
  statval = 99;
  f1(autoval, regival, volaval, statval);
}
