// SPDX-License-Identifier: BSD-2-Clause
// Every program's manual page renders without a single warning, and names
// this project and its version as the system it belongs to; process-demos'
// synopsis names each subcommand and option that its usage does, and its
// lists of lessons are the registry's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lessons/registry.h"
#include "run_program.h"

namespace {

class ManPage : public testing::TestWithParam<const char*> {};

// Each program's page sits beside its source; the command's beside its main.
std::string page_of(const char* program) {
  const std::string folder =
      std::string(program) == "process-demos" ? "process-demos/cli" : program;
  return std::string(PROJECT_SOURCE) + "/" + folder + "/" + program + ".1";
}

TEST_P(ManPage, RendersWithoutWarnings) {
  if (std::string(GROFF_PATH).empty()) GTEST_SKIP() << "groff is not on this machine";
  const auto result = testing_support::run_program(
      GROFF_PATH, {{"groff", "-mdoc", "-ww", "-z", page_of(GetParam())}});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
}

TEST_P(ManPage, NamesTheProjectAndItsVersion) {
  std::ifstream page(page_of(GetParam()));
  std::string line;
  std::string os;
  while (std::getline(page, line))
    if (line.rfind(".Os", 0) == 0) os = line;
  EXPECT_EQ(os, std::string(".Os process-demos ") + PROJECT_VERSION_TEXT);
}

// man looks beside each bin/ on PATH, in ../share/man: the build tree holds
// each page there, gzipped as installed, so the README's one PATH line
// reaches the pages too.
TEST_P(ManPage, SitsInTheBuildTreeWhereManLooks) {
  const std::string page = std::filesystem::path(PROCESS_DEMOS_PATH).parent_path().string() +
                           "/../share/man/man1/" + GetParam() + ".1.gz";
  const auto unpacked = testing_support::run_program("/bin/gzip", {{"gzip", "-dc", page}});
  ASSERT_TRUE(testing_support::exited_zero_quietly(unpacked)) << page;
  std::ifstream source(page_of(GetParam()), std::ios::binary);
  std::stringstream text;
  text << source.rdbuf();
  EXPECT_TRUE(testing_support::same_text(text.str(), unpacked.out));
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPage,
                         testing::Values("snapback", "lastwords", "linewalk", "paramdump",
                                         "process-demos"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The lab sheet as process-demos-lab(7), where man looks from the build's
// bin/: it renders without a warning, its table through tbl, and holds
// every heading and every command of the sheet it is made from, with the
// ASCII quotes, carets and tildes that a command needs when it is typed
// from paper.
TEST(LabPage, RendersTheWholeSheet) {
  const std::string page = std::filesystem::path(PROCESS_DEMOS_PATH).parent_path().string() +
                           "/../share/man/man7/process-demos-lab.7.gz";
  const auto unpacked = testing_support::run_program("/bin/gzip", {{"gzip", "-dc", page}});
  ASSERT_TRUE(testing_support::exited_zero_quietly(unpacked)) << page;
  EXPECT_TRUE(unpacked.out.starts_with("'\\\" t\n.TH PROCESS-DEMOS-LAB 7 "));
  std::ifstream sheet(std::string(PROJECT_SOURCE) + "/docs/lab-sheet.md");
  std::size_t headings = 0;
  for (std::string line; std::getline(sheet, line);) {
    if (line.starts_with("## ")) {
      ++headings;
      EXPECT_NE(unpacked.out.find(".SH \"" + line.substr(3) + "\"\n"), std::string::npos) << line;
    }
    const std::size_t command = line.find("$ ");
    if (command != std::string::npos && line.find_first_not_of(' ') == command) {
      // As roff reads it: each backslash written \e, and each character
      // troff would print as another by its name.
      const std::map<char, std::string> named = {
          {'\\', "\\e"}, {'\'', "\\(aq"}, {'`', "\\(ga"}, {'^', "\\(ha"}, {'~', "\\(ti"}};
      std::string shown;
      for (const char c : line.substr(command)) {
        const auto name = named.find(c);
        shown += name != named.end() ? name->second : std::string(1, c);
      }
      EXPECT_NE(unpacked.out.find(shown), std::string::npos) << line;
    }
  }
  EXPECT_GE(headings, 5u);
  if (std::string(GROFF_PATH).empty()) GTEST_SKIP() << "groff is not on this machine";
  const auto rendered = testing_support::run_program(
      GROFF_PATH, {{"groff", "-t", "-man", "-ww", "-z"}, unpacked.out});
  EXPECT_TRUE(testing_support::exited_zero_quietly(rendered));
}

// "builds --all", "quiz --key", "show", "--help": each subcommand of a
// form, alone and with each option the form gives it.
using Forms = std::set<std::string>;

void add_form(Forms& forms, const std::string& subcommand, const std::set<std::string>& options) {
  forms.insert(subcommand);
  for (const std::string& option : options)
    forms.insert(subcommand.empty() ? option : subcommand + " " + option);
}

const std::set<std::string> lessons = {"snapback", "lastwords", "linewalk", "paramdump"};

// From the usage: one form from each line that names the command, and the
// lines under it that go on with it; its subcommand the first word after
// the command's name (show's in brackets), its options the words from "--".
Forms usage_forms(const std::string& usage) {
  static const std::regex word("[a-z]+");
  static const std::regex option("--[a-z]+");
  std::vector<std::string> form_lines;
  for (const std::string& line : testing_support::lines_of(usage)) {
    if (line.find("process-demos") != std::string::npos || form_lines.empty())
      form_lines.push_back(line);
    else
      form_lines.back() += line;
  }
  Forms forms;
  for (const std::string& line : form_lines) {
    const std::size_t name_end = line.find("process-demos") + std::string("process-demos").size();
    const std::string rest = line.substr(name_end);
    std::smatch first;
    std::string subcommand;
    const std::size_t first_option = rest.find("--");
    if (std::regex_search(rest, first, word) &&
        (first_option == std::string::npos || first.position(0) < static_cast<long>(first_option)))
      subcommand = first.str();
    std::set<std::string> options;
    for (std::sregex_iterator it(rest.begin(), rest.end(), option), end; it != end; ++it)
      options.insert(it->str());
    add_form(forms, subcommand, options);
  }
  return forms;
}

// From the page's SYNOPSIS: one form for each .Nm, its subcommand the first
// Cm, its options each flag after an Fl ("Fl -all | Fl -tsv", "Fl -help | -version").
Forms synopsis_forms(std::istream& page) {
  Forms forms;
  bool in_synopsis = false;
  bool in_form = false;
  std::string subcommand;
  std::set<std::string> options;
  auto finish = [&] {
    if (in_form) add_form(forms, subcommand, options);
    subcommand.clear();
    options.clear();
  };
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".Sh ", 0) == 0) {
      if (in_synopsis) break;
      in_synopsis = line == ".Sh SYNOPSIS";
      continue;
    }
    if (!in_synopsis) continue;
    if (line == ".Nm") {
      finish();
      in_form = true;
      continue;
    }
    std::istringstream words(line.substr(line.rfind('.', 0) == 0 ? 1 : 0));
    bool after_fl = false;
    bool after_cm = false;
    for (std::string token; words >> token;) {
      const bool macro = token.size() == 2 && std::isupper(static_cast<unsigned char>(token[0]));
      if (macro) {
        after_fl = token == "Fl";
        after_cm = token == "Cm";
        continue;
      }
      if (after_cm && subcommand.empty()) subcommand = token;
      if (after_fl && token.size() > 1 && token[0] == '-' &&
          std::isalpha(static_cast<unsigned char>(token[1])))
        options.insert("-" + token);
    }
  }
  finish();
  return forms;
}

