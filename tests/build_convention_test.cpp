// SPDX-License-Identifier: BSD-2-Clause
// The build convention, as the compile commands and the binaries show it:
// every program is compiled unoptimised whatever build type or flags a user
// passes, as standard C++20 with the warning set, and linked so that it
// needs the C library alone, with relro and every import bound at start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expected_output.h"
#include "run_program.h"

namespace {

using testing_support::run_program;

const char* const program_names[] = {"snapback", "linewalk", "lastwords", "paramdump"};
const char* const programs[] = {SNAPBACK_PATH, LINEWALK_PATH, LASTWORDS_PATH, PARAMDUMP_PATH};

// Every command in a compile_commands.json, unescaped.
std::vector<std::string> compile_commands(const std::string& path) {
  std::ifstream file(path);
  const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string key = "\"command\": \"";
  std::vector<std::string> commands;
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    std::string command;
    for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
      if (json[at] == '\\' && at + 1 < json.size()) {
        ++at;
        command += json[at] == 'n' ? '\n' : json[at] == 't' ? '\t' : json[at];
      } else {
        command += json[at];
      }
    }
    commands.push_back(command);
  }
  return commands;
}

// The command that compiles the program's own source, split at blanks:
// a quoted path may fall into pieces, but every flag stays whole.
std::vector<std::string> compile_command_of(const std::string& build_dir,
                                            const std::string& program) {
  const std::string object_dir = "CMakeFiles/" + program + ".dir/";
  for (const std::string& command : compile_commands(build_dir + "/compile_commands.json")) {
    if (command.find(object_dir) == std::string::npos) continue;
    std::vector<std::string> words;
    for (const std::string& line : testing_support::lines_of(command))
      for (std::string& word : testing_support::fields_of(line, ' '))
        if (!word.empty()) words.push_back(std::move(word));
    return words;
  }
  return {};
}

// What the convention puts on every program's compile command.
testing::AssertionResult follows_the_convention(const std::vector<std::string>& command) {
  if (command.empty()) return testing::AssertionFailure() << "no compile command found";
  std::string shown;
  for (const std::string& word : command) shown += word + " ";
  auto has = [&command](const std::string& flag) {
    return std::find(command.begin(), command.end(), flag) != command.end();
  };
  std::string last_level;
  for (const std::string& word : command)
    if (word.rfind("-O", 0) == 0) last_level = word;
  if (last_level != "-O0")
    return testing::AssertionFailure() << "the last -O is \"" << last_level << "\": " << shown;
  for (const std::string& word : command)
    if (word.rfind("-std=", 0) == 0 && word != "-std=c++20")
      return testing::AssertionFailure() << "a dialect other than -std=c++20: " << shown;
  for (const char* flag : {"-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Wconversion",
                           "-Wshadow", "-Wformat=2", "-fno-exceptions", "-fno-rtti"})
    if (!has(flag)) return testing::AssertionFailure() << "no " << flag << ": " << shown;
  return testing::AssertionSuccess();
}

TEST(BuildConvention, EveryProgramIsCompiledAsTheConventionSays) {
  for (const char* program : program_names)
    EXPECT_TRUE(follows_the_convention(compile_command_of(BUILD_DIR, program))) << program;
}

TEST(BuildConvention, EveryProgramNeedsOnlyTheCLibrary) {
  if (SANITIZED_BUILD)
    GTEST_SKIP() << "a sanitizer build links its runtime; the plain builds check this";
  for (const char* program : programs)
    EXPECT_EQ(testing_support::needed_libraries(program), std::vector<std::string>{"libc.so.6"})
        << program;
}

TEST(BuildConvention, EveryProgramHasRelroAndBindsAtStart) {
  for (const char* program : programs) {
    const auto facts = testing_support::load_facts(program);
    EXPECT_TRUE(facts.relro) << program << " has no PT_GNU_RELRO segment";
    EXPECT_TRUE(facts.bind_now) << program << " has neither DF_BIND_NOW nor DF_1_NOW";
  }
}

