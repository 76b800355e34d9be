// SPDX-License-Identifier: BSD-2-Clause
// The README's transcripts (```console blocks) run as typed: each "$ "
// command in order, in one scratch folder, with the build's bin/ first on
// PATH, standard error merged into standard output as a terminal shows
// them. Each output is compared whole with the README's, unless the block
// follows a "<!-- output depends on the machine ... -->" note; such a
// command must still succeed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

struct Command {
  int line;            // in the README, for the failure message
  std::string typed;   // without the "$ "; may span lines
  std::string output;  // as the README shows it
  bool compared = true;
};

constexpr std::string_view machine_note = "<!-- output depends on the machine";

// A command goes on over the next lines while a single quote is open.
bool quote_open(const std::string& text) {
  return std::count(text.begin(), text.end(), '\'') % 2 == 1;
}

std::vector<Command> transcripts(const std::string& readme) {
  std::vector<Command> commands;
  std::istringstream in(readme);
  std::string line;
  bool in_block = false;
  bool machine_dependent = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!in_block) {
      if (line.rfind(machine_note, 0) == 0) machine_dependent = true;
      if (line == "```console")
        in_block = true;
      else if (!line.empty() && line.rfind("<!--", 0) != 0)
        machine_dependent = false;
      continue;
    }
    if (line == "```") {
      in_block = false;
      machine_dependent = false;
      continue;
    }
    if (line.rfind("$ ", 0) == 0) {
      Command command{number, line.substr(2), "", !machine_dependent};
      while (quote_open(command.typed) && std::getline(in, line)) {
        ++number;
        command.typed += "\n" + line;
      }
      commands.push_back(command);
    } else if (!commands.empty()) {
      commands.back().output += line + "\n";
    }
  }
  return commands;
}

std::string single_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TEST(Readme, EveryTranscriptRunsAsTyped) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  std::ifstream file(std::string(PROJECT_SOURCE) + "/README.md", std::ios::binary);
  std::stringstream readme;
  readme << file.rdbuf();
  const std::vector<Command> commands = transcripts(readme.str());
  ASSERT_FALSE(commands.empty()) << "no ```console block in the README";

  testing_support::ScratchDir scratch("readme");
  const std::string bin = std::filesystem::path(PROCESS_DEMOS_PATH).parent_path().string();
  for (const Command& command : commands) {
    SCOPED_TRACE("README.md:" + std::to_string(command.line) + ": $ " + command.typed);
    const std::string script = "cd " + single_quoted(scratch.path()) +
                               " || exit 99\nPATH=" + single_quoted(bin) +
                               ":$PATH; export PATH\nexec 2>&1\n" + command.typed + "\n";
    const auto result = testing_support::run_program("/bin/sh", {{"sh", "-c", script}});
    if (command.compared) {
      EXPECT_TRUE(testing_support::same_text(command.output, result.out));
    } else {
      EXPECT_TRUE(testing_support::exited_zero(result)) << result.out;
    }
  }
}

}  // namespace
