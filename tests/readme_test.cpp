// SPDX-License-Identifier: BSD-2-Clause
// The transcripts (```console blocks, indented too, as in a list) of the
// README and the lab sheet run as typed: each "$ " command in order, in one
// scratch folder per document, with the build's bin/ first on PATH and
// then a folder the test made (the shell's tools, one compiler of each
// family), standard error merged into standard output as a terminal shows
// them, and the folders that the commands make for the user (TMPDIR, the
// quiz's cache) inside the scratch folder. Each output is compared whole with the
// document's, unless the block follows a "<!-- output depends on the
// machine ... -->" note; such a command must still succeed. The commands
// that `process-demos show` prints are held to the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// What a terminal and a printed page show: every command as typed fits
// it, and so does the builder's table, shown or run.
constexpr std::size_t page_width = 80;

struct Command {
  int line;            // in the README, for the failure message
  std::string typed;   // without the "$ "; may span lines
  std::string output;  // as the README shows it
  bool compared = true;
};

constexpr std::string_view machine_note = "<!-- output depends on the machine";

// A command goes on over the next lines while a single quote is open, or
// after a line that ends in a pipe or an &&, as a shell reads it.
bool quote_open(const std::string& text) {
  return std::count(text.begin(), text.end(), '\'') % 2 == 1 || text.ends_with(" |") ||
         text.ends_with(" &&");
}

// Each line of the text wider than the page, after where it is from.
std::string lines_off_the_page(const std::string& text) {
  std::string wide;
  for (const std::string& line : testing_support::lines_of(text))
    if (line.size() > page_width) wide += std::to_string(line.size()) + ": " + line + "\n";
  return wide;
}

// The line without the block's indent; a line indented less loses what
// it has.
std::string unindented(const std::string& line, std::size_t indent) {
  const std::size_t spaces = std::min(indent, line.find_first_not_of(' ') == std::string::npos
                                                  ? line.size()
                                                  : line.find_first_not_of(' '));
  return line.substr(spaces);
}

std::vector<Command> transcripts(const std::string& document) {
  std::vector<Command> commands;
  std::istringstream in(document);
  std::string line;
  bool in_block = false;
  bool machine_dependent = false;
  std::size_t indent = 0;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!in_block) {
      const std::size_t text_start = line.find_first_not_of(' ');
      const std::string text = text_start == std::string::npos ? "" : line.substr(text_start);
      if (text.rfind(machine_note, 0) == 0) machine_dependent = true;
      if (text == "```console") {
        in_block = true;
        indent = text_start;
      } else if (!text.empty() && text.rfind("<!--", 0) != 0) {
        machine_dependent = false;
      }
      continue;
    }
    line = unindented(line, indent);
    if (line == "```") {
      in_block = false;
      machine_dependent = false;
      continue;
    }
    if (line.rfind("$ ", 0) == 0) {
      Command command{number, line.substr(2), "", !machine_dependent};
      while (quote_open(command.typed) && std::getline(in, line)) {
        ++number;
        command.typed += "\n" + unindented(line, indent);
      }
      commands.push_back(command);
    } else if (!commands.empty()) {
      commands.back().output += line + "\n";
    }
  }
  return commands;
}

// Whether the command ends in the builder's table.
bool prints_the_table(const std::string& typed) {
  const std::size_t builds = typed.rfind("process-demos builds");
  return builds != std::string::npos && typed.find("--tsv", builds) == std::string::npos &&
         typed.find("--list", builds) == std::string::npos &&
         typed.find("--copy", builds) == std::string::npos;
}

std::string single_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs each command in order in one scratch folder and compares its output
// with the one shown, or only checks that it succeeds; path_variable, when
// given, is the PATH after the build's bin/.
void expect_each_runs_as_shown(const std::vector<Command>& commands, const std::string& where,
                               const std::string& path_variable = {}) {
  testing_support::ScratchDir scratch("transcript");
  const std::string bin = std::filesystem::path(PROCESS_DEMOS_PATH).parent_path().string();
  std::vector<std::string> private_folders = {"TMPDIR=" + scratch.path(),
                                              "XDG_CACHE_HOME=" + scratch.path() + "/cache"};
  if (!path_variable.empty()) private_folders.push_back("PATH=" + path_variable);
  for (const Command& command : commands) {
    SCOPED_TRACE(where + ":" + std::to_string(command.line) + ": $ " + command.typed);
    const std::string script = "cd " + single_quoted(scratch.path()) +
                               " || exit 99\nPATH=" + single_quoted(bin) +
                               ":$PATH; export PATH\nexec 2>&1\n" + command.typed + "\n";
    testing_support::Invocation invocation{{"sh", "-c", script}};
    invocation.extra_env = private_folders;
    invocation.extra_env.push_back("COLUMNS=" + std::to_string(page_width));
    const auto result = testing_support::run_program("/bin/sh", invocation);
    EXPECT_EQ(lines_off_the_page("$ " + command.typed), "");
    if (prints_the_table(command.typed)) {
      EXPECT_EQ(lines_off_the_page(command.output), "");
      EXPECT_EQ(lines_off_the_page(result.out), "");
    }
    if (command.compared) {
      EXPECT_TRUE(testing_support::same_text(command.output, result.out));
    } else {
      EXPECT_TRUE(testing_support::exited_zero(result)) << result.out;
    }
  }
}

// What the documents' commands run beyond the shell's tools: a compiler of
// each family, and od, with which the lab sheet shows bytes.
const std::vector<std::string> documents_need = {"g++", "clang++", "od"};

