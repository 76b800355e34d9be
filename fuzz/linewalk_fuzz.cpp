// SPDX-License-Identifier: BSD-2-Clause
// Fuzzes linewalk's get_token and do_line with what its reader can hand
// them, and checks on every input what their callers rely on:
// - get_token reads only through tok_ptr, never past the line's NUL (the
//   line sits in a heap block of exactly its size, for AddressSanitizer),
//   and never writes the line;
// - every token moves tok_ptr forward, so a line ends after finitely many
//   calls, and after the end every further call gives 0 or less and leaves
//   tok_ptr where it is;
// - nothing is remembered between lines: the same text in the same buffer
//   gives the same codes, whatever came before it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char* tok_ptr;
int get_token();
void do_line(char* line);

namespace {

constexpr size_t max_piece = 4095;  // what one read of the interpreter can hold
constexpr int calls_after_end = 3;

struct Step {
  int code;
  size_t offset;  // of tok_ptr after the call
};

[[noreturn]] void broken(const char* rule) {
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}

// Walks the line at `line` (length `length`, NUL at line[length]) to its end.
size_t walk(char* line, size_t length, Step* steps) {
  tok_ptr = line;
  size_t count = 0;
  size_t previous = 0;
  for (;;) {
    const int code = get_token();
    const size_t offset = static_cast<size_t>(tok_ptr - line);
    if (tok_ptr < line || offset > length) broken("tok_ptr left the line");
    if (count > length) broken("more tokens than bytes");
    steps[count++] = {code, offset};
    if (code <= 0) break;
    if (offset <= previous && count > 1) broken("a token did not move tok_ptr");
    if (count == 1 && offset == 0) broken("a token did not move tok_ptr");
    previous = offset;
  }
  const char* const end = tok_ptr;
  for (int i = 0; i < calls_after_end; ++i)
    if (get_token() > 0 || tok_ptr != end) broken("a token after the line's end");
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader's piece: up to the first newline or max_piece bytes; what the
  // tokenizer may see of it ends at the first NUL.
  size_t piece = 0;
  while (piece < size && piece < max_piece)
    if (data[piece++] == '\n') break;
  size_t length = 0;
  while (length < piece && data[length] != 0) ++length;

  char* line = static_cast<char*>(std::malloc(length + 1));
  std::memcpy(line, data, length);
  line[length] = '\0';

  static Step first[max_piece + 2];
  static Step second[max_piece + 2];
  const size_t count = walk(line, length, first);
  if (std::memcmp(line, data, length) != 0 || line[length] != '\0') broken("the line was written");

  do_line(line);
  if (tok_ptr < line || tok_ptr > line + length) broken("do_line left tok_ptr outside the line");

  // The same text at one buffer address, after other text there.
  static char buffer[max_piece + 1];
  const char* const others[] = {"add \"open", "#", "x \x01", "9999"};
  for (const char* other : others) {
    std::strcpy(buffer, other);
    walk(buffer, std::strlen(other), second);
    std::memcpy(buffer, line, length + 1);
    const size_t again = walk(buffer, length, second);
    bool same = again == count;
    for (size_t i = 0; same && i < count; ++i)
      same = first[i].code == second[i].code && first[i].offset == second[i].offset;
    if (!same) broken("the codes of a line depend on what came before it");
  }
  std::free(line);
  return 0;
}
