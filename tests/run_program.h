// SPDX-License-Identifier: BSD-2-Clause
// Starts a built program the way a shell or a script would, but with every
// detail under the test's control, and reports what came out.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

enum class StdoutTo { pipe, regular_file, dev_full, closed };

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
  // writes more is killed.
  size_t output_limit = 64u << 20;
};

struct RunResult {
  std::string out;  // empty unless stdout was a pipe or a regular file
  std::string err;
  bool exited = false;
  int exit_status = -1;  // when exited
  int signal = 0;        // when killed by a signal
  long max_rss_kib = 0;  // when measured: the program's peak resident set
  bool timed_out = false;
  bool output_overflowed = false;
};

RunResult run_program(const std::string& path, const Invocation& invocation);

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

// The program under test: the one this build made at built_path or, when
// PROGRAMS_FROM_PATH is set, the one of that name found on PATH (an
// installed copy).
std::string program_under_test(const std::string& built_path);

// Whole-text comparison that stays cheap for big texts: a mismatch reports
// its first differing line, not a diff.
testing::AssertionResult same_text(const std::string& expected, const std::string& actual);

// A text's lines, without their newlines; a last line without one counts.
std::vector<std::string> lines_of(const std::string& text);

// What a test can read back of a program's output: all of it when standard
// output was a pipe or a regular file, nothing otherwise.
std::string readable_part(StdoutTo to, const std::string& output);

// The shared objects named by DT_NEEDED in an ELF file's dynamic section.
std::vector<std::string> needed_libraries(const std::string& elf_path);

// How the result reads in a failure message.
std::string describe(const RunResult& result);

// The process exited with status 0.
testing::AssertionResult exited_zero(const RunResult& result);

// The process exited with status 0 and wrote nothing to standard error.
testing::AssertionResult exited_zero_quietly(const RunResult& result);

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds
// when it goes.
class ScratchDir {
 public:
  explicit ScratchDir(const char* stem);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testing_support
