// SPDX-License-Identifier: BSD-2-Clause
// linewalk's answer: the script the student was given, traced.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "kit/escape.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "lessons/linewalk/linewalk.h"

namespace lessons::linewalk {

std::string file_note(std::uint64_t /*seed*/, const std::filesystem::path& file) {
  return fmt::format("The script is in {0}\nTo trace it yourself:\n  process-demos trace {0}\n",
                     kit::shell_quoted(file.string()));
}

Answer answer(std::uint64_t /*seed*/, const std::filesystem::path& file) {
  const std::vector<std::string> argv = {kit::self_path().string(), "trace", file.string()};
  return from_run("process-demos trace " + kit::shell_quoted(file.string()),
                  kit::run(argv, answer_options()));
}

}  // namespace lessons::linewalk