TEST(BuildConvention, InstallGivesProgramsAndManualPages) {
  const testing_support::ScratchDir scratch("install");
  const std::string& prefix = scratch.path();
  const auto install = run_program(
      CMAKE_COMMAND_PATH, {{CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", prefix}});
  ASSERT_TRUE(testing_support::exited_zero(install));
  for (const char* name : program_names) {
    EXPECT_EQ(access((prefix + "/bin/" + name).c_str(), X_OK), 0) << name;
    EXPECT_EQ(access((prefix + "/share/man/man1/" + name + ".1.gz").c_str(), R_OK), 0) << name;
  }
}

// Configures the project at source into build_dir with this build's
// compilers, generator and cross toolchain (with the target's elfutils
// packages it extracts) and the settings given, then builds the target.
testing::AssertionResult configure_and_build(const std::string& source,
                                             const std::string& build_dir,
                                             const std::vector<std::string>& settings,
                                             const std::string& target) {
  std::vector<std::string> configure = {
      CMAKE_COMMAND_PATH,
      "-S",
      source,
      "-B",
      build_dir,
      "-G",
      CMAKE_GENERATOR_NAME,
      std::string("-DCMAKE_MAKE_PROGRAM=") + CMAKE_MAKE_PROGRAM_PATH,
      std::string("-DCMAKE_CXX_COMPILER=") + CXX_COMPILER,
      std::string("-DCMAKE_C_COMPILER=") + C_COMPILER};
  if (!std::string_view(TOOLCHAIN_FILE).empty()) {
    configure.push_back(std::string("-DCMAKE_TOOLCHAIN_FILE=") + TOOLCHAIN_FILE);
    configure.push_back(std::string("-DTARGET_ELFUTILS_DEBS=") + TARGET_ELFUTILS_DEBS_DIR);
  }
  configure.insert(configure.end(), settings.begin(), settings.end());
  const auto configured = run_program(CMAKE_COMMAND_PATH, {configure});
  if (!testing_support::exited_zero(configured))
    return testing::AssertionFailure() << "configure: " << testing_support::describe(configured);
  const auto built = run_program(CMAKE_COMMAND_PATH,
                                 {{CMAKE_COMMAND_PATH, "--build", build_dir, "--target", target}});
  if (!testing_support::exited_zero(built))
    return testing::AssertionFailure() << "build: " << testing_support::describe(built);
  return testing::AssertionSuccess();
}

// g++ and clang++ name libstdc++ and libm on every C++ link, and Debian's
// toolchain passes --as-needed and -z relro itself, so only a link with
// those undone shows what the convention adds: a probe that names libm and
// uses nothing, linked once bare and once under the convention, with
// --no-as-needed, -z norelro and -z lazy given first to both.
TEST(BuildConvention, LinksAsTheConventionSaysWhateverTheCompilerPasses) {
  const testing_support::ScratchDir scratch("as-needed");
  const std::string source = scratch.path() + "/source";
  std::filesystem::create_directory(source);
  std::ofstream(source + "/probe.cpp") << "int main() { return 0; }\n";
  std::ofstream(source + "/CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.25)\n"
         "project(as_needed_probe C CXX)\n"
         "include(GNUInstallDirs)\n"
         "include([==[" PROJECT_SOURCE
         "/cmake/programs.cmake]==])\n"
         "add_program(probe)\n"
         "target_link_libraries(probe PRIVATE m)\n"
         "add_executable(bare probe.cpp)\n"
         "target_link_libraries(bare PRIVATE m)\n"
         "set_target_properties(bare PROPERTIES RUNTIME_OUTPUT_DIRECTORY "
         "${PROJECT_BINARY_DIR}/bin)\n";
  const std::string build = scratch.path() + "/build";
  ASSERT_TRUE(configure_and_build(
      source, build, {"-DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-as-needed -Wl,-z,norelro -Wl,-z,lazy"},
      "all"));
  const auto bare = testing_support::load_facts(build + "/bin/bare");
  ASSERT_NE(std::find(bare.needed.begin(), bare.needed.end(), "libm.so.6"), bare.needed.end())
      << "the bare probe does not need libm, so the probe shows nothing";
  ASSERT_FALSE(bare.relro || bare.bind_now)
      << "the bare probe has relro or binds at start, so the probe shows nothing";
  const auto probe = testing_support::load_facts(build + "/bin/probe");
  EXPECT_EQ(probe.needed, std::vector<std::string>{"libc.so.6"});
  EXPECT_TRUE(probe.relro) << "no PT_GNU_RELRO segment";
  EXPECT_TRUE(probe.bind_now) << "neither DF_BIND_NOW nor DF_1_NOW";
}

struct UserBuild {
  const char* name;
  const char* build_type;
  const char* cxx_flags;
};

class OptimisingUserBuild : public testing::TestWithParam<UserBuild> {};

// Optimised, snapback's second report loses autoval and regival, so the
// report itself shows whether the convention held.
TEST_P(OptimisingUserBuild, StillGivesTheUnoptimisedReport) {
  const UserBuild& user = GetParam();
  const testing_support::ScratchDir scratch("user-build");
  const std::string& dir = scratch.path();
  ASSERT_TRUE(configure_and_build(
      PROJECT_SOURCE, dir,
      {"-DBUILD_TESTING=OFF", std::string("-DCMAKE_BUILD_TYPE=") + user.build_type,
       std::string("-DCMAKE_CXX_FLAGS=") + user.cxx_flags},
      "snapback"));
  EXPECT_TRUE(follows_the_convention(compile_command_of(dir, "snapback")));

  const auto run = run_program(dir + "/bin/snapback", {{"snapback"}});
  EXPECT_TRUE(testing_support::same_text(expected_output::snapback, run.out));
  EXPECT_TRUE(testing_support::exited_zero_quietly(run));
}

INSTANTIATE_TEST_SUITE_P(UserBuilds, OptimisingUserBuild,
                         testing::Values(UserBuild{"Release_O2", "Release", "-O2"},
                                         UserBuild{"RelWithDebInfo", "RelWithDebInfo", ""},
                                         UserBuild{"MinSizeRel_O3", "MinSizeRel", "-O3"}),
                         testing_support::CaseName());

}  // namespace
