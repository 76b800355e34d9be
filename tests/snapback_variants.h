// SPDX-License-Identifier: BSD-2-Clause
// Variants of snapback's source, as a learner would write them: each is the
// shipped source with a few edits, and every edit must find its text there
// exactly once, so a variant never silently stops being what it says.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace snapback_variants {

struct Edit {
  std::string_view from;
  std::string_view to;
};

struct Variant {
  const char* name;
  std::vector<Edit> edits;
};

inline std::string shipped_source() {
  std::ifstream in(std::string(PROJECT_SOURCE) + "/snapback/snapback.cpp");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The variant's text; on an edit that does not match once, failure says so.
inline std::string source_of(const Variant& variant, std::string& failure) {
  std::string text = shipped_source();
  for (const Edit& edit : variant.edits) {
    const std::size_t at = text.find(edit.from);
    if (at == std::string::npos || text.find(edit.from, at + 1) != std::string::npos) {
      failure = std::string(variant.name) + ": the edit of \"" + std::string(edit.from) +
                "\" does not match exactly once";
      return {};
    }
    text.replace(at, edit.from.size(), edit.to);
  }
  return text;
}

inline const Variant shipped{"shipped", {}};
inline const Variant autoval_volatile{"autoval_volatile",
                                      {{"  int autoval;\n", "  volatile int autoval;\n"}}};
// Every automatic of main volatile: each value after the jump is the one
// the language gives, at every level.
inline const Variant automatics_volatile{"automatics_volatile",
                                         {{"  int autoval;\n", "  volatile int autoval;\n"},
                                          {"  int regival;\n", "  volatile int regival;\n"}}};
inline const Variant statval_automatic{"statval_automatic",
                                       {{"  static int statval;\n", "  int statval;\n"}}};
inline const Variant volaval_plain{"volaval_plain",
                                   {{"  volatile int volaval;\n", "  int volaval;\n"}}};
inline const Variant statval_volatile{
    "statval_volatile", {{"  static int statval;\n", "  static volatile int statval;\n"}}};
// autoval gets its second value before setjmp, and keeps it after.
inline const Variant assignment_before_setjmp{
    "assignment_before_setjmp",
    {{"  autoval = 96;\n  regival = 97;", "  regival = 97;"},
     {"  autoval = 2;\n", "  autoval = 96;\n"}}};
inline const Variant debug_printf{
    "debug_printf",
    {{"  globval = 95;\n", "  std::printf(\"debug: changing them\\n\");\n  globval = 95;\n"}}};
// f1 gets globval as an argument, so main alone names it.
inline const Variant globval_only_in_main{
    "globval_only_in_main",
    {{"void f1(int autoval", "void f1(int globval_seen, int autoval"},
     {"report_format, globval, autoval, regival, volaval, statval);\n  f2();",
      "report_format, globval_seen, autoval, regival, volaval, statval);\n  f2();"},
     {"f1(autoval, regival", "f1(globval, autoval, regival"}}};
// statval at file scope, which f1 prints as ::statval past its own
// parameter of that name.
inline const Variant statval_qualified_in_f1{
    "statval_qualified_in_f1",
    {{"int globval;\n", "int globval;\nint statval;\n"},
     {"  static int statval;\n", ""},
     {"report_format, globval, autoval, regival, volaval, statval);\n  f2();",
      "report_format, globval, autoval, regival, volaval, ::statval);\n  f2();"}}};
inline const Variant address_taken{
    "address_taken",
    {{"  f1(autoval, regival, volaval, statval);",
      "  int* where = &autoval;\n  *where = 96;\n  f1(autoval, regival, volaval, statval);"}}};
// statval's address printed: the language guarantees it all the same.
inline const Variant statval_address_printed{
    "statval_address_printed",
    {{"  statval = 5;\n", "  statval = 5;\n  std::printf(\"%p\\n\", (void*)&statval);\n"}}};
inline const Variant no_setjmp{"no_setjmp",
                               {{"if (setjmp(jmpbuffer) != 0) {", "if (globval == 1000) {"}}};
// The semicolon after globval's second value is gone: line 56 lacks it.
inline const Variant compile_error{"compile_error", {{"  globval = 95;\n", "  globval = 95\n"}}};
inline const Variant loops{
    "loops",
    {{"int main() {\n",
      "int main() {\n  for (static volatile int spinning = 1; spinning;) {\n  }\n"}}};
// Without the exit after the jump, main runs on into f1 and jumps again.
inline const Variant prints_forever{"prints_forever", {{"    std::exit(0);\n", ""}}};
inline const Variant prints_nothing{"prints_nothing",
                                    {{"int main() {\n", "int main() {\n  std::exit(0);\n"}}};
inline const Variant exits_nonzero{"exits_nonzero",
                                   {{"    std::exit(0);\n", "    std::exit(3);\n"}}};
inline const Variant control_bytes{
    "control_bytes",
    {{"int main() {\n",
      "int main() {\n  std::fputs(\"\\x1b[2J\\t\\x1f\\n\", stdout);\n  std::exit(0);\n"}}};

// Variants that try the builder's bounds: each runs its code before main,
// as a learner's one line at the top of the file would.
inline const Variant report_too_long{
    "report_too_long",
    {{"int main() {\n",
      "int main() {\n  std::fputs(\"globval = \", stdout);\n"
      "  for (int digit = 0; digit < 40000; ++digit) std::putchar('1');\n"
      "  std::puts(\", autoval = 2, regival = 3, volaval = 4, statval = 5\");\n"}}};
inline const Variant writes_forever{"writes_forever",
                                    {{"int main() {\n",
                                      "int main() {\n  static char block[1 << 20];\n  std::FILE* "
                                      "file = std::fopen(\"big\", \"w\");\n"
                                      "  for (;;) std::fwrite(block, 1, sizeof block, file);\n"}}};
// It ignores SIGXFSZ, so the write fails with EFBIG instead.
inline const Variant writes_until_refused{
    "writes_until_refused",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <csignal>\n"},
     {"int main() {\n",
      "int main() {\n  std::signal(SIGXFSZ, SIG_IGN);\n  static char block[1 << 20];\n"
      "  std::FILE* file = std::fopen(\"big\", \"w\");\n"
      "  while (std::fwrite(block, 1, sizeof block, file) == sizeof block) {\n  }\n"
      "  std::perror(\"write\");\n  std::exit(4);\n"}}};
