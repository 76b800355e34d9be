/* SPDX-License-Identifier: BSD-2-Clause */
/* make_script BYTES SEED [one-line]: writes about BYTES bytes of
 * interpreter-like input to standard output, the same bytes for the same
 * seed: mostly short lines of a few short tokens, add commands among them.
 * With "one-line", the same tokens on a single line with no newline. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long long state;

/* xorshift64*: small, fast, and the same on every machine. */
static unsigned next(unsigned bound) {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return (unsigned)((state * 2685821657736338717ULL) >> 33) % bound;
}

static const char *const names[] = {"x", "count", "total", "i", "name", "buf", "n2", "sum"};
static const char *const puncts[] = {"=", "+", "-", "(", ")", ","};

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: make_script BYTES SEED [one-line]\n");
    return 2;
  }
  const long long bytes = atoll(argv[1]);
  state = strtoull(argv[2], NULL, 10) * 0x9E3779B97F4A7C15ULL + 1;
  const int one_line = argc > 3 && strcmp(argv[3], "one-line") == 0;
  const char line_end = one_line ? ' ' : '\n';
  long long written = 0;
  char line[128];
  while (written < bytes) {
    int length = 0;
    const unsigned kind = next(10);
    if (kind < 3) {
      length = sprintf(line, "add %u %s", next(1000), names[next(8)]);
    } else if (kind < 8) {
      length = sprintf(line, "%s %s %u %s %s", names[next(8)], puncts[next(6)], next(100),
                       puncts[next(6)], names[next(8)]);
    } else if (kind < 9) {
      length = sprintf(line, "print \"%s %u\"", names[next(8)], next(50));
    } else {
      length = sprintf(line, "# note %u", next(10));
    }
    line[length++] = line_end;
    fwrite(line, 1, (size_t)length, stdout);
    written += length;
  }
  return 0;
}
