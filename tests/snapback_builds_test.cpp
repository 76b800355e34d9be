// SPDX-License-Identifier: BSD-2-Clause
// `process-demos builds` with the machine's real compilers: each variant of
// snapback's source gets the right marks from every compiler; stand-in
// compilers (scripts that say they are one compiler and run another) check
// that a fault is matched by family and version; and the builder stays
// bounded, quiet and clean whatever it is given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "builds/source_reader.h"
#include "builds/tsv.h"
#include "escape_cases.h"
#include "kit/escape.h"
#include "run_program.h"
#include "snapback_variants.h"

namespace {

namespace fs = std::filesystem;
namespace v = snapback_variants;
using testing_support::Invocation;
using testing_support::run_program;

const std::string process_demos = testing_support::program_under_test(PROCESS_DEMOS_PATH);

using builds::tsv::Column;
using builds::tsv::ListColumn;

// One row of --tsv, as builds/tsv.h names its fields.
struct Row {
  std::string name, path, family, version, level, outcome;
  std::string before, after, marks;  // the five values and marks, "." for no mark
  std::string verdict, note;
};

Row row_of(const std::vector<std::string>& f) {
  auto field = [&](Column column, std::size_t variable = 0) -> const std::string& {
    return f[builds::tsv::index(column, variable)];
  };
  Row row;
  row.name = field(Column::name);
  row.path = field(Column::path);
  row.family = field(Column::family);
  row.version = field(Column::version);
  row.level = field(Column::level);
  row.outcome = field(Column::outcome);
  row.verdict = field(Column::verdict);
  row.note = field(Column::note);
  for (std::size_t i = 0; i < builds::variable_names.size(); ++i) {
    row.before += (i ? " " : "") + field(Column::before, i);
    row.after += (i ? " " : "") + field(Column::after, i);
    row.marks += field(Column::marks, i).empty() ? "." : field(Column::marks, i);
  }
  return row;
}

struct Builder {
  testing_support::RunResult run;
  std::vector<Row> rows;
  std::string failure;
};

Builder builder_tsv(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {process_demos, "builds", "--tsv"};
  argv.insert(argv.end(), args.begin(), args.end());
  Invocation invocation{argv};
  invocation.extra_env = env;
  Builder builder{run_program(process_demos, invocation), {}, {}};
  for (const std::string& line : testing_support::lines_of(builder.run.out)) {
    const std::vector<std::string> f = builds::tsv::read_row(line);
    if (f.size() != builds::tsv::index(Column::count)) {
      builder.failure = "a row of " + std::to_string(f.size()) + " fields: " + line;
      return builder;
    }
    builder.rows.push_back(row_of(f));
  }
  return builder;
}

// The variant's source, written to a scratch folder.
std::string write_variant(const testing_support::ScratchDir& scratch, const v::Variant& variant,
                          std::string& failure) {
  const std::string text = v::source_of(variant, failure);
  const std::string path = scratch.path() + "/" + variant.name + ".cpp";
  std::ofstream(path) << text;
  return path;
}

// What every compiler of a family gives at a level; for a build that does
// not run to its report, the outcome and the row's note.
struct Outcome {
  const char* outcome;
  const char* marks;
  const char* verdict;
  const char* note;
};

struct VariantCase {
  const v::Variant* variant;
  std::vector<std::string> levels;
  Outcome unoptimised;  // every compiler at -O0
  Outcome gxx;          // g++ at the other levels
  Outcome clang;        // clang++ at the other levels
};

const Outcome holds{"ran", ".....", "holds", ""};
const char* const known_1 = "known toolchain fault [1]";
const std::vector<std::string> unoptimised_and_O2 = {"-O0", "-O2"};

class VariantOnEveryCompiler : public testing::TestWithParam<VariantCase> {};

TEST_P(VariantOnEveryCompiler, GetsTheRightMarks) {
  const VariantCase& c = GetParam();
  const testing_support::ScratchDir scratch("variant");
  std::string failure;
  const std::string source = write_variant(scratch, *c.variant, failure);
  ASSERT_EQ(failure, "");
  std::vector<std::string> args;
  for (const std::string& level : c.levels) args.insert(args.end(), {"--level", level});
  args.push_back(source);
  const Builder builder = builder_tsv(args);
  ASSERT_EQ(builder.failure, "");
  ASSERT_FALSE(builder.rows.empty()) << testing_support::describe(builder.run);
  bool any_ran = false;
  for (const Row& row : builder.rows) {
    // A case with no -O0 outcome of its own goes by family at every level.
    const Outcome& expected = row.level == "-O0" && c.unoptimised.outcome != nullptr ? c.unoptimised
                              : row.family == "g++"                                  ? c.gxx
                                                                                     : c.clang;
    const std::string who = row.name + " " + row.version + " " + row.level;
    any_ran = any_ran || row.outcome == "ran";
    EXPECT_EQ(row.outcome, expected.outcome) << who << ": " << row.note;
    std::string note = expected.note;
    if (note.starts_with("SOURCE")) note.replace(0, 6, source);
    EXPECT_EQ(row.note, note) << who;
    if (row.outcome != "ran") continue;
    EXPECT_EQ(row.before, "95 96 97 98 99") << who;
    EXPECT_EQ(row.marks, expected.marks) << who << " line 4: " << row.after;
    EXPECT_EQ(row.verdict, expected.verdict) << who;
  }
  // Only a run that gave its report is success; stderr stays clean then.
  if (any_ran) {
    EXPECT_TRUE(testing_support::exited_zero_quietly(builder.run));
  } else {
    EXPECT_EQ(builder.run.exit_status, 1) << testing_support::describe(builder.run);
  }
}

const Outcome compile_error_gxx{"build-failed", "", "-",
                                "SOURCE:56:15: error: expected ';' before 'autoval'"};
const Outcome compile_error_clang{"build-failed", "", "-",
                                  "SOURCE:56:15: error: expected ';' after expression"};

INSTANTIATE_TEST_SUITE_P(
    Variants, VariantOnEveryCompiler,
    testing::Values(
        VariantCase{&v::shipped,
                    unoptimised_and_O2,
                    holds,
                    {"ran", ".**..", "holds", ""},
                    {"ran", ".**.!", "known", known_1}},
        VariantCase{&v::autoval_volatile,
                    unoptimised_and_O2,
                    holds,
                    {"ran", "..*..", "holds", ""},
                    {"ran", "..*.!", "known", known_1}},
        VariantCase{&v::statval_automatic,
                    unoptimised_and_O2,
                    holds,
                    {"ran", ".**.*", "holds", ""},
                    {"ran", ".**.*", "holds", ""}},
        VariantCase{&v::volaval_plain,
                    unoptimised_and_O2,
                    holds,
                    {"ran", ".***.", "holds", ""},
                    {"ran", ".***!", "known", known_1}},
        VariantCase{&v::assignment_before_setjmp,
                    unoptimised_and_O2,
                    holds,
                    {"ran", "..*..", "holds", ""},
                    {"ran", "..*.!", "known", known_1}},
        VariantCase{&v::debug_printf,
                    unoptimised_and_O2,
                    holds,
                    {"ran", ".**..", "holds", ""},
                    {"ran", ".**.!", "known", known_1}},
        VariantCase{&v::globval_only_in_main,
                    unoptimised_and_O2,
                    holds,
                    {"ran", ".**..", "holds", ""},
                    {"ran", "!**.!", "known", "known toolchain fault [1]"}},
        VariantCase{&v::statval_address_printed,
                    unoptimised_and_O2,
                    holds,
                    {"ran", ".**..", "holds", ""},
                    {"ran", ".**..", "holds", ""}},
        VariantCase{&v::statval_qualified_in_f1,
                    unoptimised_and_O2,
                    holds,
                    {"ran", ".**..", "holds", ""},
                    {"ran", ".**..", "holds", ""}},
        VariantCase{
            &v::compile_error, unoptimised_and_O2, {}, compile_error_gxx, compile_error_clang},
        VariantCase{&v::loops, {"-O0"}, {"run-failed", "", "-", "ran over 5 s, killed"}, {}, {}},
        VariantCase{&v::prints_forever,
                    unoptimised_and_O2,
                    {"run-failed", "", "-", "wrote over 64 KiB, killed"},
                    {"run-failed", "", "-", "wrote over 64 KiB, killed"},
                    {"run-failed", "", "-", "wrote over 64 KiB, killed"}},
        VariantCase{&v::prints_nothing,
                    {"-O0"},
                    {"unexpected-output", "", "-", "it printed nothing"},
                    {},
                    {}},
        VariantCase{
            &v::exits_nonzero, {"-O0"}, {"run-failed", "", "-", "exited with status 3"}, {}, {}},
        // No byte the program prints reaches a row raw.
        VariantCase{&v::control_bytes,
                    {"-O0"},
                    {"unexpected-output", "", "-",
                     "no report line in its output, which begins: \\x1b[2J\\t\\x1f"},
                    {},
                    {}}),
    [](const auto& info) { return std::string(info.param.variant->name); });

// A script that says it is one compiler (its predefined macros) and builds
// with another.
std::string stand_in(const testing_support::ScratchDir& scratch, const std::string& name,
                     const std::string& macros, const std::string& real) {
  const std::string path = scratch.path() + "/" + name;
  {
    std::ofstream script(path);
    script << "#!/bin/sh\n";
    if (!macros.empty())
      script << "for a in \"$@\"; do if [ \"$a\" = -dM ]; then printf '" << macros
             << "'; exit 0; fi; done\n";
    script << "exec " << real << " \"$@\"\n";
  }
  EXPECT_EQ(chmod(path.c_str(), 0755), 0);
  return path;
}

const std::string clang_99 =
    "#define __clang__ 1\\n#define __clang_major__ 99\\n#define __clang_minor__ 0\\n"
    "#define __clang_patchlevel__ 0\\n";
const std::string clang_14 =
    "#define __clang__ 1\\n#define __clang_major__ 14\\n#define __clang_minor__ 0\\n"
    "#define __clang_patchlevel__ 6\\n";
const std::string gxx_12 =
    "#define __GNUC__ 12\\n#define __GNUC_MINOR__ 2\\n#define __GNUC_PATCHLEVEL__ 0\\n";

struct StandIn {
  const char* name;
  std::string macros;  // what it says it is; empty: what the real one says
  const char* real;
  const char* family;
  const char* version;
  const char* outcome;
  const char* verdict;
  const char* note;
};

class BuilderVerdict : public testing::TestWithParam<StandIn> {};

TEST_P(BuilderVerdict, JudgesByFamilyAndConfirmedVersion) {
  const StandIn& s = GetParam();
  if (system((std::string("command -v ") + s.real + " >/dev/null").c_str()) != 0)
    GTEST_SKIP() << s.real << " is not on this machine";
  const testing_support::ScratchDir scratch("stand-in");
  const std::string path = stand_in(scratch, s.name, s.macros, s.real);
  const Builder builder = builder_tsv({"--compiler", path, "--level", "-O1"});
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  const Row& row = builder.rows[0];
  EXPECT_EQ(row.family, s.family);
  EXPECT_EQ(row.version, s.version);
  EXPECT_EQ(row.outcome, s.outcome);
  EXPECT_EQ(row.verdict, s.verdict);
  std::string note = s.note;
  if (note.starts_with("PATH")) note.replace(0, 4, path);
  EXPECT_EQ(row.note, note);
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, BuilderVerdict,
    testing::Values(
        StandIn{"clang++-99", clang_99, "clang++", "clang++", "99.0.0", "ran", "known-new",
                "known toolchain fault [1], newly seen in 99.0.0"},
        // Says clang++ 14.0.6, in which the fault is confirmed, and builds with g++.
        StandIn{"clang++-77", clang_14, "g++", "clang++", "14.0.6", "ran", "vanished",
                "known toolchain fault [1] no longer shows in statval, although confirmed in "
                "14.0.6"},
        // Says g++ and builds with clang++: a clang fault never excuses a g++.
        StandIn{"g++-55", gxx_12, "clang++", "g++", "12.2.0", "ran", "fault",
                "TOOLCHAIN FAULT: statval reads 5, not 99; not a known fault"},
        StandIn{"g++-66", "", "false", "", "", "not-a-compiler", "-",
                "PATH: not a working C++ compiler (exit status 1)"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(BuilderCompilers, AMissingCompilerIsNamedAsGiven) {
  const testing_support::ScratchDir scratch("not-a-program");
  const std::string plain_file = scratch.path() + "/clang++";
  std::ofstream(plain_file) << "not a program\n";
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent/clang++", "/nonexistent/clang++: not found"},
      {plain_file, plain_file + ": not an executable file"},
  };
  for (const auto& [given, note] : cases) {
    const Builder builder = builder_tsv({"--compiler", given, "--level", "-O0"});
    ASSERT_EQ(builder.failure, "");
    ASSERT_EQ(builder.rows.size(), 1u) << given;
    EXPECT_EQ(builder.rows[0].outcome, "not-found");
    EXPECT_EQ(builder.rows[0].note, note);
    EXPECT_EQ(builder.run.exit_status, 1);
    EXPECT_EQ(builder.run.err, "process-demos builds: nothing could be built (the rows say why)\n");
  }
}

TEST(BuilderCompilers, NoCompilerOnPathFailsAndSaysHowToGetOne) {
  const testing_support::ScratchDir empty("no-compilers");
  for (const char* mode : {"--list", "--tsv"}) {
    Invocation invocation{{process_demos, "builds", mode}};
    invocation.extra_env = {"PATH=" + empty.path()};
    const auto run = run_program(process_demos, invocation);
    EXPECT_EQ(run.exit_status, 1) << mode;
    EXPECT_EQ(run.out, "") << mode;
    EXPECT_EQ(run.err,
              "process-demos builds: no C++ compiler on PATH (g++, clang++, g++-N or clang++-N);\n"
              "install one, e.g. with: apt install g++\n")
        << mode;
  }
}

// --list rows, as builds/tsv.h's ListColumn names their fields.
std::vector<std::vector<std::string>> listed(const std::string& path_variable) {
  Invocation invocation{{process_demos, "builds", "--list"}};
  invocation.extra_env = {"PATH=" + path_variable};
  const auto run = run_program(process_demos, invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(run));
  return builds::tsv::read_rows(run.out);
}

const std::string& listed_field(const std::vector<std::string>& row, ListColumn column) {
  return row.at(builds::tsv::index(column));
}

const char* const system_bin = "/usr/bin";

// A ccache-style folder: every compiler name a symlink to one program,
// which runs the real compiler of its name. Each is told apart by version.
TEST(BuilderCompilers, ASymlinkFarmKeepsEveryFamily) {
  if (!fs::exists("/usr/bin/clang++") || !fs::exists("/usr/bin/g++"))
    GTEST_SKIP() << "needs g++ and clang++ in /usr/bin";
  const testing_support::ScratchDir farm("farm");
  const std::string wrapper = stand_in(farm, "wrapper", "", "/usr/bin/\"${0##*/}\"");
  for (const char* name : {"g++", "clang++"})
    ASSERT_EQ(symlink(wrapper.c_str(), (farm.path() + "/" + name).c_str()), 0);
  std::map<std::string, std::string> family_of;  // path -> family
  for (const auto& row : listed(farm.path() + ":" + system_bin))
    family_of[listed_field(row, ListColumn::path)] = listed_field(row, ListColumn::family);
  EXPECT_EQ(family_of[farm.path() + "/g++"], "g++");
  EXPECT_EQ(family_of[farm.path() + "/clang++"], "clang++");
  EXPECT_EQ(family_of["/usr/bin/clang++"], "clang++");
}

// Two programs of one name, as a local bin and the system's may hold: each
// gets a row, named by its path so the two stay apart. The same program by
// two names (the system's g++ and its g++-N) stays one row.
TEST(BuilderCompilers, SameNamedCompilersEachGetARow) {
  if (!fs::exists("/usr/bin/g++")) GTEST_SKIP() << "needs /usr/bin/g++";
  const testing_support::ScratchDir local("local-bin");
  const testing_support::ScratchDir other("other-bin");
  const std::string first = stand_in(local, "g++-77", "", "/usr/bin/g++");
  const std::string second = stand_in(other, "g++-77", "", "/usr/bin/g++");
  std::vector<std::string> names;
  std::map<std::string, int> rows_of_system_gxx;
  for (const auto& row : listed(local.path() + ":" + other.path() + ":" + system_bin)) {
    const std::string& path = listed_field(row, ListColumn::path);
    if (fs::path(path).filename() == "g++-77") names.push_back(listed_field(row, ListColumn::name));
    if (fs::equivalent(path, "/usr/bin/g++")) ++rows_of_system_gxx[path];
  }
  EXPECT_EQ(names, (std::vector<std::string>{first, second}));
  EXPECT_EQ(rows_of_system_gxx.size(), 1u);
}

// A link that fails as on a full disk: the row gives the linker's own
// message, not the driver's summary after it.
TEST(BuilderCompilers, AFailedLinkShowsTheLinkersMessage) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("failed-link");
  const std::string path = scratch.path() + "/g++-44";
  {
    std::ofstream script(path);
    script << "#!/bin/sh\n"
              "case \" $* \" in *' -E '*) exec g++ \"$@\" ;; esac\n"
              "echo '/usr/bin/ld: final link failed: No space left on device' >&2\n"
              "echo 'collect2: error: ld returned 1 exit status' >&2\n"
              "exit 1\n";
  }
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  const Builder builder = builder_tsv({"--compiler", path, "--level", "-O0"});
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  EXPECT_EQ(builder.rows[0].outcome, "build-failed");
  EXPECT_EQ(builder.rows[0].note, "/usr/bin/ld: final link failed: No space left on device");
  EXPECT_EQ(builder.run.exit_status, 1);
}

// A normal run leaves TMPDIR as it found it: each build's folder goes.
TEST(BuilderEnvironment, ANormalRunLeavesNothingInTmpdir) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("tmpdir-after");
  const Builder builder =
      builder_tsv({"--compiler", "g++", "--level", "-O0"}, {"TMPDIR=" + scratch.path()});
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// A source whose name starts with a dash is the learner's file, never a
// compiler option, however it is named on the line.
TEST(BuilderArguments, ASourceNamedLikeAnOptionIsBuiltAsAFile) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  // The source's folder is set by a shell, which starts the command.
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const testing_support::ScratchDir scratch("dash-source");
  std::ofstream(scratch.path() + "/-o-dash.cpp") << v::shipped_source();
  const std::string command = "cd " + kit::shell_quoted(scratch.path()) +
                              " && exec \"$0\" builds --tsv --compiler g++ --level -O0 -- "
                              "-o-dash.cpp";
  const auto run = run_program("/bin/sh", Invocation{{"sh", "-c", command, process_demos}});
  const std::vector<std::string> lines = testing_support::lines_of(run.out);
  ASSERT_EQ(lines.size(), 1u) << testing_support::describe(run);
  const Row row = row_of(builds::tsv::read_row(lines[0]));
  EXPECT_EQ(row.outcome, "ran") << row.note;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_FALSE(fs::exists(scratch.path() + "/-dash.cpp"));
}

// The table shows a program's control bytes escaped once, as the row's
// note in --tsv holds them.
TEST(BuilderTable, ShowsControlBytesEscapedOnce) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("control-bytes");
  std::string failure;
  const std::string source = write_variant(scratch, v::control_bytes, failure);
  ASSERT_EQ(failure, "");
  const std::string compiler = stand_in(scratch, "g++-55", gxx_12, "g++");
  const auto run = run_program(
      process_demos, {{process_demos, "builds", "--compiler", compiler, "--level", "-O0", source}});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(testing_support::same_text(
      "Line 4 of " + source +
          ", the report after the jump, from each kind of build:\n"
          "globval autoval regival volaval statval  builds\n"
          "unexpected output                        g++ 12.2.0 at -O0: no report line in its "
          "output, which begins: \\x1b[2J\\t\\x1f\n",
      run.out));
}

