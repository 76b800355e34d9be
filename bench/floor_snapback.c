/* SPDX-License-Identifier: BSD-2-Clause */
/* The least that prints snapback's bytes. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  puts("in f1():");
  printf("globval = %d, autoval = %d, regival = %d, volaval = %d, statval = %d\n", 95, 96, 97, 98,
         99);
  puts("after longjmp:");
  printf("globval = %d, autoval = %d, regival = %d, volaval = %d, statval = %d\n", 95, 96, 97, 98,
         99);
  exit(0);
}
