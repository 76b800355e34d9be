// SPDX-License-Identifier: BSD-2-Clause
#include "tracer/trace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/options.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "kit/unique_fd.h"

namespace {

// Standard input as the tracer's, from FILE; "-" names standard input
// itself.
void read_from(const std::string& file) {
  if (file == "-") return;
  const std::string name = kit::escaped(file);
  auto failed = [&](std::string_view reason) {
    return kit::Error(fmt::format("{}: {}", name, reason));
  };
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; what is not a regular file is refused before anything reads it.
  const kit::UniqueFd opened(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!opened || fstat(opened.get(), &info) != 0) throw failed(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) throw failed("is a folder");
  if (!S_ISREG(info.st_mode))
    throw failed("not a regular file; give a pipe or a device as standard input");
  if (fcntl(opened.get(), F_SETFL, 0) != 0 || dup2(opened.get(), STDIN_FILENO) < 0)
    throw failed(std::strerror(errno));
}

}  // namespace

int trace_command(std::span<const std::string> args) {
  const kit::CommandLine line = kit::parse_command_line(args, {});
  if (line.operands.size() > 1) throw kit::UsageError("one FILE at most");
  if (line.help) {
    // A failed write shows at main's flush of standard output.
    (void)std::fputs(kit::command_usage().c_str(), stdout);
    return 0;
  }
  const auto tracer = kit::libexec_file("linewalk-trace");
  if (!tracer) throw kit::Error("linewalk-trace is not among the kit's files");
  if (!line.operands.empty()) read_from(line.operands[0]);
  const int error = kit::replace_with(*tracer, {"linewalk-trace"});
  throw kit::Error(fmt::format("{}: {}", kit::escaped(tracer->string()), std::strerror(error)));
}