// Bytes as a C string literal that holds exactly them: octal escapes, which
// no following digit can lengthen past three.
std::string c_literal(std::string_view bytes) {
  std::string literal = "\"";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    literal += '\\';
    literal += static_cast<char>('0' + (value >> 6U));
    literal += static_cast<char>('0' + ((value >> 3U) & 7U));
    literal += static_cast<char>('0' + (value & 7U));
  }
  return literal + "\"";
}

// What a variant prints and what a compiler says reach the table escaped as
// for a terminal, whatever class of byte they hold: in "which begins" and in
// a failed build's excerpt.
class BuilderTableBytes : public testing::TestWithParam<escape_cases::EscapeCase> {};

TEST_P(BuilderTableBytes, AreEscapedForATerminal) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const escape_cases::EscapeCase& c = GetParam();
  const testing_support::ScratchDir scratch("table-bytes");
  const std::string printing =
      "int main() {\n  std::fputs(" + c_literal(c.bytes) + ", stdout);\n  std::exit(0);\n";
  const v::Variant prints_them{"prints_them", {{"int main() {\n", printing}}};
  std::string failure;
  const std::string source = write_variant(scratch, prints_them, failure);
  ASSERT_EQ(failure, "");
  const std::string heading = "Line 4 of " + source +
                              ", the report after the jump, from each kind of build:\n"
                              "globval autoval regival volaval statval  builds\n";
  const std::string compiler = stand_in(scratch, "g++-55", gxx_12, "g++");
  const auto ran = run_program(
      process_demos, {{process_demos, "builds", "--compiler", compiler, "--level", "-O0", source}});
  EXPECT_EQ(ran.exit_status, 1);
  EXPECT_TRUE(testing_support::same_text(
      heading +
          "unexpected output                        g++ 12.2.0 at -O0: no report line in "
          "its output, which begins: " +
          std::string(c.for_terminal) + "\n",
      ran.out));

  // A compiler whose build says the bytes alone on its standard error.
  const std::string said = scratch.path() + "/said";
  std::ofstream(said, std::ios::binary) << c.bytes;
  const std::string failing = scratch.path() + "/failing";
  std::ofstream(failing) << "#!/bin/sh\nfor a in \"$@\"; do if [ \"$a\" = -o ]; then cat "
                         << kit::shell_quoted(said) << " >&2; exit 1; fi; done\nexec g++ \"$@\"\n";
  ASSERT_EQ(chmod(failing.c_str(), 0755), 0);
  const std::string failing_compiler =
      stand_in(scratch, "g++-56", gxx_12, kit::shell_quoted(failing));
  const auto built = run_program(process_demos, {{process_demos, "builds", "--compiler",
                                                  failing_compiler, "--level", "-O0", source}});
  EXPECT_EQ(built.exit_status, 1);
  EXPECT_TRUE(testing_support::same_text(
      heading + "build failed                             g++ 12.2.0 at -O0: " +
          std::string(c.for_terminal) + "\n",
      built.out));
}

