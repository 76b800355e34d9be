// SPDX-License-Identifier: BSD-2-Clause
// paramdump: the argument vector a program was started with, entry by entry.
//
// Every entry, argv[0] included, is written on a line of its own after its
// index, byte for byte: an entry is only ever a value for the format.

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  for (int i = 0; i < argc; ++i) std::printf("argv[%d]: %s\n", i, argv[i]);
  std::exit(0);
}
