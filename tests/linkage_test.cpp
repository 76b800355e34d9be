// SPDX-License-Identifier: BSD-2-Clause
// The programs' linkage, as their symbol tables show it: in snapback and
// lastwords every function but main and every file-scope variable is
// internal; linewalk's functions and tok_ptr are external; snapback jumps
// with _setjmp; and everything the programs import comes from the C library.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::run_program;

enum class Linkage { internal, external, imported };

struct Symbol {
  const char* program;
  std::string path;
  const char* name;  // as nm -C writes it
  Linkage linkage;
};

const std::vector<Symbol> symbols = {
    {"snapback", SNAPBACK_PATH, "main", Linkage::external},
    {"snapback", SNAPBACK_PATH, "(anonymous namespace)::f1(int, int, int, int)", Linkage::internal},
    {"snapback", SNAPBACK_PATH, "(anonymous namespace)::f2()", Linkage::internal},
    {"snapback", SNAPBACK_PATH, "(anonymous namespace)::globval", Linkage::internal},
    {"snapback", SNAPBACK_PATH, "(anonymous namespace)::jmpbuffer", Linkage::internal},
    {"snapback", SNAPBACK_PATH, "main::statval", Linkage::internal},
    {"snapback", SNAPBACK_PATH, "_setjmp", Linkage::imported},
    {"snapback", SNAPBACK_PATH, "longjmp", Linkage::imported},
    {"lastwords", LASTWORDS_PATH, "main", Linkage::external},
    {"lastwords", LASTWORDS_PATH, "(anonymous namespace)::my_exit1()", Linkage::internal},
    {"lastwords", LASTWORDS_PATH, "(anonymous namespace)::my_exit2()", Linkage::internal},
    {"linewalk", LINEWALK_PATH, "main", Linkage::external},
    {"linewalk", LINEWALK_PATH, "tok_ptr", Linkage::external},
    {"linewalk", LINEWALK_PATH, "get_token()", Linkage::external},
    {"linewalk", LINEWALK_PATH, "cmd_add()", Linkage::external},
    {"linewalk", LINEWALK_PATH, "do_line(char*)", Linkage::external},
    {"linewalk", LINEWALK_PATH, "fgets", Linkage::imported},
    {"paramdump", PARAMDUMP_PATH, "main", Linkage::external},
    {"paramdump", PARAMDUMP_PATH, "printf", Linkage::imported},
};

// nm's lines, as name -> type letter.
std::map<std::string, char> symbol_table(const std::string& path, bool dynamic) {
  std::vector<std::string> argv = {"nm", "-C"};
  if (dynamic) argv.push_back("-D");
  argv.push_back(path);
  const auto run = run_program(NM_PATH, {argv});
  EXPECT_TRUE(testing_support::exited_zero(run));
  std::map<std::string, char> table;
  for (const std::string& line : testing_support::lines_of(run.out)) {
    // "ADDRESS T name", or "                 U name" for an import.
    if (line.size() < 20 || line[16] != ' ' || line[18] != ' ') continue;
    table[line.substr(19)] = line[17];
  }
  return table;
}

class Linkages : public testing::TestWithParam<Symbol> {};

TEST_P(Linkages, AreAsRequired) {
  if (std::string(NM_PATH).empty()) GTEST_SKIP() << "nm is not on this machine";
  const Symbol& symbol = GetParam();
  const bool imported = symbol.linkage == Linkage::imported;
  if (imported && SANITIZED_BUILD)
    GTEST_SKIP() << "a sanitizer build defines its own " << symbol.name << ", to intercept it";
  // An import shows in the dynamic table with its version: printf@GLIBC_2.2.5.
  const auto table = symbol_table(symbol.path, imported);
  std::string found;
  char type = 0;
  for (const auto& [name, letter] : table)
    if (name == symbol.name || (imported && name.rfind(std::string(symbol.name) + "@", 0) == 0)) {
      found = name;
      type = letter;
    }
  ASSERT_NE(type, 0) << symbol.name << " is not in " << symbol.program << "'s symbol table";
  switch (symbol.linkage) {
    case Linkage::internal:
      EXPECT_TRUE(std::islower(type)) << found << " has type " << type;
      break;
    case Linkage::external:
      EXPECT_TRUE(std::isupper(type) && type != 'U') << found << " has type " << type;
      break;
    case Linkage::imported:
      EXPECT_EQ(type, 'U') << found;
      EXPECT_NE(found.find("@GLIBC_"), std::string::npos) << found;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Symbols, Linkages, testing::ValuesIn(symbols), [](const auto& info) {
  std::string symbol = info.param.name;
  const std::string anonymous = "(anonymous namespace)::";
  if (symbol.rfind(anonymous, 0) == 0) symbol = symbol.substr(anonymous.size());
  std::string name = std::string(info.param.program) + "_";
  for (const char c : symbol.substr(0, symbol.find('(')))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// Every symbol a program imports comes from the C library, and snapback
// takes setjmp in the form that leaves the signal mask alone.
class Imports : public testing::TestWithParam<const char*> {};

TEST_P(Imports, ComeFromTheCLibraryAlone) {
  if (std::string(NM_PATH).empty()) GTEST_SKIP() << "nm is not on this machine";
  if (SANITIZED_BUILD) GTEST_SKIP() << "a sanitizer build imports its runtime's symbols";
  for (const auto& [name, type] : symbol_table(GetParam(), true)) {
    if (type == 'U') EXPECT_NE(name.find("@GLIBC_"), std::string::npos) << name;
    // A weak reference is how the start files ask for optional tools; a
    // defined versioned name is the C library's data, copied in (stdin).
    const bool from_libc = name.find("@GLIBC_") != std::string::npos;
    if (type != 'U' && type != 'w' && !from_libc)
      ADD_FAILURE() << name << " is exported, type " << type;
    const std::string bare = name.substr(0, name.find('@'));
    EXPECT_TRUE(bare != "setjmp" && bare != "__sigsetjmp" && bare != "sigsetjmp") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Imports,
                         testing::Values(SNAPBACK_PATH, LASTWORDS_PATH, LINEWALK_PATH,
                                         PARAMDUMP_PATH),
                         [](const auto& info) {
                           const std::string path = info.param;
                           return path.substr(path.rfind('/') + 1);
                         });

}  // namespace