// File after file, each to the size limit: no one file is too large.
inline const Variant writes_file_after_file{
    "writes_file_after_file",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <csignal>\n#include <string>\n"},
     {"int main() {\n",
      "int main() {\n  std::signal(SIGXFSZ, SIG_IGN);\n  static char block[1 << 20];\n"
      "  for (int n = 0;; ++n) {\n"
      "    std::FILE* file = std::fopen((\"big\" + std::to_string(n)).c_str(), \"w\");\n"
      "    while (std::fwrite(block, 1, sizeof block, file) == sizeof block) {\n    }\n"
      "    std::fclose(file);\n  }\n"}}};
// Empty files, as many as it can: no byte to count.
inline const Variant makes_files_forever{
    "makes_files_forever",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <string>\n"},
     {"int main() {\n",
      "int main() {\n  for (int n = 0;; ++n)\n"
      "    if (std::FILE* file = std::fopen((\"f\" + std::to_string(n)).c_str(), \"w\")) "
      "std::fclose(file);\n"}}};
// One file more than a build's folder may hold, made once the run is well
// under way, then a wait for the end that only the bound brings, however
// long the builder takes to look: the bound is exact.
inline const Variant makes_one_file_too_many{
    "makes_one_file_too_many",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <string>\n#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  usleep(200000);\n  for (int n = 0; n < 4097; ++n)\n"
      "    if (std::FILE* file = std::fopen((\"f\" + std::to_string(n)).c_str(), \"w\")) "
      "std::fclose(file);\n  pause();\n"}}};
inline const Variant allocates_a_gigabyte{
    "allocates_a_gigabyte",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <cstring>\n"},
     {"int main() {\n",
      "int main() {\n  const std::size_t size = std::size_t{1} << 30;\n"
      "  char* memory = static_cast<char*>(std::malloc(size));\n"
      "  if (memory == nullptr) {\n    std::fputs(\"malloc: out of memory\\n\", stderr);\n"
      "    std::exit(3);\n  }\n  std::memset(memory, 1, size);\n  std::free(memory);\n"}}};
