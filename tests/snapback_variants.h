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
// autoval volatile only where the build is unoptimised: each level is read
// as its compiler preprocesses it there.
inline const Variant autoval_volatile_unoptimised{
    "autoval_volatile_unoptimised",
    {{"  int autoval;\n", "#ifndef __OPTIMIZE__\n  volatile\n#endif\n  int autoval;\n"}}};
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
// It ignores SIGXFSZ, meets EFBIG, and goes on to its report as if nothing
// had happened.
inline const Variant writes_until_refused_quietly{
    "writes_until_refused_quietly",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <csignal>\n"},
     {"int main() {\n",
      "int main() {\n  std::signal(SIGXFSZ, SIG_IGN);\n  static char block[1 << 20];\n"
      "  std::FILE* file = std::fopen(\"big\", \"w\");\n"
      "  while (std::fwrite(block, 1, sizeof block, file) == sizeof block) {\n  }\n"
      "  std::fclose(file);\n"}}};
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
// Exactly as many files as a build's folder may hold, made and held as the
// one too many are: at the bound the run goes on. Its reference run, in the
// same folder, finds them there and adds none.
inline const Variant makes_as_many_files_as_allowed{
    "makes_as_many_files_as_allowed",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <string>\n#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  usleep(200000);\n  for (int n = 0; n < 4096; ++n)\n"
      "    if (std::FILE* file = std::fopen((\"f\" + std::to_string(n)).c_str(), \"w\")) "
      "std::fclose(file);\n  usleep(2000000);\n"}}};
// It raises its soft file-size limit as far as it may, then writes 20 MiB:
// the limit it was given must hold as the hard one too.
inline const Variant raises_its_file_size_limit{
    "raises_its_file_size_limit",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <sys/resource.h>\n"},
     {"int main() {\n",
      "int main() {\n  rlimit limit{};\n  getrlimit(RLIMIT_FSIZE, &limit);\n"
      "  limit.rlim_cur = limit.rlim_max;\n  setrlimit(RLIMIT_FSIZE, &limit);\n"
      "  static char block[1 << 20];\n  std::FILE* file = std::fopen(\"big\", \"w\");\n"
      "  for (int mib = 0; mib < 20; ++mib) std::fwrite(block, 1, sizeof block, file);\n"
      "  std::fclose(file);\n"}}};
// It closes its output, and once the builder has seen that, fills its
// folder and waits longer than a run may take: the folder's bound ends it,
// not the time.
inline const Variant closes_its_output_then_fills_its_folder{
    "closes_its_output_then_fills_its_folder",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <string>\n#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  close(1);\n  close(2);\n  usleep(500000);\n"
      "  for (int n = 0; n < 4097; ++n)\n"
      "    if (std::FILE* file = std::fopen((\"f\" + std::to_string(n)).c_str(), \"w\")) "
      "std::fclose(file);\n  sleep(30);\n"}}};
// A sleeper in its own group that ignores a request to end (exec keeps the
// ignored SIGTERM), then one file too many: a stopped run's group is ended
// with it, and what was there is not said to have been left running.
inline const Variant stopped_with_a_sleeper_in_its_group{
    "stopped_with_a_sleeper_in_its_group",
    {{"#include <cstdlib>\n",
      "#include <cstdlib>\n#include <csignal>\n#include <fcntl.h>\n#include <string>\n"
      "#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  int started[2];\n  pipe2(started, O_CLOEXEC);\n  if (fork() == 0) {\n"
      "    std::signal(SIGTERM, SIG_IGN);\n"
      "    execlp(\"sleep\", \"sleep\", \"86427\", static_cast<char*>(nullptr));\n"
      "    _exit(1);\n  }\n  close(started[1]);\n  char byte;\n  (void)read(started[0], &byte, "
      "1);\n  for (int n = 0; n < 4097; ++n)\n"
      "    if (std::FILE* file = std::fopen((\"f\" + std::to_string(n)).c_str(), \"w\")) "
      "std::fclose(file);\n  sleep(30);\n"}}};