TEST(ProcessDemosPage, SynopsisHasEveryFormOfTheUsage) {
  const auto help = testing_support::run_program(PROCESS_DEMOS_PATH, {{"process-demos", "--help"}});
  ASSERT_TRUE(testing_support::exited_zero_quietly(help));
  std::ifstream page(page_of("process-demos"));
  ASSERT_TRUE(page) << page_of("process-demos");
  const Forms from_usage = usage_forms(help.out);
  EXPECT_TRUE(from_usage.count("builds --tsv") && from_usage.count("quiz --key"))
      << "the usage reader lost its forms";
  EXPECT_EQ(synopsis_forms(page), from_usage);
}

// The lessons a section of the page lists: the first run of lines
// ".Cm NAME", ".Cm NAME ," or ".Cm NAME ." after its .Ss line, which a line
// "and" or "or" may join.
std::vector<std::string> listed_lessons(std::istream& page, const std::string& section) {
  static const std::regex listed(R"(\.Cm ([a-z]+)( [,.])?)");
  std::vector<std::string> names;
  bool in_section = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".Ss ", 0) == 0 || line.rfind(".Sh ", 0) == 0) {
      if (in_section) break;
      in_section = line.rfind(".Ss " + section + " ", 0) == 0;
      continue;
    }
    if (!in_section) continue;
    std::smatch match;
    if (std::regex_match(line, match, listed))
      names.push_back(match[1].str());
    else if (!names.empty() && line != "and" && line != "or")
      break;
  }
  return names;
}

TEST(ProcessDemosPage, ListsTheLessonsOfTheRegistry) {
  std::vector<std::string> registered;
  for (const lessons::Lesson& lesson : lessons::registry()) registered.emplace_back(lesson.name);
  for (const std::string section : {"show", "quiz"}) {
    SCOPED_TRACE(section);
    std::ifstream page(page_of("process-demos"));
    ASSERT_TRUE(page) << page_of("process-demos");
    EXPECT_EQ(listed_lessons(page, section), registered);
  }
}

}  // namespace
