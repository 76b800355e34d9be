/* SPDX-License-Identifier: BSD-2-Clause */
/* Loaded with LD_PRELOAD into process-demos: its first rename is
 * interrupted, as a SIGINT from the terminal would interrupt it, and waits
 * for the interrupt to end the command before it goes on. */
/* The C library's feature switch, for RTLD_NEXT. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

typedef int rename_function(const char *, const char *);

/* Long enough for any cleanup; a rename that goes on after it shows that
 * the interrupt did not end the command. */
#define SECONDS_TO_WAIT 20

int rename(const char *from, const char *to) {
  kill(getpid(), SIGINT);
  for (int waited = 0; waited < SECONDS_TO_WAIT; ++waited) sleep(1);
  rename_function *real = (rename_function *)dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}
