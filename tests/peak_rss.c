/* SPDX-License-Identifier: BSD-2-Clause */
/* peak_rss PROGRAM [ARG...]: runs PROGRAM and writes its peak resident set
 * in KiB to file descriptor 3.
 *
 * The kernel counts into a child's peak the memory of the process it was
 * forked from, so a test process holding a large input would swamp the
 * figure. This helper is linked statically and stays small, so the figure
 * it reports is the program's own. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

enum { report_fd = 3 };

int main(int argc, char **argv) {
  if (argc < 2) return 125;
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    close(report_fd);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return 126;
  dprintf(report_fd, "%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
