/* SPDX-License-Identifier: BSD-2-Clause */
/* The least that reads what linewalk reads: a bare fgets loop. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char line[4096];
  while (fgets(line, sizeof line, stdin) != NULL) {
  }
  exit(0);
}
