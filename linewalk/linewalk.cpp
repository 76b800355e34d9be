// SPDX-License-Identifier: BSD-2-Clause
// linewalk: the frame of a line-driven command interpreter.
//
// main reads standard input a line at a time into one buffer; do_line walks
// the line's tokens and dispatches on each code; add is the one command with
// a handler. Nothing is ever written: the frame is what is shown.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// fgets stores at most this many bytes less one, then a NUL; a longer line
// arrives in pieces, each handled as a line of its own.
constexpr int line_buffer_size = 4096;

// Token codes. Zero or less ends the line for do_line.
constexpr int tok_error = -1;  // a byte no token starts with, or an unclosed string
constexpr int tok_end = 0;     // end of line: its NUL, or a comment
constexpr int tok_word = 1;    // a name other than add
constexpr int tok_number = 2;  // a run of decimal digits
constexpr int tok_string = 3;  // text in double quotes
constexpr int tok_punct = 4;   // any one other printable byte
constexpr int tok_add = 5;     // the add command

// The class of every byte value, as one letter, sixteen bytes a row:
//   e end of line (NUL)        s white space     w part of a name
//   d decimal digit            q string quote    c comment start
//   p punctuation              x control byte, which only a string may hold
// Bytes 0x80 and above belong to names, so UTF-8 text reads as names.
constexpr char byte_class[] =
    "exxxxxxxxsssssxx"  // 0x00  NUL, controls, \t \n \v \f \r
    "xxxxxxxxxxxxxxxx"  // 0x10
    "spqcpppppppppppp"  // 0x20  space ! " # $ % & ' ( ) * + , - . /
    "ddddddddddpppppp"  // 0x30  0-9 : ; < = > ?
    "pwwwwwwwwwwwwwww"  // 0x40  @ A-O
    "wwwwwwwwwwwppppw"  // 0x50  P-Z [ \ ] ^ _
    "pwwwwwwwwwwwwwww"  // 0x60  ` a-o
    "wwwwwwwwwwwppppx"  // 0x70  p-z { | } ~ DEL
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"   // 0x80-0xbf
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww";  // 0xc0-0xff
static_assert(sizeof byte_class == 256 + 1, "one class for every byte value");

// A typo in the table fails the build, not a run.
constexpr bool every_class_known() {
  for (const char kind : byte_class) {
    switch (kind) {
      case 'e':
      case 's':
      case 'w':
      case 'd':
      case 'q':
      case 'c':
      case 'p':
      case 'x':
        break;
      default:
        return kind == '\0';  // the string's own terminator
    }
  }
  return true;
}
static_assert(every_class_known(), "every byte class is one get_token handles");

// Inlined even unoptimised: it runs once for every byte of input.
[[gnu::always_inline]] inline char class_of(const char* at) {
  return byte_class[static_cast<unsigned char>(*at)];
}

}  // namespace

// Where get_token reads next in the current line; do_line sets it.
char* tok_ptr;

// Gives the code of the next token at tok_ptr and moves tok_ptr past it.
//
// Tokens are separated by white space (space, tab, newline, CR, VT, FF):
//   add                   tok_add      the word add, exactly
//   count  _x1  größe     tok_word     a letter, _ or byte 0x80 and above, then
//                                      any of those or digits
//   42  007               tok_number   digits; 12ab is a number, then a word
//   "a \"b\" c"           tok_string   up to the closing quote; \ takes the
//                                      next byte as it is
//   +  =  (  ,            tok_punct    any other printable byte, one at a time
//   # a comment           tok_end      the rest of the line is skipped
// The line ends at its first NUL (tok_end). A control byte outside a string,
// or a string with no closing quote, is an error (tok_error) that ends the
// line. Once the line has ended, tok_ptr rests on its NUL and every further
// call gives tok_end. get_token reads only through tok_ptr, never past the
// NUL, writes nothing, and keeps no state of its own, so the same text always
// gives the same codes.
int get_token() {
  if (tok_ptr == nullptr) return tok_end;  // no line yet
  char* at = tok_ptr;
  while (class_of(at) == 's') ++at;

  int code;
  switch (class_of(at)) {
    case 'e':
      tok_ptr = at;
      return tok_end;
    case 'c':
      tok_ptr = at + std::strlen(at);
      return tok_end;
    case 'x':
      tok_ptr = at + std::strlen(at);
      return tok_error;
    case 'w': {
      const char* start = at;
      char kind;
      do {
        ++at;
        kind = class_of(at);
      } while (kind == 'w' || kind == 'd');
      code = at - start == 3 && start[0] == 'a' && start[1] == 'd' && start[2] == 'd' ? tok_add
                                                                                      : tok_word;
      break;
    }
    case 'd':
      do ++at;
      while (class_of(at) == 'd');
      code = tok_number;
      break;
    case 'q':
      for (++at; *at != '"'; ++at) {
        if (*at == '\0') {
          tok_ptr = at;
          return tok_error;
        }
        if (*at == '\\' && at[1] != '\0') ++at;
      }
      ++at;
      code = tok_string;
      break;
    case 'p':
      ++at;
      code = tok_punct;
      break;
    default:
      // A class letter in the table that this switch does not know.
      std::abort();
  }
  tok_ptr = at;
  return code;
}

// The add command: it takes the next token as its operand, whatever it is.
void cmd_add() { get_token(); }

void do_line(char* line) {
  tok_ptr = line;
  for (int code = get_token(); code > 0; code = get_token())
    if (code == tok_add) cmd_add();
}

int main() {
  char line[line_buffer_size];
  // End of input and a read error both end the run, with status 0.
  while (std::fgets(line, line_buffer_size, stdin) != nullptr) do_line(line);
  std::exit(0);
}