class Transcripts : public testing::TestWithParam<const char*> {};

TEST_P(Transcripts, EveryCommandRunsAsTyped) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const std::string name = GetParam();
  std::ifstream file(std::string(PROJECT_SOURCE) + "/" + name, std::ios::binary);
  std::stringstream document;
  document << file.rdbuf();
  const std::vector<Command> commands = transcripts(document.str());
  ASSERT_FALSE(commands.empty()) << "no ```console block in " << name;
  // One compiler of each family, as for the show below: a transcript whose
  // output is the machine's compilers is held to succeed and fit the page,
  // which every compiler at every level would only make slower to learn.
  expect_each_runs_as_shown(commands, name, testing_support::hermetic_path(documents_need));
}

// The commands that `process-demos show` prints after "$ ": each one's
// output runs up to the next blank line, command or lesson heading, and
// the kit's own notes stand apart after a blank line, so that a learner
// who types the command sees exactly the block shown.
std::vector<Command> shown_commands(const std::string& shown) {
  std::vector<Command> commands;
  std::istringstream in(shown);
  std::string line;
  bool in_output = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("$ ", 0) == 0) {
      Command command{number, line.substr(2), ""};
      while (quote_open(command.typed) && std::getline(in, line)) {
        ++number;
        command.typed += "\n" + line;
      }
      commands.push_back(command);
      in_output = true;
    } else if (line.empty() || line.rfind("== ", 0) == 0) {
      in_output = false;
    } else if (in_output) {
      commands.back().output += line + "\n";
    }
  }
  return commands;
}

// Shown with the build's bin/ first on PATH, and with it alone there (no
// compiler: the builds are skipped, and no command is shown for them), and
// with the programs not on PATH, when show first says how to reach them.
// That note aside, the last shows what the first does, commands and
// outputs, which the first has run already: the same commands would run
// the same way, since each runs with the build's bin/ first on PATH.
// What is shown is the point, not the compilers, which the conformance
// tests take one by one: PATH holds the shell's tools and one g++ and one
// clang++ here, so that the builds show a row of each family, and no
// installed copy of the programs.
TEST(ShownCommands, EachRunsAsTypedAndPrintsTheBlockShown) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const std::string bin = std::filesystem::path(PROCESS_DEMOS_PATH).parent_path().string();
  const std::string machine_path = testing_support::hermetic_path({"g++", "clang++"});
  struct Case {
    const char* name;
    std::string path;
    bool says_how_to_reach;
    bool shows_what_the_first_shows = false;
  };
  std::vector<Command> first_shown;
  for (const Case& c :
       {Case{"bin first", bin + ":" + machine_path, false}, Case{"bin alone", bin, false},
        Case{"programs not on PATH", machine_path, true, true}}) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchDir scratch("show");
    testing_support::Invocation invocation{{"process-demos", "show"}};
    invocation.extra_env = {"TMPDIR=" + scratch.path(), "PATH=" + c.path};
    const auto shown = testing_support::run_program(PROCESS_DEMOS_PATH, invocation);
    ASSERT_TRUE(testing_support::exited_zero(shown)) << shown.out << shown.err;
    // The line that says how to reach them must itself work when typed.
    const std::size_t note = shown.out.find("\n  PATH=");
    EXPECT_EQ(note != std::string::npos, c.says_how_to_reach) << shown.out;
    if (note != std::string::npos) {
      const std::string typed =
          shown.out.substr(note + 3, shown.out.find('\n', note + 1) - note - 3);
      testing_support::Invocation reach{
          {"sh", "-c", typed + "; export PATH; command -v paramdump"}};
      reach.extra_env = {"PATH=" + c.path};
      const auto reached = testing_support::run_program("/bin/sh", reach);
      EXPECT_EQ(reached.out, bin + "/paramdump\n") << typed;
    }
    const std::vector<Command> commands = shown_commands(shown.out);
    ASSERT_FALSE(commands.empty()) << shown.out;
    if (c.shows_what_the_first_shows) {
      ASSERT_EQ(commands.size(), first_shown.size()) << shown.out;
      for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].typed, first_shown[i].typed);
        EXPECT_TRUE(testing_support::same_text(first_shown[i].output, commands[i].output))
            << "$ " << commands[i].typed;
      }
      continue;
    }
    if (first_shown.empty()) first_shown = commands;
    expect_each_runs_as_shown(commands, std::string("process-demos show, ") + c.name, machine_path);
  }
}

// The lab sheet is printed (man -t): every line of its examples, commands
// and outputs alike, fits a page at 80 columns from the block's indent,
// which the page keeps from the item the block is in.
TEST(LabSheet, EveryExampleLineFitsThePrintedPage) {
  std::ifstream file(std::string(PROJECT_SOURCE) + "/docs/lab-sheet.md");
  ASSERT_TRUE(file);
  std::string off_the_page;
  bool in_block = false;
  std::size_t indent = 0;
  std::size_t blocks = 0;
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    const std::size_t text_start = line.find_first_not_of(' ');
    if (text_start != std::string::npos && line.compare(text_start, 3, "```") == 0) {
      in_block = !in_block;
      indent = text_start;
      blocks += in_block ? 1 : 0;
      continue;
    }
    if (in_block && !lines_off_the_page(unindented(line, indent)).empty())
      off_the_page += std::to_string(number) + ": " + line + "\n";
  }
  EXPECT_GT(blocks, 10u);
  EXPECT_EQ(off_the_page, "");
}

INSTANTIATE_TEST_SUITE_P(Documents, Transcripts, testing::Values("README.md", "docs/lab-sheet.md"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
