// SPDX-License-Identifier: BSD-2-Clause
// paramdump's answer: the exercise's command line run by the shell.
#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kit/escape.h"
#include "kit/process.h"
#include "lessons/paramdump/paramdump.h"

namespace lessons::paramdump {

namespace {

kit::RunResult real_run(const std::string& command_line) {
  // The shell finds paramdump as a user's shell would, the kit's own first.
  const std::filesystem::path programs =
      std::filesystem::path(installed_program("paramdump")).parent_path();
  const char* path = std::getenv("PATH");
  kit::RunOptions options = answer_options();
  options.environment_additions = {
      "PATH=" + programs.string() +
      (path != nullptr && *path != '\0' ? ":" + std::string(path) : "")};
  return kit::run(std::vector<std::string>{"/bin/sh", "-c", command_line}, options);
}

}  // namespace

std::string file_note(std::uint64_t /*seed*/, int /*level*/, const std::filesystem::path& file) {
  return fmt::format("The command line is in {0}\nTo run it yourself:\n  sh {0}\n",
                     kit::shell_quoted(file.string()));
}

Answer answer(std::uint64_t seed, int level, const std::filesystem::path& /*file*/) {
  const std::string command_line = quiz::paramdump_exercise(seed, level).command_line;
  return from_run(command_line, real_run(command_line));
}

// An entry starts at the line "argv[N]: " of the next index; any other line
// is the rest of the entry before it, which held a newline.
Key key(std::uint64_t seed, int level, const std::filesystem::path& /*file*/) {
  const std::string command_line = quiz::paramdump_exercise(seed, level).command_line;
  const kit::RunResult run = real_run(command_line);
  Key key;
  if (const Answer failed = from_run(command_line, run); !failed.ran) {
    key.failure = failed.text;
    return key;
  }
  std::vector<std::string> entries;
  for (std::size_t start = 0; start < run.out.size();) {
    std::size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string_view line = std::string_view(run.out).substr(start, end - start);
    start = end + 1;
    const std::string lead = quiz::argv_part(entries.size()) + ": ";
    if (line.starts_with(lead))
      entries.emplace_back(line.substr(lead.size()));
    else if (!entries.empty())
      entries.back() += "\n" + std::string(line);
  }
  key.parts.push_back({.name = "entries",
                       .value = std::to_string(entries.size()),
                       .reason = "the shell splits the line into words at the blanks that no quote "
                                 "or backslash protects; each word is an entry",
                       .points = 1});
  for (std::size_t i = 0; i < entries.size(); ++i)
    key.parts.push_back({.name = quiz::argv_part(i),
                         .value = quiz::entry_value(entries[i]),
                         .reason = i == 0
                                       ? "argv[0] is the name the command was typed as"
                                       : "the word with its quotes and quoting backslashes removed",
                         .points = 1});
  return key;
}

}  // namespace lessons::paramdump