// A sleeper in a session of its own, which outlives the run.
// Each waits until its child has become sleep (exec closes the pipe), so
// that what is left is named sleep, not snapback.
inline const Variant leaves_a_sleeper{
    "leaves_a_sleeper",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <fcntl.h>\n#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  int started[2];\n  pipe2(started, O_CLOEXEC);\n  if (fork() == 0) {\n"
      "    setsid();\n"
      "    execlp(\"sleep\", \"sleep\", \"86423\", static_cast<char*>(nullptr));\n"
      "    _exit(1);\n  }\n  close(started[1]);\n  char byte;\n  (void)read(started[0], &byte, "
      "1);\n"}}};
// One left in its own group, holding standard output open: the run is
// still over once the program has exited.
inline const Variant leaves_a_sleeper_in_its_group{
    "leaves_a_sleeper_in_its_group",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <fcntl.h>\n#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  int started[2];\n  pipe2(started, O_CLOEXEC);\n  if (fork() == 0) {\n"
      "    execlp(\"sleep\", \"sleep\", \"86426\", static_cast<char*>(nullptr));\n"
      "    _exit(1);\n  }\n  close(started[1]);\n  char byte;\n  (void)read(started[0], &byte, "
      "1);\n"}}};
// The same, with an empty environment: nothing marks it as the run's.
inline const Variant leaves_a_sleeper_without_an_environment{
    "leaves_a_sleeper_without_an_environment",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <fcntl.h>\n#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  int started[2];\n  pipe2(started, O_CLOEXEC);\n  if (fork() == 0) {\n"
      "    setsid();\n    char* no_environment[] = {nullptr};\n"
      "    execle(\"/bin/sleep\", \"sleep\", \"86424\", static_cast<char*>(nullptr), "
      "no_environment);\n"
      "    _exit(1);\n  }\n  close(started[1]);\n  char byte;\n  (void)read(started[0], &byte, "
      "1);\n"}}};
// A child in a session of its own that forks and exits, again and again,
// for ten seconds at most: at any moment it is a new process. Each one
// names itself, so that what is left of it can be found and ended.
inline const Variant leaves_a_hopper{
    "leaves_a_hopper",
    {{"#include <cstdlib>\n",
      "#include <cstdlib>\n#include <ctime>\n#include <sys/prctl.h>\n#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  if (fork() == 0) {\n    setsid();\n"
      "    for (const std::time_t start = std::time(nullptr); std::time(nullptr) < start + 10;) {\n"
      "      if (fork() != 0) _exit(0);\n      prctl(PR_SET_NAME, \"hopper86425\");\n    }\n"
      "    _exit(0);\n  }\n"}}};
// The variants below change a value where the order of the text does not
// tell when: what the language gives each is the value it has as the
// report reads it, by the order the program runs in.

// f1 changes statval through its address, after line 2 and before the jump.
inline const Variant statval_set_through_f1{
    "statval_set_through_f1",
    {{"int volaval, int statval) {", "int volaval, int statval, int* where) {"},
     {"volaval, statval);\n  f2();", "volaval, statval);\n  *where = 7;\n  f2();"},
     {"  f1(autoval, regival, volaval, statval);",
      "  f1(autoval, regival, volaval, statval, &statval);"}}};
// A pointer at namespace scope, through which f2 changes globval.
inline const Variant globval_set_through_a_pointer{
    "globval_set_through_a_pointer",
    {{"int globval;\n", "int globval;\nint* const spot = &globval;\n"},
     {"[[noreturn]] void f2() { std::longjmp(jmpbuffer, 1); }",
      "[[noreturn]] void f2() {\n  *spot = 7;\n  std::longjmp(jmpbuffer, 1);\n}"}}};
inline const Variant assigned_after_the_jump{
    "assigned_after_the_jump",
    {{"    std::puts(\"after longjmp:\");\n",
      "    statval = 7;\n    autoval = 8;\n    std::puts(\"after longjmp:\");\n"}}};
inline const Variant statval_incremented_after_the_jump{
    "statval_incremented_after_the_jump",
    {{"    std::puts(\"after longjmp:\");\n",
      "    ++statval;\n    std::puts(\"after longjmp:\");\n"}}};
// After the jump autoval is indeterminate, and a write that reads it
// leaves it so.
inline const Variant autoval_incremented_after_the_jump{
    "autoval_incremented_after_the_jump",
    {{"    std::puts(\"after longjmp:\");\n",
      "    ++autoval;\n    std::puts(\"after longjmp:\");\n"}}};
// A write after the jump that reads another object: whether what it stores
// is indeterminate the builder cannot judge from the text.
inline const Variant autoval_set_from_regival_after_the_jump{
    "autoval_set_from_regival_after_the_jump",
    {{"    std::puts(\"after longjmp:\");\n",
      "    autoval = regival;\n    std::puts(\"after longjmp:\");\n"}}};
