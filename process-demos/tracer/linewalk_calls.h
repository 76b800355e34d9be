// SPDX-License-Identifier: BSD-2-Clause
// linewalk_calls: stands between linewalk's functions, built as a shared
// object, and reports each call that crosses from one to another.
#pragma once

// linewalk's own functions, from the shared object built from its source
// with main renamed.
extern char* tok_ptr;
int linewalk_main();
void do_line(char* line);
void cmd_add();
int get_token();

namespace linewalk_calls {

// The codes get_token gives, as linewalk documents them; zero or less ends
// the line for do_line.
namespace token {
constexpr int error = -1;  // a byte no token starts with, or an unclosed string
constexpr int end = 0;     // the line's NUL, or a comment
constexpr int word = 1;    // a name other than add
constexpr int number = 2;  // a run of decimal digits
constexpr int string = 3;  // text in double quotes
constexpr int punct = 4;   // any one other printable byte
constexpr int add = 5;     // the add command
}  // namespace token

// What to call as the calls cross; a null member is not called.
struct Observer {
  // do_line was given a line.
  void (*line)(const char* line) = nullptr;
  // get_token gave code, having moved tok_ptr from `from` to `to`;
  // for_add when cmd_add asked for it, as its operand.
  void (*token)(int code, const char* from, const char* to, bool for_add) = nullptr;
  // cmd_add was called, and returned.
  void (*add_begins)() = nullptr;
  void (*add_ends)() = nullptr;
};

// Starts reporting to next; nullptr stops it.
void observe(const Observer* next);

}  // namespace linewalk_calls
