/* SPDX-License-Identifier: BSD-2-Clause */
/* atexit_failure_shim: loaded with LD_PRELOAD, makes chosen exit-handler registrations fail.
 *
 * A program's atexit forwards to the C library's __cxa_atexit; this shim
 * stands in front of it. It counts only the registrations that the
 * program's own main makes for a handler in the program itself: the C++
 * runtime, libraries and sanitizer runtimes register handlers of their own,
 * before main or on the way, and those always go through.
 * FAIL_REGISTRATIONS lists the ordinals (from 1, comma-separated) that fail. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/auxv.h>

typedef int registration_function(void (*)(void *), void *, void *);
typedef int main_function(int, char **, char **);
typedef int start_function(main_function *, int, char **, void (*)(void), void (*)(void),
                           void (*)(void), void *);

static main_function *program_main;
static int main_running;
static int registrations;

static int counting_main(int argc, char **argv, char **envp) {
  main_running = 1;
  return program_main(argc, argv, envp);
}

/* Runs the program's main through counting_main, so the shim knows when
 * main has begun. */
int __libc_start_main(main_function *main, int argc, char **argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void *stack_end) {
  start_function *real = (start_function *)dlsym(RTLD_NEXT, "__libc_start_main");
  program_main = main;
  return real(counting_main, argc, argv, init, fini, rtld_fini, stack_end);
}

/* Whether an address lies in the program's own file, not in a library. */
static int in_program(const void *address) {
  Dl_info object, program;
  if (address == NULL || dladdr(address, &object) == 0) return 0;
  if (dladdr((const void *)getauxval(AT_PHDR), &program) == 0) return 0;
  return object.dli_fbase == program.dli_fbase;
}

static int listed(int ordinal) {
  const char *list = getenv("FAIL_REGISTRATIONS");
  if (list == NULL) return 0;
  while (*list != '\0') {
    char *end;
    const long value = strtol(list, &end, 10);
    if (end == list) return 0;
    if (value == ordinal) return 1;
    list = *end == ',' ? end + 1 : end;
  }
  return 0;
}

int __cxa_atexit(void (*handler)(void *), void *argument, void *dso_handle) {
  /* atexit passes the calling object's own dso handle; a runtime's helper
   * registered with none is not the program's. */
  if (main_running && in_program((const void *)handler) && in_program(dso_handle) &&
      listed(++registrations))
    return -1;
  registration_function *real = (registration_function *)dlsym(RTLD_NEXT, "__cxa_atexit");
  return real(handler, argument, dso_handle);
}
