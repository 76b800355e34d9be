/* SPDX-License-Identifier: BSD-2-Clause */
/* exec-argv: starts a program with exactly the argument vector given after
 * its path, which may be empty, as no shell can.
 *
 * Usage: exec-argv PROGRAM [ARG0 [ARG...]] */
#include <stdio.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: exec-argv PROGRAM [ARG0 [ARG...]]\n", stderr);
    return 2;
  }
  execve(argv[1], argv + 2, environ);
  perror(argv[1]);
  return 127;
}
