/* SPDX-License-Identifier: BSD-2-Clause */
/* Exits with its argument count, so a test can see what the kernel hands
 * a program that was started with an empty argument vector. */
int main(int argc, char **argv) {
  (void)argv;
  return argc;
}
