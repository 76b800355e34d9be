/* SPDX-License-Identifier: BSD-2-Clause */
/* memfd_on_descriptor FD PROGRAM [ARG...]: puts a new memory file of its
 * own on FD and runs PROGRAM, as a program could that makes such files:
 * the same kind of file as the shim's report, by device, but another one. */
/* The C library's feature switch, for memfd_create. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: memfd_on_descriptor FD PROGRAM [ARG...]\n");
    return 2;
  }
  const int fd = atoi(argv[1]);
  const int made = memfd_create("not the report", 0);
  if (made < 0 || dup2(made, fd) < 0) {
    perror("memfd_on_descriptor");
    return 1;
  }
  execvp(argv[2], argv + 2);
  perror(argv[2]);
  return 127;
}
