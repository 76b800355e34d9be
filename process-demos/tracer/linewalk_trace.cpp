// SPDX-License-Identifier: BSD-2-Clause
// linewalk-trace: runs linewalk's own do_line on each piece of input and shows every code fetched.
//
// It reads the way linewalk does, with fgets into a 4096-byte buffer, so a
// longer line arrives in pieces of 4095 bytes. For each piece it writes a
// header with the bytes do_line can see, then, indented, one line per code
// in the order fetched: the code, the bytes get_token moved tok_ptr over,
// and the kind. `process-demos trace` runs it.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/wrap.h"
#include "tracer/linewalk_calls.h"

namespace {

constexpr int line_buffer_size = 4096;
// The width the byte column is padded to, so short tokens line up.
constexpr std::size_t bytes_column = 14;
// Where a token's kind starts after a short token: its code and bytes
// before it.
constexpr std::size_t kind_column = 2 + 3 + 2 + 1 + bytes_column + 1 + 2;
// A piece's note goes on under its header.
constexpr std::size_t note_indent = 2;

std::string quoted(std::string_view bytes) {
  return kit::escaped(bytes, {.keep_utf8 = false, .quote = true});
}

// The first error a write to standard output met, kept at once: stdio drops
// what it failed to write, so errno tells of it only right after the write.
int output_error = 0;

void note_output_error() {
  if (output_error == 0 && std::ferror(stdout) != 0) output_error = errno != 0 ? errno : EIO;
}

// The kinds of linewalk's token codes, as its get_token documents them.
const char* kind_of(int code) {
  switch (code) {
    case linewalk_calls::token::error:
      return "error";
    case linewalk_calls::token::end:
      return "end of line";
    case linewalk_calls::token::word:
      return "name";
    case linewalk_calls::token::number:
      return "number";
    case linewalk_calls::token::string:
      return "string";
    case linewalk_calls::token::punct:
      return "punctuation";
    case linewalk_calls::token::add:
      return "add";
    default:
      return code > 0 ? "a token with no handler" : "ends the line";
  }
}

// The text's words after a lead that stays whole (the bytes of a token or
// a line), on standard output as wide as it is.
void print_after(std::string lead, std::string_view text, const kit::Layout& layout) {
  std::vector<std::string> words = kit::words_of(text);
  words.insert(words.begin(), std::move(lead));
  kit::Layout wide = layout;
  wide.width = kit::output_width(STDOUT_FILENO);
  // A lead that leaves no room keeps the text beside it, as a row would.
  if (kit::columns_of(words.front()) >= wide.width) wide.width = std::string::npos;
  (void)std::fputs(kit::lines_joined(kit::filled(words, wide)).c_str(), stdout);
}

void show_token(int code, const char* from, const char* to, bool for_add) {
  const std::string bytes = quoted(std::string_view(from, static_cast<std::size_t>(to - from)));
  const std::size_t padding = bytes.size() < bytes_column ? bytes_column - bytes.size() : 0;
  // do_line stops at a code of 0 or less only when it fetched the code
  // itself; the one cmd_add fetched goes nowhere.
  const char* note = "";
  if (for_add)
    note = code <= 0 ? ", the operand of add; do_line never sees this code, so it fetches once more"
                     : ", the operand of add";
  else if (code == linewalk_calls::token::error)
    note = ", which ends the line";
  // The kind's words wrap under the kinds of the shorter tokens.
  print_after(fmt::format("  {:3}  \"{}\"{} ", code, bytes, std::string(padding, ' ')),
              fmt::format("{}{}", kind_of(code), note), {.indent = kind_column});
  note_output_error();
}

// The header of one piece: its line and piece numbers, and what do_line
// can see of it, which ends at the first NUL.
void show_piece(long line, long piece, std::string_view bytes, bool buffer_full, bool more) {
  const std::string numbered = piece == 1 && !buffer_full
                                   ? fmt::format("line {}:", line)
                                   : fmt::format("line {}, piece {}:", line, piece);
  const std::size_t nul = bytes.find('\0');
  const std::string seen = fmt::format("{} \"{}\"", numbered, quoted(bytes.substr(0, nul)));
  if (nul != std::string_view::npos) {
    const std::size_t unseen = bytes.size() - nul - 1;
    print_after(seen,
                fmt::format("then a NUL, where do_line stops: the {} byte{} after it go{} unseen",
                            unseen, unseen == 1 ? "" : "s", unseen == 1 ? "es" : ""),
                {.indent = note_indent});
  } else {
    print_after(seen, "", {});
  }
  if (buffer_full)
    print_after(
        " ",
        fmt::format("(the buffer was full: {} bytes with no newline yet; {})", line_buffer_size - 1,
                    more ? "the line goes on in the next piece" : "the input ends here"),
        {.indent = note_indent + 1});
  note_output_error();
}

}  // namespace

int main() {
  static const linewalk_calls::Observer observer{.token = show_token};
  linewalk_calls::observe(&observer);
  char buffer[line_buffer_size];
  long line = 1;
  long piece = 1;
  bool any = false;
  int read_error = 0;
  for (;;) {
    // fgets returns no length; a buffer filled with newlines beforehand
    // shows it: the piece ends at the last NUL, which fgets wrote.
    std::memset(buffer, '\n', sizeof buffer);
    if (std::fgets(buffer, line_buffer_size, stdin) == nullptr) {
      // linewalk stops here too, but a trace that ends on an error must
      // not pass for the whole input.
      if (std::ferror(stdin) != 0) read_error = errno != 0 ? errno : EIO;
      break;
    }
    any = true;
    const char* end = static_cast<const char*>(memrchr(buffer, '\0', sizeof buffer));
    const std::string_view bytes(buffer, static_cast<std::size_t>(end - buffer));
    const bool buffer_full = bytes.size() == line_buffer_size - 1 && bytes.back() != '\n';
    bool more = false;
    if (buffer_full) {
      const int next = std::getc(stdin);
      more = next != EOF && std::ungetc(next, stdin) != EOF;
    }
    show_piece(line, piece, bytes, buffer_full, more);
    do_line(buffer);
    // Nothing more can reach the reader: stop, and say so below.
    if (output_error != 0) break;
    if (buffer_full) {
      ++piece;
    } else {
      ++line;
      piece = 1;
    }
  }
  if (!any && read_error == 0) std::puts("do_line was never called: the input holds no line");
  // A failed flush leaves the stream's error, which note_output_error reads.
  (void)std::fflush(stdout);
  note_output_error();
  // It speaks for `process-demos trace`, which it stands in for.
  kit::set_command("trace", {});
  if (output_error != 0) {
    kit::report(fmt::format("standard output: {}", std::strerror(output_error)));
    return 1;
  }
  if (read_error != 0) {
    kit::report(fmt::format("reading the input: {}", std::strerror(read_error)));
    return 1;
  }
  return 0;
}