INSTANTIATE_TEST_SUITE_P(Classes, BuilderTableBytes, testing::ValuesIn(escape_cases::cases),
                         testing_support::CaseName());

// The marks are coloured on a terminal only, and not there either when
// NO_COLOR is set or the terminal says it is dumb.
TEST(BuilderTable, ColoursTheMarksOnATerminalOnly) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  struct Case {
    const char* name;
    testing_support::StdoutTo to;
    std::vector<std::string> settings;
    bool coloured;
  };
  const Case cases[] = {
      {"terminal", testing_support::StdoutTo::terminal, {"TERM=xterm"}, true},
      {"pipe", testing_support::StdoutTo::pipe, {"TERM=xterm"}, false},
      {"NO_COLOR", testing_support::StdoutTo::terminal, {"TERM=xterm", "NO_COLOR=1"}, false},
      {"dumb terminal", testing_support::StdoutTo::terminal, {"TERM=dumb"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Invocation invocation{{process_demos, "builds", "--compiler", "g++", "--level", "-O2"}};
    invocation.stdout_to = c.to;
    invocation.extra_env = c.settings;
    const auto run = run_program(process_demos, invocation);
    EXPECT_TRUE(testing_support::exited_zero(run)) << run.out << run.err;
    EXPECT_EQ(run.out.find('\x1b') != std::string::npos, c.coloured) << run.out;
    if (!c.coloured) EXPECT_NE(run.out.find(" 2*"), std::string::npos) << run.out;
  }
}

TEST(BuilderArguments, LevelsMustBeOptimisationOptions) {
  const std::pair<const char*, const char*> bad[] = {
      {"",
       "process-demos builds: --level '' is not an optimisation option such as -O0, -O2 or -Os\n"},
      {"-march=native",
       "process-demos builds: --level '-march=native' is not an optimisation option such as -O0, "
       "-O2 or -Os\n"},
      // A level is the whole word, not a word that holds one.
      {"x-O2",
       "process-demos builds: --level 'x-O2' is not an optimisation option such as -O0, -O2 or "
       "-Os\n"},
      {"-O2 -g",
       "process-demos builds: --level '-O2 -g' is not an optimisation option such as -O0, -O2 or "
       "-Os\n"},
  };
  for (const auto& [level, message] : bad) {
    const auto run = run_program(process_demos, {{process_demos, "builds", "--level", level}});
    EXPECT_EQ(run.exit_status, 2) << level;
    EXPECT_EQ(testing_support::lines_of(run.err).front() + "\n", message);
  }
}

// -O9 is no level clang++ has: it warns and builds at -O3, so the row would
// be mislabelled. Each compiler that does not take it as it is says so.
TEST(BuilderArguments, ALevelACompilerDoesNotTakeIsRejectedForIt) {
  if (system("command -v clang++ >/dev/null") != 0) GTEST_SKIP() << "needs clang++";
  const Builder builder = builder_tsv({"--compiler", "clang++", "--level", "-O9"});
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 1u);
  EXPECT_EQ(builder.rows[0].outcome, "level-rejected");
  EXPECT_EQ(builder.rows[0].note,
            "clang++ does not take -O9: warning: optimization level '-O9' is not supported; "
            "using '-O3' instead");
}

