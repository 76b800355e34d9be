// SPDX-License-Identifier: BSD-2-Clause
// Install puts every file where GNUInstallDirs says, whether its folders are
// given relative to the prefix or absolute, and whether it strips or not:
// nothing lands in a folder of its own choosing, the programs, their pages
// and the package's documentation are all there, and every folder install
// makes is 0755, even under a umask that would let the group write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::run_program;
namespace fs = std::filesystem;

struct Layout {
  const char* name;
  // Given to the configure step.
  std::vector<std::string> cache_settings;
  // Where the files must land, under the staging root (DESTDIR).
  const char* bindir;
  const char* mandir;
  const char* docdir;
  // Every installed file lies under this folder.
  const char* all_under;
};

class InstallLayout : public testing::TestWithParam<Layout> {};

constexpr mode_t group_writable_umask = 002;
// A whole build of the project from scratch: on a loaded machine it takes
// far longer than a program's run, yet ends well inside the test's own limit.
constexpr int build_timeout_seconds = 480;

off_t size_of(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST_P(InstallLayout, PutsEveryFileWhereTheVariablesSay) {
  const Layout& layout = GetParam();
  const testing_support::ScratchDir scratch("install-layout");
  const std::string build = scratch.path() + "/build";
  std::vector<std::string> configure = {
      CMAKE_COMMAND_PATH,
      "-S",
      PROJECT_SOURCE,
      "-B",
      build,
      "-G",
      CMAKE_GENERATOR_NAME,
      std::string("-DCMAKE_MAKE_PROGRAM=") + CMAKE_MAKE_PROGRAM_PATH,
      "-DBUILD_TESTING=OFF",
      "-DCMAKE_INSTALL_PREFIX=/usr"};
  configure.insert(configure.end(), layout.cache_settings.begin(), layout.cache_settings.end());
  ASSERT_TRUE(testing_support::exited_zero(run_program(CMAKE_COMMAND_PATH, {configure})));
  testing_support::Invocation build_all{{CMAKE_COMMAND_PATH, "--build", build}};
  build_all.timeout_seconds = build_timeout_seconds;
  ASSERT_TRUE(testing_support::exited_zero(run_program(CMAKE_COMMAND_PATH, build_all)));

  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "--strip" : "no --strip");
    const std::string root = scratch.path() + (strip ? "/stripped" : "/plain");
    std::vector<std::string> install = {CMAKE_COMMAND_PATH, "--install", build};
    if (strip) install.emplace_back("--strip");
    testing_support::Invocation invocation{install};
    invocation.extra_env = {"DESTDIR=" + root};
    const mode_t saved_umask = umask(group_writable_umask);
    const auto installed = run_program(CMAKE_COMMAND_PATH, invocation);
    umask(saved_umask);
    ASSERT_TRUE(testing_support::exited_zero(installed));

    for (const char* name : {"snapback", "lastwords", "linewalk", "paramdump"}) {
      const std::string program = root + layout.bindir + "/" + name;
      EXPECT_TRUE(fs::is_regular_file(program)) << program;
      EXPECT_TRUE(fs::is_regular_file(root + layout.mandir + "/man1/" + name + ".1.gz")) << name;
      if (strip)
        EXPECT_LT(size_of(program), size_of(build + "/bin/" + name)) << program << " unstripped";
    }
    for (const char* doc : {"README.gz", "copyright"})
      EXPECT_TRUE(fs::is_regular_file(root + layout.docdir + "/" + doc)) << doc;

    const fs::path all_under = fs::path(root + layout.all_under);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_directory()) {
        EXPECT_EQ(fs::status(entry).permissions(), fs::perms(0755)) << entry.path();
        continue;
      }
      const fs::path relative = entry.path().lexically_relative(all_under);
      EXPECT_FALSE(relative.empty() || *relative.begin() == "..")
          << entry.path() << " lies outside " << all_under;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InstallLayout,
    testing::Values(
        Layout{"relative_defaults",
               {},
               "/usr/bin",
               "/usr/share/man",
               "/usr/share/doc/process-demos",
               "/usr"},
        Layout{"relative_moved",
               {"-DCMAKE_INSTALL_BINDIR=games", "-DCMAKE_INSTALL_DATAROOTDIR=lib/share"},
               "/usr/games",
               "/usr/lib/share/man",
               "/usr/lib/share/doc/process-demos",
               "/usr"},
        // Every folder absolute and outside the prefix: nothing may go to /usr.
        Layout{"absolute",
               {"-DCMAKE_INSTALL_BINDIR=/opt/pd/bin", "-DCMAKE_INSTALL_LIBEXECDIR=/opt/pd/libexec",
                "-DCMAKE_INSTALL_LIBDIR=/opt/pd/lib", "-DCMAKE_INSTALL_DATAROOTDIR=/opt/pd/share",
                "-DCMAKE_INSTALL_DATADIR=/opt/pd/data", "-DCMAKE_INSTALL_MANDIR=/opt/pd/man",
                "-DCMAKE_INSTALL_DOCDIR=/opt/pd/doc"},
               "/opt/pd/bin",
               "/opt/pd/man",
               "/opt/pd/doc",
               "/opt/pd"}),
    testing_support::CaseName());

}  // namespace
