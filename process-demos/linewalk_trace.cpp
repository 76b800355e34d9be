// SPDX-License-Identifier: BSD-2-Clause
// linewalk-trace: runs linewalk's own do_line on each piece of input and shows every code fetched.
//
// It reads the way linewalk does, with fgets into a 4096-byte buffer, so a
// longer line arrives in pieces of 4095 bytes. For each piece it writes the
// piece's number and bytes, then, indented, one line per code in the order
// fetched: the code, the bytes get_token moved tok_ptr over, and the kind.
#include <cstdio>
#include <cstring>
#include <string>

#include "linewalk_calls.h"

namespace {

constexpr int line_buffer_size = 4096;
// The width the byte column is padded to, so short tokens line up.
constexpr int bytes_column = 14;

// Every byte readable: a control byte, a NUL, a quote or a byte of 0x80 and
// above as an escape, the rest as it is.
std::string escaped(const char* from, const char* to) {
  std::string text;
  for (const char* at = from; at < to; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    switch (byte) {
      case '\0':
        text += "\\0";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\r':
        text += "\\r";
        break;
      case '"':
        text += "\\\"";
        break;
      case '\\':
        text += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", byte);
          text += escape;
        } else {
          text += static_cast<char>(byte);
        }
    }
  }
  return text;
}

// The kinds of linewalk's token codes, as its get_token documents them.
const char* kind_of(int code) {
  switch (code) {
    case -1:
      return "error, which ends the line";
    case 0:
      return "end of line";
    case 1:
      return "name";
    case 2:
      return "number";
    case 3:
      return "string";
    case 4:
      return "punctuation";
    case 5:
      return "add";
    default:
      return code > 0 ? "a token with no handler" : "ends the line";
  }
}

void show_token(int code, const char* from, const char* to, bool for_add) {
  const std::string bytes = escaped(from, to);
  const int padding = bytes_column - static_cast<int>(bytes.size());
  std::printf("  %3d  \"%s\"%*s  %s%s\n", code, bytes.c_str(), padding > 0 ? padding : 0, "",
              kind_of(code), for_add ? ", the operand of add" : "");
}

}  // namespace

int main() {
  static const linewalk_calls::Observer observer{.token = show_token};
  linewalk_calls::observe(&observer);
  char line[line_buffer_size];
  for (long number = 1;; ++number) {
    // fgets returns no length; a buffer filled with newlines beforehand
    // shows it: the piece ends at the last NUL, which fgets wrote.
    std::memset(line, '\n', sizeof line);
    if (std::fgets(line, line_buffer_size, stdin) == nullptr) break;
    const char* end = static_cast<const char*>(memrchr(line, '\0', sizeof line));
    std::printf("line %ld: \"%s\"\n", number, escaped(line, end).c_str());
    do_line(line);
  }
  return 0;
}
