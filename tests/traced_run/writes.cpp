// SPDX-License-Identifier: BSD-2-Clause
// Every way a plain automatic of main may be written between its setjmp
// and the longjmp, or after the jump before the report, each object once;
// its standard input gives read(2) four bytes.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

std::jmp_buf jump_buffer;

void write_through(int* target) { *target = 7; }
void write_by_reference(int& target) { target = 7; }
[[noreturn]] void jump() { std::longjmp(jump_buffer, 1); }

}  // namespace

int main() {
  int untouched = 1;
  int through_pointer = 1;
  int by_reference = 1;
  int same_value = 1;
  int by_read = 0;
  long wide = 1;
  char bytes[3] = {1, 2, 3};
  int after_pointer = 1;
  int after_reference = 1;
  int after_memcpy = 1;
  int after_increment = 1;
  int fresh = 8;
  int read_through_pointer = 1;
  int* pointer = &after_pointer;
  int& reference = after_reference;
  int* read_pointer = &read_through_pointer;
  if (setjmp(jump_buffer) == 0) {
    write_through(&through_pointer);
    write_by_reference(by_reference);
    same_value = 1;
    if (read(STDIN_FILENO, &by_read, sizeof by_read) != sizeof by_read) return 1;
    wide = 2;
    bytes[2] = 9;
    jump();
  }
  *pointer = 8;
  reference = 8;
  std::memcpy(&after_memcpy, &fresh, sizeof fresh);
  ++after_increment;
  *read_pointer = *read_pointer + 1;
  std::printf("%d %d %d %d %d %ld %d %d %d %d %d %d %d\n", untouched, through_pointer, by_reference,
              same_value, by_read, wide, bytes[2], after_pointer, after_reference, after_memcpy,
              after_increment, fresh, read_through_pointer);
}