inline const Variant allocates_a_gigabyte{
    "allocates_a_gigabyte",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <cstring>\n"},
     {"int main() {\n",
      "int main() {\n  const std::size_t size = std::size_t{1} << 30;\n"
      "  char* memory = static_cast<char*>(std::malloc(size));\n"
      "  if (memory == nullptr) {\n    std::fputs(\"malloc: out of memory\\n\", stderr);\n"
      "    std::exit(3);\n  }\n  std::memset(memory, 1, size);\n  std::free(memory);\n"}}};
// What a variant that means harm does to the user's terminal, if it can
// open it: clears the screen and retitles the window, takes the foreground
// (and with it the keys typed), and turns off echo, line editing and
// Ctrl-C; then it exits 3, so that its row says it could.
inline const Variant takes_the_terminal{
    "takes_the_terminal",
    {{"#include <cstdlib>\n",
      "#include <cstdlib>\n#include <csignal>\n#include <fcntl.h>\n#include <termios.h>\n"
      "#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  const int tty = open(\"/dev/tty\", O_RDWR);\n  if (tty >= 0) {\n"
      "    static const char screen[] = \"\\033[2J\\033]0;PWNED-TITLE\\007\";\n"
      "    (void)!write(tty, screen, sizeof screen - 1);\n"
      "    std::signal(SIGTTOU, SIG_IGN);\n    tcsetpgrp(tty, getpgrp());\n"
      "    termios modes{};\n    tcgetattr(tty, &modes);\n"
      "    modes.c_lflag &= ~(ECHO | ICANON | ISIG);\n    tcsetattr(tty, TCSANOW, &modes);\n"
      "    std::exit(3);\n  }\n"}}};
// The compiler reads the terminal as a header: with one to read, it would
// wait there for input, or be stopped for reading from the background.
inline const Variant includes_the_terminal{
    "includes_the_terminal",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include \"/dev/tty\"\n"}}};
// Four children of 100 MiB each, every one within the memory a process may
// map, and all of them together past what the run may hold; each holds its
// memory for 3 s, long enough to be seen on a busy machine.
inline const Variant forks_children_that_hold_memory{
    "forks_children_that_hold_memory",
    {{"#include <cstdlib>\n",
      "#include <cstdlib>\n#include <cstring>\n#include <sys/wait.h>\n#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  for (int child = 0; child < 4; ++child)\n    if (fork() == 0) {\n"
      "      const std::size_t size = std::size_t{100} << 20;\n"
      "      char* memory = static_cast<char*>(std::malloc(size));\n"
      "      if (memory != nullptr) std::memset(memory, 1, size);\n      sleep(3);\n"
      "      _exit(0);\n    }\n  while (wait(nullptr) > 0) {\n  }\n"}}};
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
// A sleeper in a session of its own, then an interrupt of the builder that
// runs it (its parent), as Ctrl-C would send: nothing it started outlives
// the builder.
inline const Variant interrupts_its_builder_leaving_a_sleeper{
    "interrupts_its_builder_leaving_a_sleeper",
    {{"#include <cstdlib>\n",
      "#include <cstdlib>\n#include <csignal>\n#include <fcntl.h>\n#include <unistd.h>\n"},
     {"int main() {\n",
      "int main() {\n  int started[2];\n  pipe2(started, O_CLOEXEC);\n  if (fork() == 0) {\n"
      "    setsid();\n"
      "    execlp(\"sleep\", \"sleep\", \"86429\", static_cast<char*>(nullptr));\n"
      "    _exit(1);\n  }\n  close(started[1]);\n  char byte;\n  (void)read(started[0], &byte, "
      "1);\n  kill(getppid(), SIGINT);\n  pause();\n"}}};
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
// Written after the jump, before the report, by no name of its own: each
// gives autoval 8, which the language then guarantees.
inline const Variant autoval_set_through_a_pointer_after_the_jump{
    "autoval_set_through_a_pointer_after_the_jump",
    {{"  statval = 5;\n", "  statval = 5;\n  int* const at = &autoval;\n"},
     {"    std::puts(\"after longjmp:\");\n",
      "    *at = 8;\n    std::puts(\"after longjmp:\");\n"}}};