// The second values and the call of f1 come before setjmp in the text, and
// run after it, on the loop's second pass.
inline const Variant second_values_in_a_loop{
    "second_values_in_a_loop",
    {{"  if (setjmp(jmpbuffer) != 0) {\n",
      "  for (int pass = 0;; ++pass) {\n"
      "    if (pass == 1) {\n"
      "      globval = 95;\n"
      "      autoval = 96;\n"
      "      regival = 97;\n"
      "      volaval = 98;\n"
      "      statval = 99;\n"
      "      f1(autoval, regival, volaval, statval);\n"
      "    }\n"
      "  if (setjmp(jmpbuffer) != 0) {\n"},
     {"    std::exit(0);\n  }\n\n  globval = 95;\n  autoval = 96;\n  regival = 97;\n"
      "  volaval = 98;\n  statval = 99;\n  f1(autoval, regival, volaval, statval);\n}",
      "    std::exit(0);\n  }\n  }\n}"}}};
inline const Variant autoval_changed_through_a_reference{
    "autoval_changed_through_a_reference",
    {{"  statval = 5;\n", "  statval = 5;\n  int& ref = autoval;\n"},
     {"  autoval = 96;\n", "  ref = 96;\n"}}};
// peek reads autoval through its address, and changes nothing.
inline const Variant autoval_address_read{
    "autoval_address_read",
    {{"int main() {\n", "int peek(const int* at) { return *at; }\n\nint main() {\n"},
     {"  statval = 5;\n", "  statval = 5;\n  if (peek(&autoval) != 2) return 1;\n"}}};
// autoval holds 96 from before setjmp; after it, keep writes 96 again
// through its address: the bytes stay, and the run cannot tell a write.
inline const Variant autoval_rewritten_through_its_address{
    "autoval_rewritten_through_its_address",
    {{"int main() {\n", "void keep(int* at) { *at = 96; }\n\nint main() {\n"},
     {"  autoval = 96;\n", "  keep(&autoval);\n"},
     {"  autoval = 2;\n", "  autoval = 96;\n"}}};
inline const Variant statval_thread_local{
    "statval_thread_local", {{"  static int statval;\n", "  static thread_local int statval;\n"}}};
// A file-scope array's element in place of regival, a static struct's
// member in place of autoval.
inline const Variant array_and_struct{
    "array_and_struct",
    {{"int globval;\n", "int globval;\nint arr[2];\n"},
     {"  int autoval;\n", "  static struct {\n    int v;\n  } box;\n"},
     {"  int regival;\n", ""},
     {"  autoval = 2;\n  regival = 3;\n", "  box.v = 2;\n  arr[1] = 3;\n"},
     {"  autoval = 96;\n  regival = 97;\n", "  box.v = 96;\n  arr[1] = 97;\n"},
     {"report_format, globval, autoval, regival, volaval, statval);\n    std::exit",
      "report_format, globval, box.v, arr[1], volaval, statval);\n    std::exit"},
     {"  f1(autoval, regival, volaval, statval);", "  f1(box.v, arr[1], volaval, statval);"}}};
// A lambda is a function of its own: statval is no longer named by main alone.
inline const Variant statval_read_by_a_lambda{
    "statval_read_by_a_lambda",
    {{"volaval, statval);\n    std::exit", "volaval, [] { return statval; }());\n    std::exit"}}};
// main's report prints autoval + 1 in regival's column: an expression,
// which the source reader cannot tell of.
inline const Variant regival_as_an_expression{
    "regival_as_an_expression",
    {{"    std::printf(report_format, globval, autoval, regival, volaval, statval);",
      "    std::printf(report_format, globval, autoval, autoval + 1, volaval, statval);"}}};
// autoval and regival get their second values before setjmp, and a branch
// after it that would change them never runs: not changed between setjmp
// and longjmp, so the language guarantees them.
inline const Variant unchanged_between_setjmp_and_longjmp{
    "unchanged_between_setjmp_and_longjmp",
    {{"  autoval = 96;\n  regival = 97;\n", ""},
     {"  statval = 5;\n", "  statval = 5;\n  autoval = 96;\n  regival = 97;\n"},
     {"  globval = 95;\n",
      "  if (volaval == 0) {\n    autoval = 7;\n    regival = 8;\n  }\n  globval = 95;\n"}}};
