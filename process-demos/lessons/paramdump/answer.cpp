// SPDX-License-Identifier: BSD-2-Clause
// paramdump's answer: the exercise's command line run by the shell.
#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/escape.h"
#include "kit/process.h"
#include "lessons/paramdump/paramdump.h"

namespace lessons::paramdump {

std::string file_note(std::uint64_t /*seed*/, const std::filesystem::path& file) {
  return fmt::format("The command line is in {0}\nTo run it yourself:\n  sh {0}\n",
                     kit::shell_quoted(file.string()));
}

Answer answer(std::uint64_t seed, const std::filesystem::path& /*file*/) {
  const std::string command_line = quiz::paramdump_exercise(seed).command_line;
  // The shell finds paramdump as a user's shell would, the kit's own first.
  const std::filesystem::path programs =
      std::filesystem::path(installed_program("paramdump")).parent_path();
  const char* path = std::getenv("PATH");
  kit::RunOptions options = answer_options();
  options.environment_additions = {
      "PATH=" + programs.string() +
      (path != nullptr && *path != '\0' ? ":" + std::string(path) : "")};
  return from_run(command_line,
                  kit::run(std::vector<std::string>{"/bin/sh", "-c", command_line}, options));
}

}  // namespace lessons::paramdump