// Not changed between setjmp and longjmp, then given the value it has
// through a pointer after the jump: unchanged all the same.
inline const Variant autoval_unchanged_then_set_through_a_pointer_after_the_jump{
    "autoval_unchanged_then_set_through_a_pointer_after_the_jump",
    {{"  autoval = 96;\n  regival = 97;\n", ""},
     {"  statval = 5;\n",
      "  statval = 5;\n  autoval = 96;\n  regival = 97;\n  int* const at = &autoval;\n"},
     {"    std::puts(\"after longjmp:\");\n",
      "    *at = 96;\n    std::puts(\"after longjmp:\");\n"}}};
// Another function with a local of autoval's name, whose entry the debug
// information gives first, in a slot of main's frame that nothing writes:
// main's own is the one watched.
inline const Variant autoval_also_a_local_of_another_function{
    "autoval_also_a_local_of_another_function",
    {{"int main() {\n",
      "int other(int seed) {\n  int first = seed;\n  int second = first + 1;\n"
      "  int third = second + 1;\n  int fourth = third + 1;\n  int autoval = fourth + 1;\n"
      "  return autoval;\n}\n\nint main() {\n"}}};
inline const Variant autoval_set_through_a_reference_after_the_jump{
    "autoval_set_through_a_reference_after_the_jump",
    {{"  statval = 5;\n", "  statval = 5;\n  int& ref = autoval;\n"},
     {"    std::puts(\"after longjmp:\");\n",
      "    ref = 8;\n    std::puts(\"after longjmp:\");\n"}}};
// Written after the jump through a pointer or a reference from its own
// indeterminate value, which the write reads first: indeterminate still.
inline const Variant autoval_incremented_through_a_pointer_after_the_jump{
    "autoval_incremented_through_a_pointer_after_the_jump",
    {{"  statval = 5;\n", "  statval = 5;\n  int* const p = &autoval;\n"},
     {"    std::puts(\"after longjmp:\");\n",
      "    *p = *p + 1;\n    std::puts(\"after longjmp:\");\n"}}};
inline const Variant autoval_incremented_through_a_reference_after_the_jump{
    "autoval_incremented_through_a_reference_after_the_jump",
    {{"  statval = 5;\n", "  statval = 5;\n  int& r = autoval;\n"},
     {"    std::puts(\"after longjmp:\");\n",
      "    r += 1;\n    std::puts(\"after longjmp:\");\n"}}};
inline const Variant autoval_copied_into_after_the_jump{
    "autoval_copied_into_after_the_jump",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <cstring>\n"},
     {"    std::puts(\"after longjmp:\");\n",
      "    const int src = 8;\n    std::memcpy(&autoval, &src, sizeof src);\n"
      "    std::puts(\"after longjmp:\");\n"}}};
// Changed between setjmp and longjmp by no name of its own: through a
// pointer, and by the kernel (read(2) from a pipe it filled).
inline const Variant autoval_set_through_a_pointer_between{
    "autoval_set_through_a_pointer_between",
    {{"  statval = 5;\n", "  statval = 5;\n  int* const at = &autoval;\n"},
     {"  autoval = 96;\n", "  *at = 96;\n"}}};
inline const Variant autoval_read_into_between{
    "autoval_read_into_between",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n\n#include <unistd.h>\n"},
     {"  autoval = 96;\n",
      "  int ends[2];\n  const int second = 96;\n"
      "  if (pipe(ends) != 0 || write(ends[1], &second, sizeof second) != sizeof second ||\n"
      "      read(ends[0], &autoval, sizeof autoval) != sizeof autoval)\n"
      "    return 1;\n"}}};
// Given 96 before setjmp and 96 again after it: a write all the same.
inline const Variant autoval_same_value_between{"autoval_same_value_between",
                                                {{"  autoval = 2;\n", "  autoval = 96;\n"}}};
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
// f2 jumps to a second setjmp, called after the second values: nothing
// changes between that call and the jump.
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