// After the jump, globval is the argument evaluated first, which the
// language leaves unspecified: g++ and clang++ evaluate them in opposite
// orders, so each family's reference run must be its own.
inline const Variant arguments_in_either_order{
    "arguments_in_either_order",
    {{"int globval;\n",
      "int globval;\nint first_evaluated;\n\nint evaluated(int which) {\n"
      "  if (first_evaluated == 0) first_evaluated = which;\n  return which;\n}\n\n"
      "int both(int a, int b) { return a + b; }\n"},
     {"    std::puts(\"after longjmp:\");\n",
      "    both(evaluated(1), evaluated(2));\n    globval = first_evaluated;\n"
      "    std::puts(\"after longjmp:\");\n"}}};
// f2 jumps through a pointer to longjmp, which the watched reference run
// cannot see: whether the automatics were changed is not told.
inline const Variant longjmp_through_a_pointer{
    "longjmp_through_a_pointer",
    {{"[[noreturn]] void f2() { std::longjmp(jmpbuffer, 1); }",
      "void (*const jump)(std::jmp_buf, int) = std::longjmp;\n\n"
      "[[noreturn]] void f2() {\n  jump(jmpbuffer, 1);\n  std::abort();\n}"}}};
inline const Variant regival_register{"regival_register",
                                      {{"  int regival;\n", "  register int regival;\n"}}};
// volatile reaches regival through a typedef, which no keyword beside it shows.
inline const Variant regival_volatile_through_a_typedef{
    "regival_volatile_through_a_typedef",
    {{"  int regival;\n", "  typedef volatile int vint;\n  vint regival;\n"}}};
inline const Variant regival_volatile_through_an_alias{
    "regival_volatile_through_an_alias",
    {{"  int regival;\n", "  using vint = volatile int;\n  vint regival;\n"}}};
// A class's static data member, of static storage, in place of globval.
inline const Variant globval_a_static_member{
    "globval_a_static_member",
    {{"int globval;\n", "struct Holder {\n  static int v;\n};\nint Holder::v;\n"},
     {"report_format, globval, autoval, regival, volaval, statval);\n  f2",
      "report_format, Holder::v, autoval, regival, volaval, statval);\n  f2"},
     {"    std::printf(report_format, globval", "    std::printf(report_format, Holder::v"},
     {"  globval = 1;", "  Holder::v = 1;"},
     {"  globval = 95;", "  Holder::v = 95;"}}};
// f2 jumps to a second setjmp, called after the second values: one
// reference run cannot stand for both.
inline const Variant second_setjmp{
    "second_setjmp",
    {{"std::jmp_buf jmpbuffer;\n", "std::jmp_buf jmpbuffer;\nstd::jmp_buf second_point;\n"},
     {"std::longjmp(jmpbuffer, 1);", "std::longjmp(second_point, 1);"},
     {"  statval = 99;\n",
      "  statval = 99;\n  if (setjmp(second_point) != 0) {\n    std::puts(\"after longjmp:\");\n"
      "    std::printf(report_format, globval, autoval, regival, volaval, statval);\n"
      "    std::exit(0);\n  }\n"}}};
// statval's second value is stored through a pointer of main's own.
inline const Variant statval_changed_through_own_pointer{
    "statval_changed_through_own_pointer",
    {{"  static int statval;\n", "  static int statval;\n  int* sp = &statval;\n"},
     {"  statval = 99;\n", "  *sp = 99;\n"}}};
// The same pointer, handed to a function that might keep it.
inline const Variant statval_pointer_handed_on{
    "statval_pointer_handed_on",
    {{"  static int statval;\n", "  static int statval;\n  int* sp = &statval;\n"},
     {"  statval = 99;\n", "  *sp = 99;\n  std::printf(\"%p\\n\", static_cast<void*>(sp));\n"}}};
// autoval keeps its first value: the branch that would change it never runs.
inline const Variant autoval_changed_on_a_branch_never_taken{
    "autoval_changed_on_a_branch_never_taken",
    {{"  autoval = 96;\n",
      "  if (std::getenv(\"SNAPBACK_NEVER_SET\") != nullptr) autoval = 96;\n"}}};
// regival keeps its first value: nothing changes it after setjmp.
inline const Variant regival_never_changed{"regival_never_changed", {{"  regival = 97;\n", ""}}};

}  // namespace snapback_variants
