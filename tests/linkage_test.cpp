// SPDX-License-Identifier: BSD-2-Clause
// The programs' linkage, as their symbol tables show it: in snapback and
// lastwords nothing but main is external; in linewalk its functions and
// tok_ptr are; snapback jumps with _setjmp; and everything the programs
// import comes from the C library.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::run_program;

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

// The symbols a file defines with external linkage, each by its bare name
// (no parameter list), less the C library's objects copied in (stdin) and
// the descriptions of types that a compiler emits on its own (the
// undefined-behaviour sanitizer's typeinfo for the function types called).
std::set<std::string> external_definitions(const std::string& path) {
  std::set<std::string> names;
  for (const auto& [name, type] : symbol_table(path, false))
    if (std::isupper(type) && type != 'U' && name.find('@') == std::string::npos &&
        name.rfind("typeinfo ", 0) != 0)
      names.insert(name.substr(0, name.find('(')));
  return names;
}

struct ExternalNames {
  const char* program;
  std::string path;
  std::set<std::string> names;
  bool only;  // the program defines no other external symbol of its own
};

class ExternalLinkage : public testing::TestWithParam<ExternalNames> {};

// What the start files and the toolchain define (_start, _init, ...) is
// told apart by a floor: a bare main built the same way.
TEST_P(ExternalLinkage, IsWhatTheProgramPromises) {
  if (std::string(NM_PATH).empty()) GTEST_SKIP() << "nm is not on this machine";
  const ExternalNames& row = GetParam();
  std::set<std::string> toolchain = external_definitions(LINKAGE_FLOOR_PATH);
  ASSERT_EQ(toolchain.erase("main"), 1u) << "the floor defines no main";
  std::set<std::string> own;
  for (const std::string& name : external_definitions(row.path))
    if (toolchain.count(name) == 0) own.insert(name);
  if (row.only) {
    EXPECT_EQ(own, row.names);
  } else {
    for (const std::string& name : row.names)
      EXPECT_EQ(own.count(name), 1u) << name << " is not external in " << row.program;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ExternalLinkage,
    testing::Values(ExternalNames{"snapback", SNAPBACK_PATH, {"main"}, true},
                    ExternalNames{"lastwords", LASTWORDS_PATH, {"main"}, true},
                    ExternalNames{"linewalk",
                                  LINEWALK_PATH,
                                  {"main", "tok_ptr", "get_token", "cmd_add", "do_line"},
                                  false},
                    ExternalNames{"paramdump", PARAMDUMP_PATH, {"main"}, false}),
    [](const auto& info) { return std::string(info.param.program); });

struct Import {
  const char* program;
  std::string path;
  const char* name;
};

class ImportedSymbol : public testing::TestWithParam<Import> {};

// An import shows in the dynamic table with its version: printf@GLIBC_2.2.5.
TEST_P(ImportedSymbol, ComesFromTheCLibrary) {
  if (std::string(NM_PATH).empty()) GTEST_SKIP() << "nm is not on this machine";
  if (SANITIZED_BUILD)
    GTEST_SKIP() << "a sanitizer build defines its own " << GetParam().name << ", to intercept it";
  const std::string versioned = std::string(GetParam().name) + "@GLIBC_";
  bool found = false;
  for (const auto& [name, type] : symbol_table(GetParam().path, true))
    if (name.rfind(versioned, 0) == 0) {
      found = true;
      EXPECT_EQ(type, 'U') << name;
    }
  EXPECT_TRUE(found) << GetParam().name << " is not imported from the C library";
}

INSTANTIATE_TEST_SUITE_P(Symbols, ImportedSymbol,
                         testing::Values(Import{"snapback", SNAPBACK_PATH, "_setjmp"},
                                         Import{"snapback", SNAPBACK_PATH, "longjmp"},
                                         Import{"linewalk", LINEWALK_PATH, "fgets"},
                                         Import{"paramdump", PARAMDUMP_PATH, "printf"}),
                         [](const auto& info) {
                           std::string name = std::string(info.param.program) + "_";
                           for (const char c : std::string(info.param.name))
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
