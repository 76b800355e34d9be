/* SPDX-License-Identifier: BSD-2-Clause */
/* A static local of main, set after setjmp and read after the jump. Both C
 * and C++ guarantee that it reads 2; clang++ at -O1 and above prints 1. */
#include <setjmp.h>
#include <stdio.h>

static jmp_buf jump;

int main(void) {
  static int value;
  value = 1;
  if (setjmp(jump) != 0) {
    printf("%d\n", value);
    return 0;
  }
  value = 2;
  longjmp(jump, 1);
}
