// SPDX-License-Identifier: BSD-2-Clause
#include "exec.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit.h"

namespace {

// A shell's statuses for a command it could not run.
constexpr int not_found_status = 127;
constexpr int not_runnable_status = 126;

}  // namespace

int exec_command(std::span<const std::string> args) {
  if (args.empty() || args[0].empty()) {
    std::fputs("usage: process-demos exec PROGRAM [ARG0 [ARG...]]\n", stderr);
    return kit::usage_status;
  }
  const std::string& name = args[0];
  const auto program = kit::find_on_path(name);
  if (!program) {
    fmt::print(stderr, "process-demos exec: {}: not found\n", kit::escaped(name));
    return not_found_status;
  }
  // execv wants writable char pointers, so the arguments are copied; pointers refers into these
  // strings, which must not change or move before the call.
  std::vector<std::string> vector(args.begin() + 1, args.end());
  std::vector<char*> pointers;
  for (std::string& argument : vector) pointers.push_back(argument.data());
  // With no ARG0 this null is the only entry, which makes the vector empty.
  pointers.push_back(nullptr);
  // Text still buffered would be lost once execv replaces the process.
  std::fflush(stdout);
  kit::unblock_interrupts();
  execv(program->c_str(), pointers.data());
  // Reached only when execv failed; errno is saved before printing can overwrite it.
  const int error = errno;
  fmt::print(stderr, "process-demos exec: {}: {}\n", kit::escaped(program->string()),
             std::strerror(error));
  return error == ENOENT ? not_found_status : not_runnable_status;
}
