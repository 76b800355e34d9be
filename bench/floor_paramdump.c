/* SPDX-License-Identifier: BSD-2-Clause */
/* The least that prints paramdump's bytes. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char *argv[]) {
  for (int i = 0; i < argc; ++i) printf("argv[%d]: %s\n", i, argv[i]);
  exit(0);
}
