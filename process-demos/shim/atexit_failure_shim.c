/* SPDX-License-Identifier: BSD-2-Clause */
/* atexit_failure_shim: loaded with LD_PRELOAD, makes chosen exit-handler registrations fail.
 *
 * A program's atexit forwards to the C library's __cxa_atexit; this shim
 * stands in front of it. It counts only the registrations that the
 * program's own main makes for a handler in the program itself: the C++
 * runtime, libraries and sanitizer runtimes register handlers of their own,
 * before main or on the way, and those always go through.
 * FAIL_REGISTRATIONS lists the ordinals (from 1, comma-separated) that fail;
 * a malformed list stops the program before main, naming the bad item.
 * When FAIL_REGISTRATIONS_REPORT names an open descriptor and the file it
 * must hold ("FD:DEVICE:INODE"), the shim writes to it one line as it loads
 * ("loaded"), and one per registration it counts ("made N" or "failed N"),
 * so the caller knows it took effect. It checks the file before each line:
 * a script may have put a file of its own on that number, and that file
 * gets nothing. */
/* The C library's feature switch, for RTLD_NEXT and dladdr. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shim/registration_list.h"

typedef int registration_function(void (*)(void *), void *, void *);
typedef int main_function(int, char **, char **);
typedef int start_function(main_function *, int, char **, void (*)(void), void (*)(void),
                           void (*)(void), void *);

/* The status a usage error gives, as the programs' shells use it. */
#define MALFORMED_LIST_STATUS 2

static main_function *program_main;
static int main_running;
static int registrations;
static const char *failing = "";
static int report_fd = -1;
static dev_t report_device;
static ino_t report_inode;

/* The most digits an int's ordinal has, and the longest line: the longest
 * word the shim reports, a space, the ordinal and a newline. */
#define ORDINAL_DIGITS 10
#define REPORT_WORD_MOST 8
#define REPORT_LINE_MOST (REPORT_WORD_MOST + 1 + ORDINAL_DIGITS + 1)

/* "WHAT N\n", or "WHAT\n" for an ordinal of 0, built in a buffer sized
 * for the longest line. */
/* Whether report_fd still holds the report file, saying once on stderr
 * when it does not: the lines that do not reach the caller are lost, and
 * the run's own output says why. */
static int report_file_held(void) {
  static int said;
  struct stat file;
  if (report_fd < 0) return 0;
  if (fstat(report_fd, &file) == 0 && file.st_dev == report_device && file.st_ino == report_inode)
    return 1;
  if (!said)
    dprintf(STDERR_FILENO,
            "atexit_failure_shim: descriptor %d no longer holds the report file, so this "
            "program's registrations go unreported\n",
            report_fd);
  said = 1;
  return 0;
}

static void report(const char *what, int ordinal) {
  if (!report_file_held()) return;
  char line[REPORT_LINE_MOST];
  size_t length = strnlen(what, REPORT_WORD_MOST);
  for (size_t at = 0; at < length; ++at) line[at] = what[at];
  if (ordinal > 0) {
    char digits[ORDINAL_DIGITS];
    size_t count = 0;
    for (int rest = ordinal; rest > 0 && count < ORDINAL_DIGITS; rest /= 10)
      digits[count++] = (char)('0' + rest % 10);
    line[length++] = ' ';
    while (count > 0) line[length++] = digits[--count];
  }
  line[length++] = '\n';
  /* One write per line, whole, even when another process of the same run
   * writes to the same descriptor. */
  while (write(report_fd, line, length) < 0 && errno == EINTR) {
  }
}

__attribute__((constructor)) static void read_settings(void) {
  const char *list = getenv("FAIL_REGISTRATIONS");
  if (list != NULL) {
    size_t length;
    const char *bad = registration_list_bad_item(list, &length);
    if (bad != NULL) {
      dprintf(STDERR_FILENO,
              "atexit_failure_shim: FAIL_REGISTRATIONS=%s: \"%.*s\" is not an ordinal from 1\n",
              list, (int)length, bad);
      _exit(MALFORMED_LIST_STATUS);
    }
    failing = list;
  }
  const char *where = getenv("FAIL_REGISTRATIONS_REPORT");
  if (where != NULL) {
    char *end;
    const long fd = strtol(where, &end, 10);
    const int fd_read = end != where && *end == ':' && fd >= 0 && fd <= 1024;
    const char *device_text = end + 1;
    const unsigned long long device = fd_read ? strtoull(device_text, &end, 10) : 0;
    const int device_read = fd_read && end != device_text && *end == ':';
    const char *inode_text = end + 1;
    const unsigned long long inode = device_read ? strtoull(inode_text, &end, 10) : 0;
    if (device_read && end != inode_text && *end == '\0') {
      report_fd = (int)fd;
      report_device = (dev_t)device;
      report_inode = (ino_t)inode;
    }
  }
  report("loaded", 0);
}

static int counting_main(int argc, char **argv, char **envp) {
  main_running = 1;
  return program_main(argc, argv, envp);
}

/* Runs the program's main through counting_main, so the shim knows when
 * main has begun. It has the C library's own name, as it stands in for it. */
/* NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
int __libc_start_main(main_function *main, int argc, char **argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void *stack_end) {
  start_function *real = (start_function *)dlsym(RTLD_NEXT, "__libc_start_main");
  program_main = main;
  return real(counting_main, argc, argv, init, fini, rtld_fini, stack_end);
}

/* Whether an address lies in the program's own file, not in a library. */
static int in_program(const void *address) {
  Dl_info object;
  Dl_info program;
  if (address == NULL || dladdr(address, &object) == 0) return 0;
  /* The auxiliary vector gives the program's headers as an address held in
   * an integer. */
  const void *headers = (const void *)getauxval(AT_PHDR); /* NOLINT(performance-no-int-to-ptr) */
  if (dladdr(headers, &program) == 0) return 0;
  return object.dli_fbase == program.dli_fbase;
}

/* Counts the program's own registrations and fails those listed. It has
 * the C library's own name, as it stands in for it. */
/* NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
int __cxa_atexit(void (*handler)(void *), void *argument, void *dso_handle) {
  /* atexit passes the calling object's own dso handle; a runtime's helper
   * registered with none is not the program's. */
  if (main_running && in_program((const void *)handler) && in_program(dso_handle)) {
    const int ordinal = ++registrations;
    const int fails = registration_list_names(failing, ordinal);
    report(fails ? "failed" : "made", ordinal);
    if (fails) return -1;
  }
  registration_function *real = (registration_function *)dlsym(RTLD_NEXT, "__cxa_atexit");
  return real(handler, argument, dso_handle);
}