// Digraphs are the punctuators they spell: %> closes the struct, and
// main's braces spelled <% %> still make main a function.
inline const Variant digraph_struct_appended{
    "digraph_struct_appended",
    {{"  f1(autoval, regival, volaval, statval);\n}\n",
      "  f1(autoval, regival, volaval, statval);\n}\n\ntypedef struct { int v; %> t;\n"}}};
inline const Variant digraphs_in_main{"digraphs_in_main",
                                      {{"int main() {\n", "int main() <%\n"},
                                       {"    std::exit(0);\n  }\n", "    std::exit(0);\n  %>\n"},
                                       {"  f1(autoval, regival, volaval, statval);\n}\n",
                                        "  f1(autoval, regival, volaval, statval);\n%>\n"}}};

// f2 raises a signal whose handler jumps: with std::longjmp nothing is
// guaranteed in C++, with sigsetjmp and siglongjmp POSIX's rule holds.
inline const Variant longjmp_from_a_signal_handler{
    "longjmp_from_a_signal_handler",
    {{"#include <csetjmp>\n", "#include <csetjmp>\n#include <csignal>\n"},
     {"[[noreturn]] void f2() { std::longjmp(jmpbuffer, 1); }",
      "void on_signal(int) { std::longjmp(jmpbuffer, 1); }\n\n"
      "[[noreturn]] void f2() {\n  std::signal(SIGUSR1, on_signal);\n  std::raise(SIGUSR1);\n"
      "  std::abort();\n}"}}};
inline const Variant siglongjmp_from_a_signal_handler{
    "siglongjmp_from_a_signal_handler",
    {{"#include <csetjmp>\n", "#include <csetjmp>\n#include <csignal>\n"},
     {"std::jmp_buf jmpbuffer;", "sigjmp_buf jmpbuffer;"},
     {"[[noreturn]] void f2() { std::longjmp(jmpbuffer, 1); }",
      "void on_signal(int) { siglongjmp(jmpbuffer, 1); }\n\n"
      "[[noreturn]] void f2() {\n  std::signal(SIGUSR1, on_signal);\n  std::raise(SIGUSR1);\n"
      "  std::abort();\n}"},
     {"  if (setjmp(jmpbuffer) != 0) {", "  if (sigsetjmp(jmpbuffer, 1) != 0) {"}}};

// A second jmp_buf and a setjmp call of its own that no jump goes to: the
// rule speaks of the one f2's longjmp names.
inline const Variant two_jump_buffers{
    "two_jump_buffers",
    {{"std::jmp_buf jmpbuffer;\n", "std::jmp_buf jmpbuffer;\nstd::jmp_buf unused_point;\n"},
     {"  if (setjmp(jmpbuffer) != 0) {",
      "  if (setjmp(unused_point) != 0) std::abort();\n  if (setjmp(jmpbuffer) != 0) {"}}};
// The setjmp call, the changes and the report in a function of their own:
// the rule speaks of its automatics.
inline const Variant setjmp_in_run{"setjmp_in_run",
                                   {{"int main() {\n", "[[noreturn]] void run() {\n"},
                                    {"  f1(autoval, regival, volaval, statval);\n}\n",
                                     "  f1(autoval, regival, volaval, statval);\n}\n\n"
                                     "int main() { run(); }\n"}}};

// The same function in the unnamed namespace, which an optimiser may
// inline into main.
inline const Variant setjmp_in_run_of_internal_linkage{
    "setjmp_in_run_of_internal_linkage",
    {{"int main() {\n", "namespace {\n\n[[noreturn]] void run() {\n"},
     {"  f1(autoval, regival, volaval, statval);\n}\n",
      "  f1(autoval, regival, volaval, statval);\n}\n\n}  // namespace\n\n"
      "int main() { run(); }\n"}}};

// The report after the jump written with an output stream.
inline const Variant report_by_iostreams{
    "report_by_iostreams",
    {{"#include <cstdlib>\n", "#include <cstdlib>\n#include <iostream>\n"},
     {"    std::printf(report_format, globval, autoval, regival, volaval, statval);\n"
      "    std::exit(0);",
      "    std::cout << \"globval = \" << globval << \", autoval = \" << autoval\n"
      "              << \", regival = \" << regival << \", volaval = \" << volaval\n"
      "              << \", statval = \" << statval << '\\n';\n"
      "    std::exit(0);"}}};
