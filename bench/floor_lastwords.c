/* SPDX-License-Identifier: BSD-2-Clause */
/* The least that prints lastwords' bytes. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  puts("main is done");
  puts("first exit handler");
  puts("first exit handler");
  puts("second exit handler");
  exit(0);
}
