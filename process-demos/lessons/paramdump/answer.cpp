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
                       .points = 1,
                       .idea = "how the shell splits the line into words"});
  // Every seed of the level has these parts, even a run that printed fewer
  // entries, which then has none to give them.
  const std::size_t alone = quiz::paramdump_entries_graded_alone(level);
  for (std::size_t i = 0; i < alone; ++i)
    key.parts.push_back({.name = quiz::argv_part(i),
                         .value = i < entries.size() ? quiz::entry_value(entries[i])
                                                     : quiz::paramdump_rest_value({}),
                         .reason = i == 0
                                       ? "argv[0] is the name the command was typed as"
                                       : "the word with its quotes and quoting backslashes removed",
                         .points = 1,
                         .idea = i == 0 ? "argv[0], the name typed"
                                        : "a word with its quotes and backslashes removed"});
  std::vector<std::string> rest;
  std::string written;
  for (std::size_t i = alone; i < entries.size(); ++i) {
    rest.push_back(quiz::argv_part(i) + ": " + quiz::entry_value(entries[i]));
    written += rest.back() + "\n";
  }
  key.parts.push_back({.name = std::string(quiz::paramdump_rest_part()),
                       .value = quiz::paramdump_rest_value(rest),
                       .reason = "every entry after argv[" + std::to_string(alone - 1) +
                                 "], each word with its quotes and quoting backslashes removed, "
                                 "and no line past the last",
                       .points = 1,
                       .written = written,
                       .idea = "the words after the first ones"});
  return key;
}

}  // namespace lessons::paramdump