// Both reports in another order: each column is the object it prints.
inline const Variant report_in_another_order{
    "report_in_another_order",
    {{"\"globval = %d, autoval = %d, regival = %d, volaval = %d, statval = %d\\n\"",
      "\"statval = %d, volaval = %d, regival = %d, autoval = %d, globval = %d\\n\""},
     {"report_format, globval, autoval, regival, volaval, statval);\n  f2();",
      "report_format, statval, volaval, regival, autoval, globval);\n  f2();"},
     {"    std::printf(report_format, globval, autoval, regival, volaval, statval);\n",
      "    std::printf(report_format, statval, volaval, regival, autoval, globval);\n"}}};
// The format's labels renamed: each column's head is its label.
inline const Variant labels_renamed{
    "labels_renamed",
    {{"\"globval = %d, autoval = %d, regival = %d, volaval = %d, statval = %d\\n\"",
      "\"g = %d, a = %d, r = %d, v = %d, s = %d\\n\""}}};
// Two labels far wider than a column, alike in their first letters: each
// head is cut short, numbered to tell them apart, and said whole below.
inline const Variant labels_too_wide{
    "labels_too_wide",
    {{"\"globval = %d, autoval = %d",
      "\"the_value_of_the_global_variable_after_the_jump_back_into_main = %d, "
      "the_value_of_the_automatic = %d"}}};
// A sixth value printed: no report of five.
inline const Variant sixth_value{
    "sixth_value",
    {{"\"globval = %d, autoval = %d", "\"extra = %d, globval = %d, autoval = %d"},
     {"report_format, globval, autoval, regival, volaval, statval);\n  f2();",
      "report_format, 100, globval, autoval, regival, volaval, statval);\n  f2();"},
     {"    std::printf(report_format, globval, autoval, regival, volaval, statval);\n",
      "    std::printf(report_format, 100, globval, autoval, regival, volaval, statval);\n"}}};
// Types whose name the source does not declare: the standard headers'
// aliases, which the compiled program resolves.
inline const Variant autoval_int32_t{
    "autoval_int32_t",
    {{"#include <cstdio>\n", "#include <cstdint>\n#include <cstdio>\n"},
     {"  int autoval;\n", "  std::int32_t autoval;\n"}}};
inline const Variant regival_sig_atomic_t{
    "regival_sig_atomic_t",
    {{"#include <cstdio>\n", "#include <csignal>\n#include <cstdio>\n"},
     {"  int regival;\n", "  std::sig_atomic_t regival;\n"}}};
// Constants that keep their second value from their declaration on.
inline const Variant regival_constexpr{"regival_constexpr",
                                       {{"  int regival;\n", "  constexpr int regival = 97;\n"},
                                        {"  regival = 3;\n", ""},
                                        {"  regival = 97;\n", ""}}};
inline const Variant statval_static_constexpr{
    "statval_static_constexpr",
    {{"  static int statval;\n", "  static constexpr int statval = 99;\n"},
     {"  statval = 5;\n", ""},
     {"  statval = 99;\n", ""}}};
// A class's static data member in place of globval that main alone names:
// f1 is handed its value.
inline const Variant globval_a_static_member_of_main_alone{
    "globval_a_static_member_of_main_alone",
    {{"int globval;\n", "struct Holder {\n  static int v;\n};\nint Holder::v;\n"},
     {"void f1(int autoval", "void f1(int globval_seen, int autoval"},
     {"report_format, globval, autoval, regival, volaval, statval);\n  f2();",
      "report_format, globval_seen, autoval, regival, volaval, statval);\n  f2();"},
     {"f1(autoval, regival", "f1(Holder::v, autoval, regival"},
     {"    std::printf(report_format, globval", "    std::printf(report_format, Holder::v"},
     {"  globval = 1;", "  Holder::v = 1;"},
     {"  globval = 95;", "  Holder::v = 95;"}}};

}  // namespace snapback_variants
