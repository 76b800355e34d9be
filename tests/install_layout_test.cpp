// SPDX-License-Identifier: BSD-2-Clause
// Install puts every file where GNUInstallDirs says, whether its folders are
// given relative to the prefix or absolute, and whether it strips or not:
// nothing lands in a folder of its own choosing, the programs, their pages,
// process-demos's own files and the package's documentation are all there,
// and every folder install makes is 0755, even under a umask of 077, which
// would keep every other user out. The installed process-demos finds its
// own files from where it is, wherever bindir, libexecdir and datadir put
// them.
//
// The layouts share one build tree, kept in the build folder between runs:
// each case configures it afresh for its layout, and since the install's
// paths reach one source file alone, a change of layout rebuilds that file
// and relinks, where a tree of its own would build the whole project.
// ctest runs the cases one at a time (a resource lock on the tree).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "expected_output.h"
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
  const char* libexecdir;
  const char* datadir;
  const char* mandir;
  const char* docdir;
  // Every installed file lies under this folder.
  const char* all_under;
};

class InstallLayout : public testing::TestWithParam<Layout> {};

constexpr mode_t private_umask = 077;
constexpr int whole_build_seconds = 540;  // under ctest's limit of 600

off_t size_of(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// process-demos's private files, under libexecdir/process-demos, and its
// data, under datadir/process-demos.
const std::vector<std::string> kit_private_files = {
    "atexit_failure_shim.so", "liblinewalk_functions.so", "linewalk-trace", "snapback-trace"};
const std::vector<std::string> kit_data_files = {"snapback.cpp", "known-faults.tsv"};

// A run of the installed command that reaches one kind of its files.
struct KitRun {
  const char* name;
  std::vector<std::string> args;  // after "process-demos"; @BIN@ is the installed bindir
  std::string stdin_bytes;
  std::string out;
  std::string err;
  int status;
};

const std::vector<KitRun> kit_runs = {
    // The tracer and linewalk's functions beside it, in libexecdir.
    {"tracer",
     {"trace"},
     "add 1 2\n",
     "line 1: \"add 1 2\\n\"\n"
     "    5  \"add\"             add\n"
     "    2  \" 1\"              number, the operand of add\n"
     "    2  \" 2\"              number\n"
     "    0  \"\\n\"              end of line\n",
     "",
     0},
    // The shim, in libexecdir.
    {"shim",
     {"fail", "1", "--", "@BIN@/lastwords"},
     "",
     expected_output::lastwords_without_my_exit2,
     "",
     0},
    // The shipped source and the known-fault list, in datadir: both are read
    // before the compilers are looked for, and there are none on this PATH.
    {"data",
     {"builds"},
     "",
     "",
     "process-demos builds: no C++ compiler on PATH (g++, clang++, g++-N or\n"
     "  clang++-N);\n"
     "install one, e.g. with: apt install g++\n",
     1},
};

void expect_kit_finds_its_files(const std::string& bindir, const std::string& empty_folder) {
  for (const KitRun& run : kit_runs) {
    SCOPED_TRACE(run.name);
    std::vector<std::string> argv{bindir + "/process-demos"};
    for (const std::string& arg : run.args)
      argv.push_back(arg.starts_with("@BIN@") ? bindir + arg.substr(5) : arg);
    testing_support::Invocation invocation{argv, run.stdin_bytes};
    invocation.extra_env = {"PATH=" + empty_folder};
    const auto result = run_program(argv.front(), invocation);
    EXPECT_TRUE(result.exited) << testing_support::describe(result);
    EXPECT_EQ(result.exit_status, run.status);
    EXPECT_TRUE(testing_support::same_text(run.out, result.out));
    EXPECT_TRUE(testing_support::same_text(run.err, result.err));
  }
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What the lab sheet and the command's page send their reader to in the
// documentation folder, as the .deb names it: the part after that folder.
std::set<std::string> documents_named() {
  constexpr std::string_view docdir = "/usr/share/doc/process-demos/";
  std::set<std::string> named;
  for (const char* source : {"/docs/lab-sheet.md", "/process-demos/cli/process-demos.1"}) {
    const std::string text = contents(std::string(PROJECT_SOURCE) + source);
    for (std::size_t at = text.find(docdir); at != std::string::npos;
         at = text.find(docdir, at + 1)) {
      const std::size_t start = at + docdir.size();
      named.insert(text.substr(start, text.find_first_of(" `)\n", start) - start));
    }
  }
  return named;
}

TEST_P(InstallLayout, PutsEveryFileWhereTheVariablesSay) {
  const Layout& layout = GetParam();
  const testing_support::ScratchDir scratch("install-layout");
  const std::string build = INSTALL_LAYOUT_TREE;
  std::vector<std::string> configure = {
      CMAKE_COMMAND_PATH, "-S", PROJECT_SOURCE, "-B", build, "-G", CMAKE_GENERATOR_NAME,
      std::string("-DCMAKE_MAKE_PROGRAM=") + CMAKE_MAKE_PROGRAM_PATH,
      // The folders the last case chose stay in the tree's cache: every one
      // is dropped first, so each layout starts from the defaults.
      "-UCMAKE_INSTALL_*", "-DBUILD_TESTING=OFF", "-DCMAKE_INSTALL_PREFIX=/usr",
      // A build type of no flags, as Debian's tools give: the command is then
      // built without its -O2, which the layout does not depend on, and its
      // build, a second one of the whole project, costs half the time.
      "-DCMAKE_BUILD_TYPE=None"};
  configure.insert(configure.end(), layout.cache_settings.begin(), layout.cache_settings.end());
  if (!testing_support::exited_zero(run_program(CMAKE_COMMAND_PATH, {configure}))) {
    // A tree that cannot be configured again (left from a clone since
    // moved, or broken off mid-way) is made anew, once.
    fs::remove_all(build);
    ASSERT_TRUE(testing_support::exited_zero(run_program(CMAKE_COMMAND_PATH, {configure})));
  }
  // A whole build of the project the first time, which takes minutes on a
  // small machine busy with the rest of the suite; then the one file that
  // reads the layout.
  testing_support::Invocation building{{CMAKE_COMMAND_PATH, "--build", build}};
  building.timeout_seconds = whole_build_seconds;
  ASSERT_TRUE(testing_support::exited_zero(run_program(CMAKE_COMMAND_PATH, building)));

  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "--strip" : "no --strip");
    const std::string root = scratch.path() + (strip ? "/stripped" : "/plain");
    std::vector<std::string> install = {CMAKE_COMMAND_PATH, "--install", build};
    if (strip) install.emplace_back("--strip");
    testing_support::Invocation invocation{install};
    invocation.extra_env = {"DESTDIR=" + root};
    const mode_t saved_umask = umask(private_umask);
    const auto installed = run_program(CMAKE_COMMAND_PATH, invocation);
    umask(saved_umask);
    ASSERT_TRUE(testing_support::exited_zero(installed));

    for (const char* name : {"snapback", "lastwords", "linewalk", "paramdump", "process-demos"}) {
      const std::string program = root + layout.bindir + "/" + name;
      EXPECT_TRUE(fs::is_regular_file(program)) << program;
      EXPECT_TRUE(fs::is_regular_file(root + layout.mandir + "/man1/" + name + ".1.gz")) << name;
      if (strip)
        EXPECT_LT(size_of(program), size_of(build + "/bin/" + name)) << program << " unstripped";
    }
    for (const std::string& name : kit_private_files)
      EXPECT_TRUE(fs::is_regular_file(root + layout.libexecdir + "/process-demos/" + name)) << name;
    for (const std::string& name : kit_data_files)
      EXPECT_TRUE(fs::is_regular_file(root + layout.datadir + "/process-demos/" + name)) << name;
    fs::create_directory(scratch.path() + "/no-compilers");
    expect_kit_finds_its_files(root + layout.bindir, scratch.path() + "/no-compilers");
    for (const char* doc :
         {"README.gz", "lab-sheet.md.gz", "copyright", "examples/clang-static-local/README.md",
          "examples/clang-static-local/static_local.c"})
      EXPECT_TRUE(fs::is_regular_file(root + layout.docdir + "/" + doc)) << doc;
    // The scripts run as they are, and the sheet and the page name each
    // place they send their reader to.
    for (const char* script :
         {"examples/quiz-levels/line-two.sh", "examples/clang-static-local/scope.sh"})
      EXPECT_EQ(fs::status(root + layout.docdir + "/" + script).permissions(), fs::perms(0755))
          << script;
    const std::set<std::string> named = documents_named();
    EXPECT_EQ(named, (std::set<std::string>{"examples/clang-static-local",
                                            "examples/quiz-levels/line-two.sh"}));
    for (const std::string& document : named)
      EXPECT_TRUE(fs::exists(root + layout.docdir + "/" + document)) << document;
    // The sheet as a page too, where man looks for process-demos-lab(7).
    EXPECT_TRUE(fs::is_regular_file(root + layout.mandir + "/man7/process-demos-lab.7.gz"));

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
               "/usr/libexec",
               "/usr/share",
               "/usr/share/man",
               "/usr/share/doc/process-demos",
               "/usr"},
        // Neither libexec/ nor share/ beside bin/: the command's files are
        // found only by the paths computed from the variables.
        Layout{"relative_moved",
               {"-DCMAKE_INSTALL_BINDIR=games", "-DCMAKE_INSTALL_LIBEXECDIR=lib/private",
                "-DCMAKE_INSTALL_DATAROOTDIR=lib/share"},
               "/usr/games",
               "/usr/lib/private",
               "/usr/lib/share",
               "/usr/lib/share/man",
               "/usr/lib/share/doc/process-demos",
               "/usr"},
        // Every folder absolute and outside the prefix: nothing may go to /usr.
        Layout{"absolute",
               {"-DCMAKE_INSTALL_BINDIR=/opt/pd/bin", "-DCMAKE_INSTALL_LIBEXECDIR=/opt/pd/helpers",
                "-DCMAKE_INSTALL_LIBDIR=/opt/pd/lib", "-DCMAKE_INSTALL_DATAROOTDIR=/opt/pd/share",
                "-DCMAKE_INSTALL_DATADIR=/opt/pd/data", "-DCMAKE_INSTALL_MANDIR=/opt/pd/man",
                "-DCMAKE_INSTALL_DOCDIR=/opt/pd/doc"},
               "/opt/pd/bin",
               "/opt/pd/helpers",
               "/opt/pd/data",
               "/opt/pd/man",
               "/opt/pd/doc",
               "/opt/pd"}),
    testing_support::CaseName());

}  // namespace