// The builder's own output does not depend on the caller's locale, and a
// locale the machine lacks leaves stderr clean.
TEST(BuilderEnvironment, AMissingLocaleLeavesStderrClean) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const std::vector<std::string> args = {"--compiler", "g++", "--level", "-O1"};
  const Builder plain = builder_tsv(args, {"LC_ALL=C"});
  const Builder odd = builder_tsv(args, {"LC_ALL=xx_YY.UTF-8", "LANG=xx_YY.UTF-8"});
  EXPECT_TRUE(testing_support::exited_zero_quietly(odd.run));
  EXPECT_EQ(odd.run.out, plain.run.out);
}

// A TMPDIR that cannot hold the builds fails them and says so, but does not
// hide the compilers: listing makes no file, and show then fails the
// lesson rather than say the machine has no compiler.
TEST(BuilderEnvironment, AMissingTmpdirFailsTheBuildsNotTheList) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const std::vector<std::string> missing = {"TMPDIR=/nonexistent"};
  Invocation listing{{process_demos, "builds", "--list", "--compiler", "g++"}};
  const auto listed_here = run_program(process_demos, listing);
  listing.extra_env = missing;
  const auto listed = run_program(process_demos, listing);
  EXPECT_TRUE(testing_support::exited_zero_quietly(listed)) << listed.err;
  EXPECT_EQ(listed.out, listed_here.out);

  Invocation building{{process_demos, "builds", "--compiler", "g++", "--level", "-O0"}};
  building.extra_env = missing;
  const auto built = run_program(process_demos, building);
  EXPECT_EQ(built.exit_status, 1);
  EXPECT_EQ(built.err.rfind("process-demos builds: nothing could be built: /nonexistent/", 0), 0u)
      << built.err;

  Invocation showing{{process_demos, "show", "snapback"}};
  showing.extra_env = missing;
  const auto shown = run_program(process_demos, showing);
  EXPECT_EQ(shown.exit_status, 1);
  EXPECT_EQ(shown.out.find("Skipped"), std::string::npos) << shown.out;
  EXPECT_NE(shown.err.find("process-demos show: failed: snapback\n"), std::string::npos)
      << shown.err;
}

