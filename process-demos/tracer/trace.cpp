// SPDX-License-Identifier: BSD-2-Clause
#include "tracer/trace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/kit.h"

namespace {

constexpr std::string_view usage_text = "usage: process-demos trace [FILE]\n";

}  // namespace

int trace_command(std::span<const std::string> args) {
  if (kit::asks_for_help(args)) {
    std::fputs(usage_text.data(), stdout);
    return 0;
  }
  if (args.size() > 1 || (args.size() == 1 && args[0].size() > 1 && args[0][0] == '-')) {
    fmt::print(stderr, "process-demos trace: {}\n{}",
               args.size() > 1 ? "one FILE at most"
                               : fmt::format("unknown option {}", kit::escaped(args[0])),
               usage_text);
    return kit::usage_status;
  }
  const auto tracer = kit::libexec_file("linewalk-trace");
  if (!tracer) {
    std::fputs("process-demos trace: linewalk-trace is not among the kit's files\n", stderr);
    return 1;
  }
  if (args.size() == 1 && args[0] != "-") {
    const std::string name = kit::escaped(args[0]);
    const kit::UniqueFd file(open(args[0].c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file || fstat(file.get(), &info) != 0) {
      fmt::print(stderr, "process-demos trace: {}: {}\n", name, std::strerror(errno));
      return 1;
    }
    if (S_ISDIR(info.st_mode)) {
      fmt::print(stderr, "process-demos trace: {}: is a folder\n", name);
      return 1;
    }
    if (dup2(file.get(), STDIN_FILENO) < 0) {
      fmt::print(stderr, "process-demos trace: {}: {}\n", name, std::strerror(errno));
      return 1;
    }
  }
  const int error = kit::replace_with(*tracer, {"linewalk-trace"});
  fmt::print(stderr, "process-demos trace: {}: {}\n", kit::escaped(tracer->string()),
             std::strerror(error));
  return 1;
}
