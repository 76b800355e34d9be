// SPDX-License-Identifier: BSD-2-Clause
// Starts a built program the way a shell or a script would, but with every
// detail under the test's control, and reports what came out.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A terminal is a new pseudo-terminal in raw mode, so the program's stdio
// sees a terminal and the test reads its bytes as written.
enum class StdoutTo { pipe, regular_file, dev_full, closed, terminal };

struct Invocation {
  // The whole argument vector, argv[0] included; may be empty.
  std::vector<std::string> argv;
  // Bytes the program finds on standard input; nullopt closes it instead.
  std::optional<std::string> stdin_bytes = std::string();
  StdoutTo stdout_to = StdoutTo::pipe;
  // Added to the test's own environment, as NAME=value.
  std::vector<std::string> extra_env;
  // Measure the program's peak resident set (argv[0] becomes its path).
  bool measure_memory = false;
  // A library for the loader to load first (LD_PRELOAD), whatever
  // characters its path holds.
  std::string preload;
  // A run that takes longer is killed, with everything it started.
  int timeout_seconds = 120;
  // Standard output and error together may hold this much; a run that
  // writes more is killed. A regular-file stdout can grow no further.
  size_t output_limit = 64u << 20;
  // With a terminal stdout: the program leads a session of its own, whose
  // controlling terminal is that pseudo-terminal, as in a login shell.
  bool controlling_terminal = false;
  // The largest file the program may write (RLIMIT_FSIZE), when set.
  std::optional<size_t> file_size_limit;
};

struct RunResult {
  std::string out;  // empty unless stdout was a pipe, a regular file or a terminal
  std::string err;
  bool exited = false;
  int exit_status = -1;  // when exited
  int signal = 0;        // when killed by a signal
  long max_rss_kib = 0;  // when measured: the program's peak resident set
  bool timed_out = false;
  bool output_overflowed = false;
  // With a controlling terminal: its modes differ after the run from what
  // they were before it.
  bool terminal_modes_changed = false;
  // The write system calls the process made, to any descriptor, as the
  // kernel counted them, with those of the children it reaped; -1 when the
  // kernel does not say. With measure_memory the measuring helper's own
  // count is added to the program's.
  long write_calls = -1;
};

// Starts the program at path. Every descriptor but the three standard ones
// (and those the invocation passes on) is closed in it, whatever the test
// process was started with. A program that cannot be started exits 127,
// with "run_program: execve PATH: REASON" on its standard error.
RunResult run_program(const std::string& path, const Invocation& invocation);

// Runs body in a child of the test process, wired as run_program wires a
// program (argv, extra_env, preload and measure_memory aside), and ends the
// child with exit(body()), as a return from main would.
RunResult run_function(const std::function<int()>& body, const Invocation& invocation);

// One row of a table of runs: its name, which names the test, and how the
// program is started.
struct NamedInvocation {
  const char* name;
  Invocation invocation;
};

// Names each test of a table after its row's name member.
struct CaseName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

// Why a test that starts the target's programs from a shell is skipped in
// a cross build: the shell is the build machine's, and the kernel, with no
// binfmt_misc entry for the target, cannot start the target's programs
// from it; only the harness and process-demos go through the emulator.
constexpr char shell_cannot_start_target_programs[] =
    "a shell of the build machine cannot start the target's programs: the kernel has no "
    "binfmt_misc entry for them, and only the harness and process-demos go through the emulator";

// The program under test: the one this build made at built_path or, when
// PROGRAMS_FROM_PATH is set, the one of that name found on PATH (an
// installed copy).
std::string program_under_test(const std::string& built_path);

// Whole-text comparison that stays cheap for big texts: a mismatch reports
// its first differing line, not a diff.
testing::AssertionResult same_text(const std::string& expected, const std::string& actual);

// A text's lines, without their newlines; a last line without one counts.
std::vector<std::string> lines_of(const std::string& text);

// A line's fields at each separator; an empty field counts, so a line
// without the separator is one field.
std::vector<std::string> fields_of(const std::string& line, char separator);

// What a test can read back of a program's output: all of it when standard
// output was a pipe, a regular file or a terminal, nothing otherwise.
std::string readable_part(StdoutTo to, const std::string& output);

// The shared objects named by DT_NEEDED in an ELF file's dynamic section.
std::vector<std::string> needed_libraries(const std::string& elf_path);

// What an ELF file's headers say of how the loader treats it.
struct LoadFacts {
  std::vector<std::string> needed;  // DT_NEEDED, in order
  bool relro = false;               // a PT_GNU_RELRO segment
  bool bind_now = false;            // DF_BIND_NOW in DT_FLAGS, or DF_1_NOW in DT_FLAGS_1
};
LoadFacts load_facts(const std::string& elf_path);

// How the result reads in a failure message.
std::string describe(const RunResult& result);

// The process exited with status 0.
testing::AssertionResult exited_zero(const RunResult& result);

// The process exited with status 0 and wrote nothing to standard error.
testing::AssertionResult exited_zero_quietly(const RunResult& result);

// A PATH of one folder, made at into, holding a link to each program
// named, the first of its name on path_variable: a child given it finds
// these and nothing else of what the machine has installed, neither an
// installed copy of the programs under test nor every compiler at every
// level. A C++ compiler named brings the assembler and the linker it runs
// from PATH. A name not found is left out, as a machine without it would.
std::string path_of(const std::string& path_variable, const std::vector<std::string>& programs,
                    const std::string& into);

// The same, from the test's own PATH (the C library's default without one).
std::string path_of(const std::vector<std::string>& programs, const std::string& into);

// The shell and the utilities that the suite's scripts, and the commands a
// lesson shows, run by name.
extern const std::vector<std::string> shell_utilities;

// A PATH of the shell and its utilities and the compilers named, from the
// test's own PATH, made once for each set of compilers in a test binary:
// what a test gives the kit, so that nothing the machine has installed
// beyond them (an installed copy of the programs under test, every other
// compiler) decides a result.
std::string hermetic_path(const std::vector<std::string>& compilers = {});

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds
// when it goes. Failing to make one throws, naming the template and errno.
class ScratchDir {
 public:
  explicit ScratchDir(const char* stem);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // Leaves the folder in place when this goes.
  void release() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace testing_support