// Interrupted mid-run, the builder leaves no process and no file behind;
// killed outright, no process.
TEST(BuilderInterrupted, KillsWhatItStartedAndRemovesItsFolder) {
  if (EMULATED_BUILD)
    GTEST_SKIP() << "the signal would reach the emulator that stands between the test and the "
                    "command, and test it rather than the command";
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("interrupted");
  const fs::path tmp = fs::path(scratch.path()) / "tmp";
  fs::create_directory(tmp);
  std::string failure;
  const std::string source = write_variant(scratch, v::loops, failure);
  ASSERT_EQ(failure, "");
  // SIGKILL leaves no chance to clean up: its folder stays, but nothing
  // it started runs on.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("TMPDIR", tmp.c_str(), 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      execl(process_demos.c_str(), process_demos.c_str(), "builds", "--compiler", "g++", "--level",
            "-O0", source.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until the build runs: its binary is there and has been started.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The builder makes and removes folders under it meanwhile, so a walk
    // may meet one that is gone: that is only "not yet".
    auto running = [&] {
      std::error_code error;
      for (fs::recursive_directory_iterator entry(tmp, error), end; !error && entry != end;
           entry.increment(error))
        if (entry->path().filename() == "snapback") return true;
      return false;
    };
    while (!running() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(child, signal_number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    if (signal_number != SIGKILL) EXPECT_TRUE(fs::is_empty(tmp)) << "signal " << signal_number;
    // No process runs a program from the folder any more; after SIGKILL the
    // kernel ends the builder's children as it goes, which takes a moment.
    auto still_running = [&] {
      std::vector<std::string> found;
      for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe.string().starts_with(tmp.string())) found.push_back(exe);
      }
      return found;
    };
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!still_running().empty() && std::chrono::steady_clock::now() < settled)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(still_running(), std::vector<std::string>{}) << "signal " << signal_number;
  }
}

