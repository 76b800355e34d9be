/* Loaded with LD_PRELOAD, makes chosen exit-handler registrations fail.
 *
 * A program's atexit forwards to the C library's __cxa_atexit; this shim
 * stands in front of it and counts the calls. FAIL_REGISTRATIONS lists the
 * ordinals (from 1, comma-separated) that fail; the rest go through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

typedef int registration_function(void (*)(void *), void *, void *);

static int registrations;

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
  if (listed(++registrations)) return -1;
  registration_function *real = (registration_function *)dlsym(RTLD_NEXT, "__cxa_atexit");
  return real(handler, argument, dso_handle);
}