TEST(BuilderCopy, MakesAPrivateFolderWithTheShippedSource) {
  const testing_support::ScratchDir scratch("copy");
  Invocation invocation{{process_demos, "builds", "--copy"}};
  invocation.extra_env = {"TMPDIR=" + scratch.path()};
  const auto run = run_program(process_demos, invocation);
  ASSERT_TRUE(testing_support::exited_zero_quietly(run));
  const std::vector<std::string> lines = testing_support::lines_of(run.out);
  ASSERT_EQ(lines.size(), 1u);
  const fs::path folder = lines[0];
  EXPECT_EQ(folder.parent_path(), fs::path(scratch.path()));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ifstream copied(folder / "snapback.cpp");
  std::ostringstream text;
  text << copied.rdbuf();
  EXPECT_EQ(text.str(), v::shipped_source());
}

// A folder whose name could not be written out is of no use: it goes.
TEST(BuilderCopy, LeavesNoFolderWhenItCannotSayWhere) {
  const testing_support::ScratchDir scratch("copy-unwritable");
  Invocation invocation{{process_demos, "builds", "--copy"}};
  invocation.stdout_to = testing_support::StdoutTo::dev_full;
  invocation.extra_env = {"TMPDIR=" + scratch.path()};
  const auto run = run_program(process_demos, invocation);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "process-demos builds: standard output: No space left on device\n");
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

}  // namespace
