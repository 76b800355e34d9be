// SPDX-License-Identifier: BSD-2-Clause
// `process-demos builds` with the machine's real compilers: each variant of
// snapback's source gets the right marks from every compiler; stand-in
// compilers (scripts that say they are one compiler and run another) check
// that a fault is matched by family and version; and the builder stays
// bounded, quiet and clean whatever it is given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "builds/runner.h"
#include "builds/source_reader.h"
#include "builds/tsv.h"
#include "builds/verdict.h"
#include "escape_cases.h"
#include "expected_output.h"
#include "kit/escape.h"
#include "run_program.h"
#include "snapback_variants.h"
#include "traced_here.h"

namespace {

namespace fs = std::filesystem;
namespace v = snapback_variants;
using testing_support::Invocation;
using testing_support::run_program;

const std::string process_demos = testing_support::program_under_test(PROCESS_DEMOS_PATH);
// A terminal wide enough that each row of the table is one line, for the
// tests of what the rows say rather than how they wrap.
const std::string wide_terminal = "COLUMNS=10000";

using builds::tsv::Column;
using builds::tsv::ListColumn;

// One row of --tsv, as builds/tsv.h names its fields.
struct Row {
  std::string name, path, family, version, level, outcome;
  std::string before, after, marks;  // the five values and marks, "." for no mark
  std::string reference;             // the reference run's five values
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
    row.reference += (i ? " " : "") + field(Column::reference, i);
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

// The variant written to a scratch folder as source, and built by every
// compiler on PATH at the levels given; a failure names what went wrong.
// args: the options that come first, such as the compilers to use.
Builder built_variant(const testing_support::ScratchDir& scratch, const v::Variant& variant,
                      const std::vector<std::string>& levels, std::string& source,
                      std::vector<std::string> args = {}) {
  std::string failure;
  source = write_variant(scratch, variant, failure);
  if (!failure.empty()) return {{}, {}, failure};
  for (const std::string& level : levels) args.insert(args.end(), {"--level", level});
  args.push_back(source);
  return builder_tsv(args);
}

// What every compiler of a family gives at a level; for a build that does
// not run to its report, the outcome and the row's note.
struct Outcome {
  const char* outcome;
  const char* marks;
  const char* verdict;
  const char* note;
};

// Which compilers a variant is built with: the marks of a variant are each
// compiler's own reading of the source, so those variants go through every
// compiler on PATH; what the builder makes of a failed build or run is the
// builder's, shown by one compiler of each family, or by one alone.
enum class Compilers { every, one_of_each_family, one };

struct VariantCase {
  const v::Variant* variant;
  std::vector<std::string> levels;
  Outcome unoptimised;  // every compiler at -O0
  Outcome gxx;          // g++ at the other levels
  Outcome clang;        // clang++ at the other levels
  Compilers compilers = Compilers::every;
};

bool on_path(const char* compiler) {
  return system((std::string("command -v ") + compiler + " >/dev/null").c_str()) == 0;
}

// The --compiler options for a case; none for every compiler on PATH.
std::vector<std::string> compiler_options(Compilers compilers) {
  std::vector<std::string> options;
  if (compilers == Compilers::every) return options;
  for (const char* compiler : {"g++", "clang++"}) {
    if (!on_path(compiler)) continue;
    options.insert(options.end(), {"--compiler", compiler});
    if (compilers == Compilers::one) break;
  }
  return options;
}

const Outcome holds{"ran", ".....", "holds", ""};

using testing_support::untraced_reason;

// What an untraced run makes of a traced expectation: each column that
// differs from the reference as a plain automatic of the setjmp caller
// (automatic[i] true) is unknown, which the verdict and note then say.
struct Untraced {
  std::string marks, verdict, note;
};

Untraced untraced_expectation(const std::string& marks, const std::string& verdict,
                              const std::string& note, const std::vector<bool>& automatic,
                              const std::string& reason) {
  Untraced untraced{marks, verdict, note};
  std::vector<std::string_view> unknown;
  for (std::size_t i = 0; i < untraced.marks.size(); ++i) {
    if (!automatic[i] || untraced.marks[i] == '.') continue;
    untraced.marks[i] = '?';
    unknown.push_back(builds::variable_names[i]);
  }
  if (unknown.empty()) return untraced;
  untraced.verdict = testing_support::verdict_with_unknowns(verdict);
  untraced.note = testing_support::note_with_unknowns(note, unknown, reason);
  return untraced;
}
const char* const known_1 = "known toolchain fault [1]";
const std::vector<std::string> unoptimised_and_O2 = {"-O0", "-O2"};

class VariantOnEveryCompiler : public testing::TestWithParam<VariantCase> {};

TEST_P(VariantOnEveryCompiler, GetsTheRightMarks) {
  const VariantCase& c = GetParam();
  const testing_support::ScratchDir scratch("variant");
  const std::vector<std::string> compilers = compiler_options(c.compilers);
  if (c.compilers != Compilers::every && compilers.empty()) GTEST_SKIP() << "needs g++ or clang++";
  std::string source;
  const Builder builder = built_variant(scratch, *c.variant, c.levels, source, compilers);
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
    if (row.outcome != "ran") {
      EXPECT_EQ(row.note, note) << who;
      continue;
    }
    // A '*' is only ever a plain automatic of the setjmp caller's.
    std::vector<bool> automatic;
    for (const char mark : std::string_view(expected.marks)) automatic.push_back(mark == '*');
    const std::string reason = untraced_reason();
    const Untraced shown = reason.empty() ? Untraced{expected.marks, expected.verdict, note}
                                          : untraced_expectation(expected.marks, expected.verdict,
                                                                 note, automatic, reason);
    EXPECT_EQ(row.note, shown.note) << who;
    EXPECT_EQ(row.before, "95 96 97 98 99") << who;
    EXPECT_EQ(row.marks, shown.marks) << who << " line 4: " << row.after;
    EXPECT_EQ(row.verdict, shown.verdict) << who;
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

const Outcome signal_longjmp{
    "ran", "?????", "unknown",
    "no reference run to judge by: the signal handler on_signal() leaves by longjmp(), after which "
    "C++ guarantees nothing, by [support.signal]; siglongjmp keeps POSIX's rule"};

const VariantCase variant_cases[] = {
    // Each compiler's marks.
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
    // autoval written again after the jump, by no name of its own.
    VariantCase{&v::autoval_set_through_a_pointer_after_the_jump,
                unoptimised_and_O2,
                holds,
                {"ran", "..*..", "holds", ""},
                {"ran", "..*.!", "known", known_1}},
    VariantCase{&v::autoval_set_through_a_reference_after_the_jump,
                unoptimised_and_O2,
                holds,
                {"ran", "..*..", "holds", ""},
                {"ran", "..*.!", "known", known_1}},
    VariantCase{&v::autoval_copied_into_after_the_jump,
                unoptimised_and_O2,
                holds,
                {"ran", "..*..", "holds", ""},
                {"ran", "..*.!", "known", known_1}},
    // Written after the jump from its own indeterminate value: still so.
    VariantCase{&v::autoval_incremented_through_a_pointer_after_the_jump,
                unoptimised_and_O2,
                holds,
                {"ran", ".**..", "holds", ""},
                {"ran", ".**.!", "known", known_1}},
    VariantCase{&v::autoval_incremented_through_a_reference_after_the_jump,
                unoptimised_and_O2,
                holds,
                {"ran", ".**..", "holds", ""},
                {"ran", ".**.!", "known", known_1}},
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
    // Through a pointer of main's own, the same fault reaches statval.
    VariantCase{&v::statval_changed_through_own_pointer,
                unoptimised_and_O2,
                holds,
                {"ran", ".**..", "holds", ""},
                {"ran", ".**.!", "known", known_1}},
    // main alone names the static member; the program's relocations say so.
    VariantCase{&v::globval_a_static_member_of_main_alone,
                unoptimised_and_O2,
                holds,
                {"ran", ".**..", "holds", ""},
                {"ran", "!**.!", "known", known_1}},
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
    // The setjmp the jump goes to, whichever function calls it.
    VariantCase{&v::two_jump_buffers,
                unoptimised_and_O2,
                holds,
                {"ran", ".**..", "holds", ""},
                {"ran", ".**.!", "known", known_1}},
    VariantCase{&v::setjmp_in_run,
                unoptimised_and_O2,
                holds,
                {"ran", ".**..", "holds", ""},
                {"ran", ".**..", "holds", ""}},
    // A report of six values is not one of five, and the row says what
    // the builder looked for.
    VariantCase{&v::sixth_value,
                {"-O0"},
                {"unexpected-output", "", "-",
                 "no report line (5 values: NAME = VALUE, ...) in its output, which begins: "
                 "in f1():"},
                {},
                {},
                Compilers::one},
    // A jump out of a signal handler by std::longjmp: nothing to judge by.
    VariantCase{
        &v::longjmp_from_a_signal_handler, unoptimised_and_O2, {}, signal_longjmp, signal_longjmp},
    // Each family words its error in its own way.
    VariantCase{&v::compile_error,
                unoptimised_and_O2,
                {},
                compile_error_gxx,
                compile_error_clang,
                Compilers::one_of_each_family},
    VariantCase{&v::loops,
                {"-O0"},
                {"run-failed", "", "-", "ran over 5 s, killed"},
                {},
                {},
                Compilers::one},
    VariantCase{&v::prints_forever,
                unoptimised_and_O2,
                {"run-failed", "", "-", "wrote over 64 KiB, killed"},
                {"run-failed", "", "-", "wrote over 64 KiB, killed"},
                {"run-failed", "", "-", "wrote over 64 KiB, killed"},
                Compilers::one},
    VariantCase{&v::prints_nothing,
                {"-O0"},
                {"unexpected-output", "", "-", "it printed nothing"},
                {},
                {},
                Compilers::one},
    VariantCase{&v::exits_nonzero,
                {"-O0"},
                {"run-failed", "", "-", "exited with status 3"},
                {},
                {},
                Compilers::one},
    // No byte the program prints reaches a row raw.
    VariantCase{&v::control_bytes,
                {"-O0"},
                {"unexpected-output", "", "-",
                 "no report line (5 values: NAME = VALUE, ...) in its output, which begins: "
                 "\\x1b[2J\\t\\x1f"},
                {},
                {},
                Compilers::one}};

INSTANTIATE_TEST_SUITE_P(Variants, VariantOnEveryCompiler, testing::ValuesIn(variant_cases),
                         [](const auto& info) { return std::string(info.param.variant->name); });

// A shell script at path that anyone may run; path, for use in place.
std::string executable_script(const std::string& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text;
  EXPECT_EQ(chmod(path.c_str(), 0755), 0);
  return path;
}

// A variant judged by the language's rule, with no expectation of any
// compiler's: the reference run must give the values the language gives
// the report, and each build's value must be marked by that and the
// object's storage alone.
struct LanguageCase {
  const v::Variant* variant;
  std::vector<std::string> levels;
  const char* reference;  // line 4, as the abstract machine prints it
  // Per column: G guaranteed (static, thread or volatile), I a plain
  // automatic of the setjmp caller, indeterminate when changed between
  // setjmp and longjmp, W one the traced run shows guaranteed (not changed
  // then, or written again after the jump), which an untraced run cannot.
  const char* storage;
  // Whether a broken guarantee lies in a known fault's scope (then it
  // cites one) or outside every scope (then it is a fault).
  bool in_fault_scope;
  // A compiler may refuse the source, saying this.
  const char* refusal = nullptr;
};

class VariantByTheLanguage : public testing::TestWithParam<LanguageCase> {};

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST_P(VariantByTheLanguage, IsJudgedAgainstTheReferenceRun) {
  const LanguageCase& c = GetParam();
  const testing_support::ScratchDir scratch("language");
  std::string source;
  const Builder builder = built_variant(scratch, *c.variant, c.levels, source);
  ASSERT_EQ(builder.failure, "");
  ASSERT_FALSE(builder.rows.empty()) << testing_support::describe(builder.run);
  for (const Row& row : builder.rows) {
    const std::string who = row.name + " " + row.version + " " + row.level;
    if (c.refusal != nullptr && row.outcome == "build-failed") {
      EXPECT_NE(row.note.find(c.refusal), std::string::npos) << who << ": " << row.note;
      continue;
    }
    ASSERT_EQ(row.outcome, "ran") << who << ": " << row.note;
    EXPECT_EQ(row.reference, c.reference) << who;
    const std::vector<std::string> after = words_of(row.after);
    const std::vector<std::string> reference = words_of(c.reference);
    ASSERT_EQ(after.size(), reference.size()) << who;
    const bool traced = untraced_reason().empty();
    std::string expected_marks;
    for (std::size_t i = 0; i < after.size(); ++i)
      expected_marks += after[i] == reference[i]         ? '.'
                        : !traced && c.storage[i] != 'G' ? '?'
                        : c.storage[i] == 'I'            ? '*'
                                                         : '!';
    EXPECT_EQ(row.marks, expected_marks) << who << " line 4: " << row.after;
    const bool broken = expected_marks.find('!') != std::string::npos;
    const bool unknown = expected_marks.find('?') != std::string::npos;
    // Neither g++ nor any unoptimised build breaks a guarantee here.
    EXPECT_FALSE(broken && (row.family == "g++" || row.level == "-O0")) << who;
    const std::string verdict = broken && !c.in_fault_scope  ? "fault"
                                : unknown                    ? "unknown"
                                : !broken                    ? "holds"
                                : row.verdict == "known-new" ? "known-new"
                                                             : "known";
    EXPECT_EQ(row.verdict, verdict) << who << ": " << row.note;
  }
  EXPECT_TRUE(testing_support::exited_zero_quietly(builder.run));
}

const std::vector<std::string> optimised = {"-O2"};

INSTANTIATE_TEST_SUITE_P(
    Variants, VariantByTheLanguage,
    testing::Values(
        LanguageCase{&v::statval_set_through_f1, optimised, "95 96 97 98 7", "GIIGG", true},
        LanguageCase{&v::globval_set_through_a_pointer, optimised, "7 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::assigned_after_the_jump, optimised, "95 8 97 98 7", "GWIGG", true},
        LanguageCase{&v::statval_incremented_after_the_jump, optimised, "95 96 97 98 100", "GIIGG",
                     true},
        LanguageCase{&v::second_values_in_a_loop, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::autoval_changed_through_a_reference, optimised, "95 96 97 98 99", "GIIGG",
                     true},
        LanguageCase{&v::autoval_address_read, optimised, "95 96 97 98 99", "GIIGG", true},
        // Written after the jump by no name of its own: guaranteed again.
        LanguageCase{&v::autoval_set_through_a_pointer_after_the_jump, optimised, "95 8 97 98 99",
                     "GWIGG", true},
        LanguageCase{&v::autoval_set_through_a_reference_after_the_jump, optimised, "95 8 97 98 99",
                     "GWIGG", true},
        LanguageCase{&v::autoval_copied_into_after_the_jump, optimised, "95 8 97 98 99", "GWIGG",
                     true},
        // Written after the jump from the indeterminate value it reads first.
        LanguageCase{&v::autoval_incremented_through_a_pointer_after_the_jump, optimised,
                     "95 97 97 98 99", "GIIGG", true},
        LanguageCase{&v::autoval_incremented_through_a_reference_after_the_jump, optimised,
                     "95 97 97 98 99", "GIIGG", true},
        // Changed between setjmp and longjmp by no name of its own, or with
        // the value it had: indeterminate.
        LanguageCase{&v::autoval_set_through_a_pointer_between, optimised, "95 96 97 98 99",
                     "GIIGG", true},
        LanguageCase{&v::autoval_read_into_between, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::autoval_same_value_between, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::statval_thread_local, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::array_and_struct, optimised, "95 96 97 98 99", "GGGGG", true},
        LanguageCase{&v::statval_read_by_a_lambda, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::digraph_struct_appended, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::digraphs_in_main, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::setjmp_in_run_of_internal_linkage, optimised, "95 96 97 98 99", "GIIGG",
                     true},
        LanguageCase{&v::report_by_iostreams, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::report_in_another_order, optimised, "99 98 97 96 95", "GGIIG", true},
        LanguageCase{&v::labels_renamed, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::siglongjmp_from_a_signal_handler, unoptimised_and_O2, "95 96 97 98 99",
                     "GIIGG", true},
        // Volatile at -O0 alone: a plain automatic at -O2, whatever -O0 made
        // of it.
        LanguageCase{&v::autoval_volatile_unoptimised, unoptimised_and_O2, "95 96 97 98 99",
                     "GIIGG", true},
        // Types and constants the compiled program states, which the text
        // alone does not.
        LanguageCase{&v::autoval_int32_t, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::regival_sig_atomic_t, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::regival_constexpr, optimised, "95 96 97 98 99", "GIIGG", true},
        LanguageCase{&v::statval_static_constexpr, optimised, "95 96 97 98 99", "GIIGG", true},
        // Not changed between setjmp and longjmp as the program runs:
        // guaranteed, though main's text changes them after setjmp.
        LanguageCase{&v::unchanged_between_setjmp_and_longjmp, unoptimised_and_O2, "95 96 97 98 99",
                     "GWWGG", true},
        // C++17 removed register as a storage class: a compiler may refuse
        // it, and one that takes it may keep regival in a register even
        // unoptimised, which only a reference run of its own can tell.
        LanguageCase{&v::regival_register, unoptimised_and_O2, "95 96 97 98 99", "GIIGG", true,
                     "C++17 removed register as a storage class (the word stays reserved), and "
                     "this compiler refuses it: "}),
    [](const auto& info) { return std::string(info.param.variant->name); });

// Each family's reference run is its own: a reference that g++ built must
// not judge a clang++ build, nor the other way round, where the program
// leaves to the compiler what the two families do differently.
TEST(VariantByTheLanguage, EachFamilyIsJudgedByItsOwnReferenceRun) {
  if (!on_path("g++") || !on_path("clang++")) GTEST_SKIP() << "needs g++ and clang++";
  const testing_support::ScratchDir scratch("family-reference");
  std::string source;
  const Builder builder = built_variant(scratch, v::arguments_in_either_order, {"-O0"}, source,
                                        {"--compiler", "g++", "--compiler", "clang++"});
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 2u) << testing_support::describe(builder.run);
  std::map<std::string, std::string> reference_of;
  for (const Row& row : builder.rows) {
    ASSERT_EQ(row.outcome, "ran") << row.name << ": " << row.note;
    reference_of[row.family] = row.reference;
    // Unoptimised, each build gives what its family's reference gives.
    EXPECT_EQ(row.reference, row.after) << row.name;
    EXPECT_EQ(row.marks, ".....") << row.name;
    EXPECT_EQ(row.verdict, "holds") << row.name << ": " << row.note;
  }
  EXPECT_NE(reference_of["g++"], reference_of["clang++"])
      << "the variant no longer tells the families apart";
}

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

// A stand-in that compiles each distinct command once and replays it after:
// for a test that runs the builder again on the same source, where only
// what the builder makes of the compiler's answers is under test. A command
// is told apart by its words (a path in the builder's scratch folder by its
// last part, as that folder is new each run) and the bytes of every file it
// names; its output file, streams and status are replayed.
std::string replaying_stand_in(const testing_support::ScratchDir& scratch, const std::string& name,
                               const std::string& macros, const std::string& real) {
  const std::string replayer = scratch.path() + "/replay-" + name;
  {
    std::ofstream script(replayer);
    script << R"sh(#!/bin/sh
kept=$0.kept real=$1
shift
key=$({
  for word in "$@"; do
    case $word in
      */process-demos-builds*) printf '%s\n' "${word##*/}" ;;
      *) printf '%s\n' "$word" ;;
    esac
  done
  for word in "$@"; do if [ -f "$word" ]; then cat -- "$word"; fi; done
} | sha256sum | cut -c1-64)
out= previous=
for word in "$@"; do
  if [ "$previous" = -o ]; then out=$word; fi
  previous=$word
done
kept=$kept/$key
if [ ! -f "$kept.status" ]; then
  "$real" "$@" >"$kept.stdout.$$" 2>"$kept.stderr.$$"
  echo $? >"$kept.status.$$"
  if [ -n "$out" ] && [ -f "$out" ]; then cp -- "$out" "$kept.out.$$"; fi
  for part in stdout stderr out status; do
    if [ -f "$kept.$part.$$" ]; then mv -- "$kept.$part.$$" "$kept.$part"; fi
  done
elif [ -n "$out" ] && [ -f "$kept.out" ]; then
  cp -- "$kept.out" "$out"
fi
cat -- "$kept.stdout"
cat -- "$kept.stderr" >&2
exit "$(cat -- "$kept.status")"
)sh";
  }
  EXPECT_EQ(chmod(replayer.c_str(), 0755), 0);
  std::filesystem::create_directory(replayer + ".kept");
  return stand_in(scratch, name, macros, "'" + replayer + "' " + real);
}

const std::string clang_99 =
    "#define __clang__ 1\\n#define __clang_major__ 99\\n#define __clang_minor__ 0\\n"
    "#define __clang_patchlevel__ 0\\n";
const std::string clang_14 =
    "#define __clang__ 1\\n#define __clang_major__ 14\\n#define __clang_minor__ 0\\n"
    "#define __clang_patchlevel__ 6\\n";
const std::string gxx_12 =
    "#define __GNUC__ 12\\n#define __GNUC_MINOR__ 2\\n#define __GNUC_PATCHLEVEL__ 0\\n";
const std::string gxx_11 =
    "#define __GNUC__ 11\\n#define __GNUC_MINOR__ 3\\n#define __GNUC_PATCHLEVEL__ 0\\n";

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
  if (!on_path(s.real)) GTEST_SKIP() << s.real << " is not on this machine";
  const testing_support::ScratchDir scratch("stand-in");
  const std::string path = stand_in(scratch, s.name, s.macros, s.real);
  const Builder builder = builder_tsv({"--compiler", path, "--level", "-O1"});
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  const Row& row = builder.rows[0];
  EXPECT_EQ(row.family, s.family);
  EXPECT_EQ(row.version, s.version);
  EXPECT_EQ(row.outcome, s.outcome);
  std::string note = s.note;
  if (note.starts_with("PATH")) note.replace(0, 4, path);
  if (row.outcome == "ran") {
    EXPECT_EQ(row.verdict, testing_support::shipped_optimised_verdict(s.verdict));
    EXPECT_EQ(row.note, testing_support::shipped_optimised_note(note));
  } else {
    EXPECT_EQ(row.verdict, s.verdict);
    EXPECT_EQ(row.note, note);
  }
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
    EXPECT_EQ(
        run.err,
        expected_output::reported_lines(
            "process-demos builds: no C++ compiler on PATH (g++, clang++, g++-N or clang++-N);\n"
            "install one, e.g. with: apt install g++\n"))
        << mode;
  }
}

// --list rows, as builds/tsv.h's ListColumn names their fields.
std::vector<std::vector<std::string>> listed(const std::string& path_variable,
                                             const std::vector<std::string>& env = {}) {
  Invocation invocation{{process_demos, "builds", "--list"}};
  invocation.extra_env = {"PATH=" + path_variable};
  invocation.extra_env.insert(invocation.extra_env.end(), env.begin(), env.end());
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

// A compiler's answer about itself is kept in the user's cache: asked once,
// not at every run, and again once its file changes. One program answers
// by the name it was run by, so each name keeps its own answer.
TEST(BuilderCompilers, AnAnswerIsKeptUntilTheCompilerChanges) {
  const testing_support::ScratchDir farm("answer-farm");
  const testing_support::ScratchDir cache("answer-cache");
  const std::string log = farm.path() + "/asked";
  const std::string answer = executable_script(
      farm.path() + "/answer",
      "echo \"${0##*/}\" >>'" + log + "'\ncase \"${0##*/}\" in g++-71) printf '" + gxx_12 +
          "' ;; g++*) printf '" + gxx_11 + "' ;; *) printf '" + clang_14 + "' ;; esac\n");
  for (const char* name : {"g++-71", "clang++-71", "g++-72"})
    ASSERT_EQ(symlink(answer.c_str(), (farm.path() + "/" + name).c_str()), 0);
  std::vector<std::vector<std::string>> expected = {
      {"g++-71", farm.path() + "/g++-71", "g++", "12.2.0"},
      {"clang++-71", farm.path() + "/clang++-71", "clang++", "14.0.6"}};
  auto times_asked = [&] {
    return testing_support::lines_of(builds::read_file(log, 1 << 16)).size();
  };
  const std::vector<std::string> env = {"XDG_CACHE_HOME=" + cache.path()};
  std::vector<std::vector<std::string>> with_the_second = expected;
  with_the_second.insert(with_the_second.begin(),
                         {"g++-72", farm.path() + "/g++-72", "g++", "11.3.0"});
  EXPECT_EQ(listed(farm.path(), env), with_the_second);
  EXPECT_EQ(times_asked(), 3u);
  EXPECT_EQ(listed(farm.path(), env), with_the_second);
  EXPECT_EQ(times_asked(), 3u) << "asked again, though nothing changed";
  // An edit makes new answers, which take the old ones' place; a compiler
  // that has gone takes its answer with it.
  ASSERT_EQ(unlink((farm.path() + "/g++-72").c_str()), 0);
  std::ofstream(answer, std::ios::app) << "# edited\n";
  EXPECT_EQ(listed(farm.path(), env), expected);
  EXPECT_EQ(times_asked(), 5u) << "an edited compiler was not asked again";
  // An edit in place that keeps the file's size is an edit all the same.
  std::string text = builds::read_file(answer, 1 << 16);
  text.replace(text.rfind("# edited"), std::string_view("# edited").size(), "# redone");
  std::ofstream(answer, std::ios::trunc) << text;
  EXPECT_EQ(listed(farm.path(), env), expected);
  EXPECT_EQ(times_asked(), 7u) << "a compiler edited to the same size was not asked again";
  const auto kept = fs::directory_iterator(cache.path() + "/process-demos/compilers");
  EXPECT_EQ(std::distance(fs::begin(kept), fs::end(kept)), 2);
}

// A compiler whose answer failed is asked again at the next run: what it
// said as it failed is no answer to keep.
TEST(BuilderCompilers, AFailedAnswerIsNotKept) {
  const testing_support::ScratchDir farm("failed-answer-farm");
  const testing_support::ScratchDir cache("failed-answer-cache");
  const std::string failed_once = farm.path() + "/failed-once";
  executable_script(farm.path() + "/g++-73", "if [ -e '" + failed_once + "' ]; then printf '" +
                                                 gxx_11 + "'; else : >'" + failed_once +
                                                 "'; exit 1; fi\n");
  Invocation invocation{{process_demos, "builds", "--list"}};
  invocation.extra_env = {"PATH=" + farm.path(), "XDG_CACHE_HOME=" + cache.path()};
  const auto failed = run_program(process_demos, invocation);
  EXPECT_EQ(builds::tsv::read_rows(failed.out), std::vector<std::vector<std::string>>{})
      << testing_support::describe(failed);
  EXPECT_EQ(listed(farm.path(), {"XDG_CACHE_HOME=" + cache.path()}),
            (std::vector<std::vector<std::string>>{
                {"g++-73", farm.path() + "/g++-73", "g++", "11.3.0"}}));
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
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("failed-link");
  const std::string path =
      executable_script(scratch.path() + "/g++-44",
                        "case \" $* \" in *' -E '*) exec g++ \"$@\" ;; esac\n"
                        "echo '/usr/bin/ld: final link failed: No space left on device' >&2\n"
                        "echo 'collect2: error: ld returned 1 exit status' >&2\n"
                        "exit 1\n");
  const Builder builder = builder_tsv({"--compiler", path, "--level", "-O0"});
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  EXPECT_EQ(builder.rows[0].outcome, "build-failed");
  EXPECT_EQ(builder.rows[0].note, "/usr/bin/ld: final link failed: No space left on device");
  EXPECT_EQ(builder.run.exit_status, 1);
}

// A normal run leaves TMPDIR as it found it: each build's folder goes.
TEST(BuilderEnvironment, ANormalRunLeavesNothingInTmpdir) {
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("tmpdir-after");
  const Builder builder =
      builder_tsv({"--compiler", "g++", "--level", "-O0"}, {"TMPDIR=" + scratch.path()});
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// A source whose name starts with a dash is the learner's file, never a
// compiler option, however it is named on the line.
TEST(BuilderArguments, ASourceNamedLikeAnOptionIsBuiltAsAFile) {
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
  // The source's folder is set by a shell, which starts the command.
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const testing_support::ScratchDir scratch("dash-source");
  std::ofstream(scratch.path() + "/-o-dash.cpp") << v::shipped_source();
  const std::string command = "cd " + kit::shell_quoted(scratch.path()) +
                              " && exec \"$0\" builds --tsv --compiler g++ --level -O0 -- "
                              "-o-dash.cpp";
  const auto run = run_program("/bin/sh", Invocation{{"sh", "-c", command, process_demos}});
  EXPECT_EQ(run.out.find("PWNED"), std::string::npos);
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
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("control-bytes");
  std::string failure;
  const std::string source = write_variant(scratch, v::control_bytes, failure);
  ASSERT_EQ(failure, "");
  const std::string compiler = stand_in(scratch, "g++-55", gxx_12, "g++");
  Invocation invocation{
      {process_demos, "builds", "--compiler", compiler, "--level", "-O0", source}};
  invocation.extra_env = {wide_terminal};
  const auto run = run_program(process_demos, invocation);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(testing_support::same_text(
      "Line 4 of " + source +
          ", the report after the jump, from each kind of build:\n"
          "globval autoval regival volaval statval  builds\n"
          "unexpected output                        g++ 12.2.0 at -O0: no report line (5 values: "
          "NAME = VALUE, ...) in its output, which begins: \\x1b[2J\\t\\x1f\n",
      run.out));
}

// Under the column names, the reference's values and, for this source,
// which columns are guaranteed and which may be indeterminate, each by the
// object it prints; the legend says what a mark is judged against.
struct LanguageLineCase {
  const v::Variant* variant;
  std::string rows;  // the table after its title and column names
};

class BuilderTableLanguage : public testing::TestWithParam<LanguageLineCase> {};

// The table of a variant, written to scratch as source, built by one
// compiler unoptimised; a failure names what went wrong.
testing_support::RunResult unoptimised_table(const testing_support::ScratchDir& scratch,
                                             const v::Variant& variant, const std::string& compiler,
                                             std::string& source, std::string& failure) {
  source = write_variant(scratch, variant, failure);
  if (!failure.empty()) return {};
  Invocation invocation{
      {process_demos, "builds", "--compiler", compiler, "--level", "-O0", source}};
  invocation.extra_env = {wide_terminal};
  return run_program(process_demos, invocation);
}

// The line of a source whose plain automatics the traced run tells of.
bool needs_the_trace(const std::string& rows) {
  return rows.find("plain automatic") != std::string::npos;
}

const char* const needs_the_trace_here =
    "the line tells what the traced run saw, and the run is not traced here; "
    "BuilderTableLanguage.SaysWhyTheRunIsNotTraced holds the untraced line";

TEST_P(BuilderTableLanguage, SaysWhatTheLanguageGivesThisSource) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  if (!untraced_reason().empty() && needs_the_trace(GetParam().rows))
    GTEST_SKIP() << needs_the_trace_here;
  const testing_support::ScratchDir scratch("language-line");
  const std::string compiler = stand_in(scratch, "g++-55", gxx_12, "g++");
  std::string source;
  std::string failure;
  const auto run = unoptimised_table(scratch, *GetParam().variant, compiler, source, failure);
  ASSERT_EQ(failure, "");
  EXPECT_EQ(run.exit_status, 0) << testing_support::describe(run);
  EXPECT_TRUE(testing_support::same_text(
      "Line 4 of " + source +
          ", the report after the jump, from each kind of build (line 2, before the jump, reads "
          "95 96 97 98 99):\n"
          "globval autoval regival volaval statval  builds\n" +
          GetParam().rows,
      run.out));
}

// The line of the shipped source, and of every variant whose automatics
// are changed between setjmp and longjmp as its are.
const std::string changed_automatics_line =
    "     95  indet.  indet.      98      99  the language's values, from a "
    "reference run: of static or thread storage, or volatile, so guaranteed: "
    "globval, volaval, statval; plain automatics of main changed between setjmp and "
    "longjmp, so indeterminate: autoval, regival\n";

// That line and the -O0 row of the shipped source's values.
const std::string changed_automatics_at_O0 =
    changed_automatics_line + "     95      96      97      98      99  g++ 12.2.0 at -O0\n";

const std::string autoval_written_after_the_jump_line =
    "     95       8  indet.      98      99  the language's values, from a "
    "reference run: of static or thread storage, or volatile, so guaranteed: "
    "globval, volaval, statval; a plain automatic of main written again after the "
    "jump, so guaranteed: autoval; a plain automatic of main changed between setjmp and "
    "longjmp, so indeterminate: regival\n"
    "     95       8      97      98      99  g++ 12.2.0 at -O0\n";

INSTANTIATE_TEST_SUITE_P(
    Sources, BuilderTableLanguage,
    testing::Values(
        LanguageLineCase{&v::array_and_struct,
                         "     95      96      97      98      99  the language's values, from a "
                         "reference run: of static or thread storage, or volatile, so guaranteed: "
                         "globval, autoval (box), regival (arr), volaval, statval\n"
                         "     95      96      97      98      99  g++ 12.2.0 at -O0\n"},
        // g++ keeps a register variable in a register even unoptimised,
        // and the row says so; regival was changed after setjmp.
        LanguageLineCase{
            &v::regival_register,
            changed_automatics_line +
                "     95      96       3*     98      99  g++ 12.2.0 at -O0: g++ keeps a "
                "register variable in a register even at -O0; regival was changed between setjmp "
                "and longjmp, so its value after the jump is indeterminate\n"
                "  *  the value is indeterminate (a plain automatic changed between setjmp and "
                "longjmp), so this build may print anything; here it printed other than the "
                "reference run, which the same family's compiler built unoptimised, with the "
                "report's reads volatile\n"},
        // Assigned before setjmp, changed after it on a branch that never
        // runs: what runs, not the order of the text, says unchanged.
        LanguageLineCase{
            &v::unchanged_between_setjmp_and_longjmp,
            "     95      96      97      98      99  the language's values, from a "
            "reference run: of static or thread storage, or volatile, so guaranteed: "
            "globval, volaval, statval; plain automatics of main not changed between setjmp "
            "and longjmp, so guaranteed: autoval, regival\n"
            "     95      96      97      98      99  g++ 12.2.0 at -O0\n"},
        // Written before setjmp in the text, run after it in a loop.
        LanguageLineCase{&v::second_values_in_a_loop, changed_automatics_at_O0},
        // A longjmp the text does not name is seen where the run makes it.
        LanguageLineCase{&v::longjmp_through_a_pointer, changed_automatics_at_O0},
        // Given a literal after the jump: guaranteed, whatever it was before.
        LanguageLineCase{
            &v::assigned_after_the_jump,
            "     95       8  indet.      98       7  the language's values, from a "
            "reference run: of static or thread storage, or volatile, so guaranteed: "
            "globval, volaval, statval; a plain automatic of main written again after the "
            "jump, so guaranteed: autoval; a plain automatic of main changed "
            "between setjmp and longjmp, so indeterminate: regival\n"
            "     95       8      97      98       7  g++ 12.2.0 at -O0\n"},
        // Written after the jump from its own indeterminate value.
        LanguageLineCase{&v::autoval_incremented_after_the_jump,
                         changed_automatics_line +
                             "     95      97      97      98      99  g++ 12.2.0 at -O0\n"},
        // Written after the jump from another object: the line says what
        // the builder cannot judge rather than guess.
        LanguageLineCase{
            &v::autoval_set_from_regival_after_the_jump,
            "     95 unknown  indet.      98      99  the language's values, from a "
            "reference run: of static or thread storage, or volatile, so guaranteed: "
            "globval, volaval, statval; a plain automatic of main changed between setjmp and "
            "longjmp, so indeterminate: regival; a plain automatic of main written again "
            "after the jump from other values, which the builder does not follow, so "
            "guaranteed only if none of them is indeterminate (such as its own old value): "
            "autoval\n"
            "     95      97      97      98      99  g++ 12.2.0 at -O0\n"},
        // Written through its address with the bytes it had: the traced run
        // sees the write all the same.
        LanguageLineCase{&v::autoval_rewritten_through_its_address, changed_automatics_at_O0},
        // Written after the jump through a pointer, a reference or memcpy:
        // guaranteed again.
        LanguageLineCase{&v::autoval_set_through_a_pointer_after_the_jump,
                         autoval_written_after_the_jump_line},
        LanguageLineCase{&v::autoval_set_through_a_reference_after_the_jump,
                         autoval_written_after_the_jump_line},
        // Another function's local of the same name is not the one watched.
        LanguageLineCase{&v::autoval_also_a_local_of_another_function, changed_automatics_at_O0},
        // Unchanged between, then written through a pointer after the jump.
        LanguageLineCase{&v::autoval_unchanged_then_set_through_a_pointer_after_the_jump,
                         "     95      96      97      98      99  the language's values, from a "
                         "reference run: of static or thread storage, or volatile, so guaranteed: "
                         "globval, volaval, statval; plain automatics of main not changed between "
                         "setjmp and longjmp, so guaranteed: autoval, regival\n"
                         "     95      96      97      98      99  g++ 12.2.0 at -O0\n"},
        LanguageLineCase{&v::autoval_copied_into_after_the_jump,
                         autoval_written_after_the_jump_line},
        // Changed between setjmp and longjmp through a pointer, by read(2),
        // or with the value it had: indeterminate.
        LanguageLineCase{&v::autoval_set_through_a_pointer_between, changed_automatics_at_O0},
        LanguageLineCase{&v::autoval_read_into_between, changed_automatics_at_O0},
        LanguageLineCase{&v::autoval_same_value_between, changed_automatics_at_O0},
        // Changed only through a reference, which the run sees.
        LanguageLineCase{&v::autoval_changed_through_a_reference, changed_automatics_at_O0},
        // A column that prints an expression is one whose guarantee is unknown.
        LanguageLineCase{
            &v::regival_as_an_expression,
            "     95  indet. unknown      98      99  the language's values, from a "
            "reference run: of static or thread storage, or volatile, so guaranteed: "
            "globval, volaval, statval; a plain automatic of main changed between setjmp and "
            "longjmp, so indeterminate: autoval; whether the language guarantees its value "
            "is unknown (the report prints an expression there, not an object): regival\n"
            "     95      96      97      98      99  g++ 12.2.0 at -O0\n"},
        // The jump goes to the second setjmp, after which nothing changes.
        LanguageLineCase{&v::second_setjmp,
                         "     95      96      97      98      99  the language's values, from "
                         "a reference run: of static or thread storage, or volatile, so "
                         "guaranteed: globval, volaval, statval; plain automatics of main not "
                         "changed between setjmp and longjmp, so guaranteed: autoval, regival\n"
                         "     95      96      97      98      99  g++ 12.2.0 at -O0\n"},
        // No reference: the line says so once, and shows no values as the
        // language's.
        LanguageLineCase{&v::longjmp_from_a_signal_handler,
                         "                                         no reference run (the signal "
                         "handler on_signal() leaves by longjmp(), after which C++ guarantees "
                         "nothing, by [support.signal]; siglongjmp keeps POSIX's rule), so the "
                         "language's values are not shown; whether the language guarantees "
                         "their values is unknown (the signal handler on_signal() leaves by "
                         "longjmp(), after which C++ guarantees nothing, by [support.signal]; "
                         "siglongjmp keeps POSIX's rule): globval, autoval, regival, volaval, "
                         "statval\n"
                         "     95?     96?     97?     98?     99? g++ 12.2.0 at -O0: no "
                         "reference run to judge by: the signal handler on_signal() leaves by "
                         "longjmp(), after which C++ guarantees nothing, by [support.signal]; "
                         "siglongjmp keeps POSIX's rule\n"
                         "  ?  whether the language guarantees the value is unknown, so it is "
                         "not judged (the row says why)\n"},
        // The rule speaks of the automatics of the function that calls setjmp.
        LanguageLineCase{&v::setjmp_in_run,
                         "     95  indet.  indet.      98      99  the language's values, from "
                         "a reference run: of static or thread storage, or volatile, so "
                         "guaranteed: globval, volaval, statval; plain automatics of run "
                         "changed between setjmp and longjmp, so indeterminate: autoval, "
                         "regival\n"
                         "     95      96      97      98      99  g++ 12.2.0 at -O0\n"}),
    [](const auto& info) { return std::string(info.param.variant->name); });

// A variant's unoptimised table by g++, a line each, or why there is none.
std::vector<std::string> table_lines(const v::Variant& variant, std::string& failure) {
  const testing_support::ScratchDir scratch("labels");
  std::string source;
  const auto run = unoptimised_table(scratch, variant, "g++", source, failure);
  if (!failure.empty()) return {};
  if (run.exit_status != 0) failure = testing_support::describe(run);
  return testing_support::lines_of(run.out);
}

// Each column's head is the label the report prints for it, and the line
// under the heads names the object a renamed column prints. A label wider
// than its column is cut short in the head, which then stays over its
// values, and said whole after the table; two that would read alike are
// told apart by their columns' numbers.
struct HeadCase {
  const v::Variant* variant;
  std::string heads;
  std::vector<std::string> language_line_holds;  // each, traced or not
  std::vector<std::string> last_lines;
};

class BuilderTableHeads : public testing::TestWithParam<HeadCase> {};

TEST_P(BuilderTableHeads, NameEachColumnByItsLabel) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const HeadCase& c = GetParam();
  const testing_support::ScratchDir scratch("labels");
  std::string source;
  std::string failure;
  const auto run = unoptimised_table(scratch, *c.variant, "g++", source, failure);
  ASSERT_EQ(failure, "");
  const std::vector<std::string> lines = testing_support::lines_of(run.out);
  ASSERT_GE(lines.size(), 4u + c.last_lines.size()) << testing_support::describe(run);
  EXPECT_EQ(lines[1], c.heads);
  for (const std::string& part : c.language_line_holds)
    EXPECT_NE(lines[2].find(part), std::string::npos) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("     95      96      97      98      99  ")) << lines[3];
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - static_cast<long>(c.last_lines.size()), lines.end()),
      c.last_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, BuilderTableHeads,
    testing::Values(HeadCase{&v::labels_renamed,
                             "      g       a       r       v       s  builds",
                             {"so guaranteed: g (globval), v (volaval), s (statval); ",
                              ": a (autoval), r (regival)"},
                             {}},
                    HeadCase{&v::labels_too_wide,
                             "the_v.1 the_v.2 regival volaval statval  builds",
                             {"the_value_of_the_automatic (autoval)"},
                             {"  the_v.1 is short for "
                              "the_value_of_the_global_variable_after_the_jump_back_into_main",
                              "  the_v.2 is short for the_value_of_the_automatic"}}),
    [](const auto& info) { return std::string(info.param.variant->name); });

// Where the run cannot be traced (the mark stands for a system that
// refuses ptrace), the program's facts still give each column's storage
// and volatility, and each plain automatic of main is unknown, with why.
TEST(BuilderTableLanguage, SaysWhyTheRunIsNotTraced) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("untraced");
  std::string failure;
  const std::string source = write_variant(scratch, v::shipped, failure);
  ASSERT_EQ(failure, "");
  Invocation invocation{{process_demos, "builds", "--compiler", "g++", "--level", "-O0", source}};
  invocation.extra_env = {wide_terminal, "PROCESS_DEMOS_NO_TRACE=1"};
  const auto run = run_program(process_demos, invocation);
  EXPECT_EQ(run.exit_status, 0) << testing_support::describe(run);
  const std::vector<std::string> lines = testing_support::lines_of(run.out);
  ASSERT_GE(lines.size(), 3u) << testing_support::describe(run);
  EXPECT_EQ(lines[2],
            "     95 unknown unknown      98      99  the language's values, from a reference "
            "run: of static or thread storage, or volatile, so guaranteed: globval, volaval, "
            "statval; whether the language guarantees their values is unknown (the system "
            "refused ptrace with EPERM, so the run is not traced): autoval, regival");
}

// A column the language gives a value for this source is never listed as
// indeterminate under the column names: a volatile object, whatever spells
// its volatility, and a plain automatic that the run leaves unchanged
// between setjmp and longjmp, or assigns after the jump before the report.
struct DeterminateColumnCase {
  const v::Variant* variant;
  const char* column;
  bool told_by_the_run = false;  // what the traced run saw, not the program's facts
};

class BuilderTableDeterminate : public testing::TestWithParam<DeterminateColumnCase> {};

// The line under the column names in a variant's table built by g++
// unoptimised; empty, with the failure recorded, where there is none.
std::string language_line_of(const v::Variant& variant, const char* scratch_name) {
  const testing_support::ScratchDir scratch(scratch_name);
  std::string source;
  std::string failure;
  const auto run = unoptimised_table(scratch, variant, "g++", source, failure);
  const std::vector<std::string> lines = testing_support::lines_of(run.out);
  if (failure.empty() && run.exit_status == 0 && lines.size() >= 3) return lines[2];
  ADD_FAILURE() << failure << testing_support::describe(run);
  return "";
}

// Untraced, every plain automatic of main is unknown, and the column,
// stated volatile or const by the program, is not among them.
TEST_P(BuilderTableDeterminate, DoesNotCallTheColumnIndeterminate) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const bool traced = untraced_reason().empty();
  if (!traced && GetParam().told_by_the_run) GTEST_SKIP() << needs_the_trace_here;
  const std::string language = language_line_of(*GetParam().variant, "determinate");
  const std::size_t indeterminate = language.find(traced ? "indeterminate" : "is unknown");
  // Another column stays a plain automatic changed between the two calls.
  ASSERT_NE(indeterminate, std::string::npos) << language;
  EXPECT_EQ(language.find(GetParam().column, indeterminate), std::string::npos) << language;
}

// What runs tells these: the reference run is watched between setjmp and
// longjmp.
INSTANTIATE_TEST_SUITE_P(
    Sources, BuilderTableDeterminate,
    testing::Values(DeterminateColumnCase{&v::autoval_changed_on_a_branch_never_taken, "autoval",
                                          true},
                    DeterminateColumnCase{&v::regival_never_changed, "regival", true},
                    DeterminateColumnCase{&v::assigned_after_the_jump, "autoval", true}),
    [](const auto& info) { return std::string(info.param.variant->name); });

INSTANTIATE_TEST_SUITE_P(
    Volatile, BuilderTableDeterminate,
    testing::Values(DeterminateColumnCase{&v::regival_volatile_through_a_typedef, "regival"},
                    DeterminateColumnCase{&v::regival_volatile_through_an_alias, "regival"}),
    [](const auto& info) { return std::string(info.param.variant->name); });

// A constant is never changed between setjmp and longjmp, whatever its
// declaration's words: the compiled program states it const.
INSTANTIATE_TEST_SUITE_P(Constant, BuilderTableDeterminate,
                         testing::Values(DeterminateColumnCase{&v::regival_constexpr, "regival"},
                                         DeterminateColumnCase{&v::statval_static_constexpr,
                                                               "statval"}),
                         [](const auto& info) { return std::string(info.param.variant->name); });

// An object of static storage is guaranteed whatever its shape, and the
// line under the column names says so of it, by the object it prints.
TEST(BuilderTableGuaranteed, AStaticMemberIsGuaranteed) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  const std::string language = language_line_of(v::globval_a_static_member, "static-member");
  const std::size_t guaranteed = language.find("guaranteed: ");
  ASSERT_NE(guaranteed, std::string::npos) << language;
  const std::string listed =
      language.substr(guaranteed, language.find(';', guaranteed) - guaranteed);
  EXPECT_NE(listed.find("globval (Holder::v)"), std::string::npos) << language;
  EXPECT_EQ(language.find("Holder::v", guaranteed + listed.size()), std::string::npos) << language;
}

// Four compilers of one version, two of which build with a macro: one
// that changes globval's second value, and one that changes what line 2
// says of it alone. The table groups the builds that agree, names a shared
// version with each compiler's name, orders --all's lines by level, then
// compiler, and gives line 2 and the language's values of each group when
// they differ.
TEST(BuilderTable, GroupsTheBuildsThatAgreeAndNamesWhatDiffers) {
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("groups");
  const v::Variant shifted{
      "shifted",
      {v::automatics_volatile.edits[0],
       v::automatics_volatile.edits[1],
       {"  globval = 95;\n", "#ifdef SHIFTED\n  globval = 94;\n#else\n  globval = 95;\n#endif\n"},
       {"report_format, globval, autoval, regival, volaval, statval);\n  f2();",
        "report_format, globval + LINE_2_SHIFT, autoval, regival, volaval, statval);\n  f2();"},
       {"namespace {\n", "#ifndef LINE_2_SHIFT\n#define LINE_2_SHIFT 0\n#endif\nnamespace {\n"}}};
  std::string failure;
  const std::string source = write_variant(scratch, shifted, failure);
  ASSERT_EQ(failure, "");
  const std::string first = stand_in(scratch, "g++-55", gxx_12, "g++");
  const std::string second = stand_in(scratch, "g++-56", gxx_12, "g++");
  const std::string third = stand_in(scratch, "g++-57", gxx_12, "g++ -DSHIFTED");
  const std::string fourth = stand_in(scratch, "g++-58", gxx_12, "g++ -DLINE_2_SHIFT=1");
  const std::vector<std::string> builds{
      process_demos, "builds", "--compiler", first, "--compiler", second, "--compiler", third,
      "--compiler",  fourth,   "--level",    "-O0", "--level",    "-O1",  source};
  const std::string title = "Line 4 of " + source + ", the report after the jump, from each ";
  const std::string header =
      "globval autoval regival volaval statval  builds\n"
      "                                         the language's values, from a reference run: "
      "of static or thread storage, or volatile, so guaranteed: globval, autoval, "
      "regival, volaval, statval\n";
  const std::string ours =
      " (line 2: 95 96 97 98 99) (the language's values:      95      96      "
      "97      98      99 )\n";
  const std::string shifted_values =
      " (line 2: 94 96 97 98 99) (the language's values:      94      96      97      98      99 "
      ")\n";
  const std::string line_2_shifted =
      " (line 2: 96 96 97 98 99) (the language's values:      95      96      97      98      99 "
      ")\n";
  const std::string row = "     95      96      97      98      99  ";
  const std::string shifted_row = "     94      96      97      98      99  ";
  std::vector<std::string> all = builds;
  all.insert(all.begin() + 2, "--all");
  std::string each_build;
  for (const char* level : {" 12.2.0 -O0", " 12.2.0 -O1"})
    each_build += row + first + level + ours + row + second + level + ours + shifted_row + third +
                  level + shifted_values + row + fourth + level + line_2_shifted;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {builds, title + "kind of build:\n" + header + row + "g++ 12.2.0 (" + first + "), 12.2.0 (" +
                   second + ") at -O0 -O1" + ours + shifted_row + "g++ 12.2.0 at -O0 -O1" +
                   shifted_values + row + "g++ 12.2.0 at -O0 -O1" + line_2_shifted},
      {all, title + "build:\n" + header + each_build},
  };
  for (const auto& [args, expected] : cases) {
    Invocation invocation{args};
    invocation.extra_env = {wide_terminal};
    const auto run = run_program(process_demos, invocation);
    EXPECT_EQ(run.exit_status, 0) << testing_support::describe(run);
    EXPECT_TRUE(testing_support::same_text(expected, run.out));
  }
}

// Two builds whose values agree, but not what the verdict says of them,
// are two lines: a fault known in one version, newly seen in the other.
TEST(BuilderTable, KeepsBuildsApartWhoseNotesDiffer) {
  if (!on_path("clang++")) GTEST_SKIP() << "needs clang++";
  const testing_support::ScratchDir scratch("notes");
  std::string failure;
  const std::string source = write_variant(scratch, v::automatics_volatile, failure);
  ASSERT_EQ(failure, "");
  const std::string known = stand_in(scratch, "clang++-14", clang_14, "clang++");
  const std::string newer = stand_in(scratch, "clang++-99", clang_99, "clang++");
  std::ifstream list(std::string(PROJECT_SOURCE) + "/process-demos/builds/known-faults.tsv");
  const std::string list_text{std::istreambuf_iterator<char>(list), {}};
  const builds::KnownFault fault = builds::parse_known_faults(list_text).at(0);
  std::string confirmed;
  for (const std::string& version : fault.confirmed)
    confirmed += (confirmed.empty() ? "" : ", ") + version;
  Invocation invocation{{process_demos, "builds", "--compiler", known, "--compiler", newer,
                         "--level", "-O1", source}};
  invocation.extra_env = {wide_terminal};
  const auto run = run_program(process_demos, invocation);
  EXPECT_EQ(run.exit_status, 0) << testing_support::describe(run);
  EXPECT_TRUE(testing_support::same_text(
      "Line 4 of " + source +
          ", the report after the jump, from each kind of build (line 2, before the jump, reads 95 "
          "96 97 98 99):\n"
          "globval autoval regival volaval statval  builds\n"
          "     95      96      97      98      99  the language's values, from a reference run: "
          "of static or thread storage, or volatile, so guaranteed: globval, "
          "autoval, regival, volaval, statval\n"
          "     95      96      97      98       5! clang++ 14.0.6 at -O1: known toolchain fault "
          "[1]\n"
          "     95      96      97      98       5! clang++ 99.0.0 at -O1: known toolchain fault "
          "[1], newly seen in 99.0.0\n"
          "  !  the language guarantees the value, yet this build printed another: a toolchain "
          "fault\n"
          "[1] " +
          fault.cause + ". It shows with " + fault.scope() + " (confirmed in " + confirmed + ").\n",
      run.out));
}

// The table as wide as the terminal: every line of it within the width,
// and the same text but for its blanks as on a terminal wide enough for a
// row a line, whatever the source makes the rows and footnotes say.
struct WidthCase {
  const v::Variant* variant;
  std::vector<std::size_t> widths;
};

class BuilderTableWidth : public testing::TestWithParam<WidthCase> {};

// A text without its blanks: the same wherever its lines break, and where a
// word longer than a line is cut.
std::string unblanked(const std::string& text) {
  std::string kept;
  std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
               [](char byte) { return byte != ' ' && byte != '\n'; });
  return kept;
}

TEST_P(BuilderTableWidth, EveryLineFitsTheTerminal) {
  if (!on_path("g++") || !on_path("clang++")) GTEST_SKIP() << "needs g++ and clang++";
  const testing_support::ScratchDir scratch("table-width");
  std::string failure;
  const std::string source = write_variant(scratch, *GetParam().variant, failure);
  ASSERT_EQ(failure, "");
  const std::vector<std::string> args{
      process_demos, "builds",
      "--compiler",  replaying_stand_in(scratch, "g++-55", gxx_12, "g++"),
      "--compiler",  replaying_stand_in(scratch, "clang++-14", clang_14, "clang++"),
      "--level",     "-O0",
      "--level",     "-O2",
      source};
  auto table_at = [&](const std::string& columns) {
    Invocation invocation{args};
    invocation.extra_env = {"COLUMNS=" + columns};
    return run_program(process_demos, invocation);
  };
  const auto wide = table_at("10000");
  ASSERT_TRUE(wide.exited) << testing_support::describe(wide);
  for (const std::size_t width : GetParam().widths) {
    SCOPED_TRACE("COLUMNS=" + std::to_string(width));
    const auto run = table_at(std::to_string(width));
    EXPECT_EQ(run.exit_status, wide.exit_status) << testing_support::describe(run);
    for (const std::string& line : testing_support::lines_of(run.out))
      EXPECT_LE(line.size(), width) << line;
    EXPECT_EQ(unblanked(run.out), unblanked(wide.out)) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, BuilderTableWidth,
                         testing::Values(WidthCase{&v::shipped, {60, 80, 100}},
                                         WidthCase{&v::compile_error, {60, 80, 100}},
                                         WidthCase{&v::control_bytes, {60, 80}},
                                         WidthCase{&v::regival_as_an_expression, {60, 80}},
                                         WidthCase{&v::autoval_set_from_regival_after_the_jump,
                                                   {60, 80}},
                                         WidthCase{&v::second_setjmp, {60, 80}},
                                         WidthCase{&v::statval_thread_local, {60, 80}},
                                         WidthCase{&v::labels_too_wide, {60, 80}}),
                         [](const auto& info) { return std::string(info.param.variant->name); });

// At 80 columns, as the README and the manual pages show it: each row's
// words wrap under themselves, clear of the values, and a mark's meaning
// under itself; so too on a terminal, in colour, and at the narrowest
// width that still leaves the words a column of their own.
TEST(BuilderTable, WrapsEachRowPastItsValues) {
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
  if (!untraced_reason().empty())
    GTEST_SKIP() << "the table here is the traced run's; where the run is not traced, "
                    "BuilderTableLanguage.SaysWhyTheRunIsNotTraced holds its line";
  const testing_support::ScratchDir scratch("wrapped");
  Invocation invocation{{process_demos, "builds", "--compiler",
                         replaying_stand_in(scratch, "g++-55", gxx_12, "g++"), "--level", "-O0",
                         "--level", "-O1"}};
  invocation.extra_env = {"COLUMNS=80"};
  const auto run = run_program(process_demos, invocation);
  EXPECT_EQ(run.exit_status, 0) << testing_support::describe(run);
  EXPECT_TRUE(testing_support::same_text(
      "Line 4 of the shipped snapback.cpp, the report after the jump, from each kind of\n"
      "build (line 2, before the jump, reads 95 96 97 98 99):\n"
      "globval autoval regival volaval statval  builds\n"
      "     95  indet.  indet.      98      99  the language's values, from a reference\n"
      "                                         run: of static or thread storage, or\n"
      "                                         volatile, so guaranteed: globval,\n"
      "                                         volaval, statval; plain automatics of\n"
      "                                         main changed between setjmp and\n"
      "                                         longjmp, so indeterminate: autoval,\n"
      "                                         regival\n"
      "     95      96      97      98      99  g++ 12.2.0 at -O0\n"
      "     95       2*      3*     98      99  g++ 12.2.0 at -O1\n"
      "  *  the value is indeterminate (a plain automatic changed between setjmp and\n"
      "     longjmp), so this build may print anything; here it printed other than the\n"
      "     reference run, which the same family's compiler built unoptimised, with the\n"
      "     report's reads volatile\n",
      run.out));
  // On a terminal the marks are coloured, and what follows a mark wraps
  // by the columns it takes, not by its bytes.
  invocation.stdout_to = testing_support::StdoutTo::terminal;
  invocation.extra_env.emplace_back("TERM=xterm");
  const auto coloured = run_program(process_demos, invocation);
  EXPECT_EQ(coloured.exit_status, 0) << testing_support::describe(coloured);
  const std::string mark = "\x1b[33m*\x1b[0m";
  std::string expected = run.out;
  for (std::size_t at = expected.find('*'); at != std::string::npos;
       at = expected.find('*', at + mark.size()))
    expected.replace(at, 1, mark);
  EXPECT_TRUE(testing_support::same_text(expected, coloured.out));
  // At the narrowest width that leaves room for the words right of the values.
  invocation.stdout_to = testing_support::StdoutTo::pipe;
  invocation.extra_env = {"COLUMNS=65"};
  const auto narrowest = run_program(process_demos, invocation);
  EXPECT_EQ(narrowest.exit_status, 0) << testing_support::describe(narrowest);
  const std::vector<std::string> lines = testing_support::lines_of(narrowest.out);
  ASSERT_GT(lines.size(), 5u) << narrowest.out;
  EXPECT_EQ(lines[4], "     95  indet.  indet.      98      99  the language's values,");
  const std::string past_the_values(41, ' ');  // five cells of eight and a space
  EXPECT_EQ(lines[5], past_the_values + "from a reference run: of");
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
  Invocation running{{process_demos, "builds", "--compiler", compiler, "--level", "-O0", source}};
  running.extra_env = {wide_terminal};
  const auto ran = run_program(process_demos, running);
  EXPECT_EQ(ran.exit_status, 1);
  EXPECT_TRUE(testing_support::same_text(
      heading +
          "unexpected output                        g++ 12.2.0 at -O0: no report line (5 "
          "values: NAME = VALUE, ...) in its output, which begins: " +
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
  Invocation building{
      {process_demos, "builds", "--compiler", failing_compiler, "--level", "-O0", source}};
  building.extra_env = {wide_terminal};
  const auto built = run_program(process_demos, building);
  EXPECT_EQ(built.exit_status, 1);
  EXPECT_TRUE(testing_support::same_text(
      heading + "build failed                             g++ 12.2.0 at -O0: " +
          std::string(c.for_terminal) + "\n",
      built.out));
}

INSTANTIATE_TEST_SUITE_P(Classes, BuilderTableBytes, testing::ValuesIn(escape_cases::cases),
                         testing_support::CaseName());

// The marks are coloured on a terminal only, and not there either when
// NO_COLOR is set to something or the terminal says it is dumb.
TEST(BuilderTable, ColoursTheMarksOnATerminalOnly) {
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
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
      // Set but empty, NO_COLOR asks for nothing.
      {"empty NO_COLOR", testing_support::StdoutTo::terminal, {"TERM=xterm", "NO_COLOR="}, true},
      {"dumb terminal", testing_support::StdoutTo::terminal, {"TERM=dumb"}, false},
  };
  const testing_support::ScratchDir scratch("coloured");
  const std::string compiler = replaying_stand_in(scratch, "g++", "", "g++");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Invocation invocation{{process_demos, "builds", "--compiler", compiler, "--level", "-O2"}};
    invocation.stdout_to = c.to;
    invocation.extra_env = c.settings;
    const auto run = run_program(process_demos, invocation);
    EXPECT_TRUE(testing_support::exited_zero(run)) << run.out << run.err;
    EXPECT_EQ(run.out.find('\x1b') != std::string::npos, c.coloured) << run.out;
    // An indeterminate mark is yellow, an unknown one cyan (where the run
    // is not traced); a broken one would be bold red.
    const bool traced = untraced_reason().empty();
    const char* mark = !c.coloured ? (traced ? " 2*" : " 2?")
                       : traced    ? " 2\x1b[33m*\x1b[0m"
                                   : " 2\x1b[36m?\x1b[0m";
    EXPECT_NE(run.out.find(mark), std::string::npos) << run.out;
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
    EXPECT_EQ(run.err.substr(0, run.err.find("usage: ")), expected_output::reported_lines(message));
  }
}

// -O9 is no level clang++ has: it warns and builds at -O3, so the row would
// be mislabelled. Each compiler that does not take it as it is says so.
TEST(BuilderArguments, ALevelACompilerDoesNotTakeIsRejectedForIt) {
  if (!on_path("clang++")) GTEST_SKIP() << "needs clang++";
  const Builder builder = builder_tsv({"--compiler", "clang++", "--level", "-O9"});
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 1u);
  EXPECT_EQ(builder.rows[0].outcome, "level-rejected");
  EXPECT_EQ(builder.rows[0].note,
            "clang++ does not take -O9: warning: optimization level '-O9' is not supported; "
            "using '-O3' instead");
}

// clang++ 19 and later take -Ofast with a warning that it is deprecated,
// and build it as the warning says; an earlier clang++ takes it as it is.
TEST(BuilderArguments, ALevelTakenAsDeprecatedIsBuiltAndSaysAsWhat) {
  const std::pair<const char*, const char*> cases[] = {
      {"clang++-16", "known toolchain fault [1]"},
      {"clang++-19",
       "this compiler warns that -Ofast is deprecated, and builds it as -O3 -ffast-math, as its "
       "warning says; known toolchain fault [1]"},
      {"clang++-22",
       "this compiler warns that -Ofast is deprecated, and builds it as -O3 -ffast-math, as its "
       "warning says; known toolchain fault [1]"},
  };
  int tried = 0;
  for (const auto& [compiler, note] : cases) {
    if (!on_path(compiler)) continue;
    ++tried;
    const Builder builder = builder_tsv({"--compiler", compiler, "--level", "-Ofast"});
    ASSERT_EQ(builder.failure, "");
    ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
    EXPECT_EQ(builder.rows[0].outcome, "ran") << compiler << ": " << builder.rows[0].note;
    EXPECT_EQ(builder.rows[0].note, testing_support::shipped_optimised_note(note)) << compiler;
  }
  if (tried == 0) GTEST_SKIP() << "needs clang++-16, clang++-19 or clang++-22";
}

// The builder's own output does not depend on the caller's locale, and a
// locale the machine lacks leaves stderr clean.
TEST(BuilderEnvironment, AMissingLocaleLeavesStderrClean) {
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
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
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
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
  EXPECT_EQ(expected_output::unwrapped(built.err).rfind(
                "process-demos builds: nothing could be built: /nonexistent/", 0),
            0u)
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
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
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

// What escapes the builder comes to this test process, not to init, so
// that what a run left behind is told from what another suite's run on the
// same machine is doing: that one's is not ours to find, nor to kill.
const bool adopts_what_escapes = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;

// Whether this test process is the process's parent.
bool ours(const fs::path& process) {
  std::ifstream stat(process / "stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return false;
  std::istringstream fields(line.substr(name_end + 1));
  char state = 0;
  pid_t parent = 0;
  return fields >> state >> parent && parent == getpid();
}

// Processes of ours whose /proc file holds exactly content: what a run
// may have left behind.
std::vector<pid_t> processes_whose(const char* file, const std::string& content) {
  EXPECT_TRUE(adopts_what_escapes) << "cannot become a child subreaper";
  std::vector<pid_t> found;
  std::error_code error;
  for (fs::directory_iterator at("/proc", error), end; !error && at != end; at.increment(error)) {
    if (!ours(at->path())) continue;
    // Read with read(2): a process that ends while its file is read fails
    // the read with ESRCH, which a stream buffer would throw.
    const int fd = open((at->path() / file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string line(content.size() + 1, '\0');
    const ssize_t got = read(fd, line.data(), line.size());
    close(fd);
    if (got == static_cast<ssize_t>(content.size()) &&
        line.compare(0, content.size(), content) == 0)
      found.push_back(std::atoi(at->path().filename().c_str()));
  }
  return found;
}

// Processes whose command line is exactly words, NUL-separated as the
// kernel keeps it.
std::vector<pid_t> running_with(const std::string& words) {
  return processes_whose("cmdline", words);
}

// A TMPDIR for the builder in the scratch folder, empty, so that a test
// sees whether the builder left anything there.
fs::path empty_tmpdir(const testing_support::ScratchDir& scratch) {
  const fs::path tmp = fs::path(scratch.path()) / "tmp";
  fs::create_directory(tmp);
  return tmp;
}

// What the builder gives one variant, with g++ at -O0: each bound met is
// named in its row, and each build's folder is gone when it is done.
struct BoundCase {
  const char* name;
  const v::Variant* variant;
  const char* outcome;
  std::string note;
  bool needs_memory_limit;  // an emulator passes no memory limit on
};

class BuilderBound : public testing::TestWithParam<BoundCase> {};

TEST_P(BuilderBound, IsNamedInTheRow) {
  const BoundCase& c = GetParam();
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  if (c.needs_memory_limit && EMULATED_BUILD)
    GTEST_SKIP() << "qemu-user does not pass RLIMIT_AS on, so the builder sets none";
  const testing_support::ScratchDir scratch("bound");
  const fs::path tmp = empty_tmpdir(scratch);
  std::string failure;
  const std::string source = write_variant(scratch, *c.variant, failure);
  ASSERT_EQ(failure, "");
  const Builder builder =
      builder_tsv({"--compiler", "g++", "--level", "-O0", source}, {"TMPDIR=" + tmp.string()});
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  EXPECT_EQ(builder.rows[0].outcome, c.outcome);
  EXPECT_EQ(builder.rows[0].note, c.note);
  EXPECT_TRUE(fs::is_empty(tmp));
}

const std::string too_long_note =
    "line 1 of its output is a report line of 40062 bytes, longer than any report (113 at most), "
    "which begins: globval = " +
    std::string(190, '1') + "...";

INSTANTIATE_TEST_SUITE_P(
    Variants, BuilderBound,
    testing::Values(
        BoundCase{"report_too_long", &v::report_too_long, "unexpected-output", too_long_note,
                  false},
        BoundCase{"writes_forever", &v::writes_forever, "run-failed",
                  "killed by signal 25 (XFSZ) (a file it wrote reached the 16 MiB file-size "
                  "limit)",
                  false},
        BoundCase{"writes_until_refused", &v::writes_until_refused, "run-failed",
                  "exited with status 4: write: File too large (a file it wrote reached the 16 "
                  "MiB file-size limit)",
                  false},
        BoundCase{"writes_until_refused_quietly", &v::writes_until_refused_quietly, "ran",
                  "a file it wrote reached the 16 MiB file-size limit", false},
        BoundCase{"writes_file_after_file", &v::writes_file_after_file, "run-failed",
                  "its files in its folder passed 64 MiB or 4096 entries, killed", false},
        BoundCase{"makes_files_forever", &v::makes_files_forever, "run-failed",
                  "its files in its folder passed 64 MiB or 4096 entries, killed", false},
        BoundCase{"makes_one_file_too_many", &v::makes_one_file_too_many, "run-failed",
                  "its files in its folder passed 64 MiB or 4096 entries, killed", false},
        // At the bound exactly, and again in its reference run: no bound met.
        BoundCase{"makes_as_many_files_as_allowed", &v::makes_as_many_files_as_allowed, "ran", "",
                  false},
        BoundCase{"raises_its_file_size_limit", &v::raises_its_file_size_limit, "run-failed",
                  "killed by signal 25 (XFSZ) (a file it wrote reached the 16 MiB file-size "
                  "limit)",
                  false},
        BoundCase{"closes_its_output_then_fills_its_folder",
                  &v::closes_its_output_then_fills_its_folder, "run-failed",
                  "its files in its folder passed 64 MiB or 4096 entries, killed", false},
        BoundCase{"stopped_with_a_sleeper_in_its_group", &v::stopped_with_a_sleeper_in_its_group,
                  "run-failed", "its files in its folder passed 64 MiB or 4096 entries, killed",
                  false},
        BoundCase{"allocates_a_gigabyte", &v::allocates_a_gigabyte, "run-failed",
                  "exited with status 3: malloc: out of memory (memory is limited to 256 MiB, "
                  "which it may have reached)",
                  true},
        BoundCase{"forks_children_that_hold_memory", &v::forks_children_that_hold_memory,
                  "run-failed", "its processes together held over 256 MiB of memory, killed",
                  false}),
    testing_support::CaseName{});

// The builder's own writes are checked: run with a file-size limit that
// the compiler's preprocessed text just fits, it cannot write the
// reference run's source, which is longer, and says so, rather than build
// a text cut short and show the compiler's errors in it.
TEST(BuilderEnvironment, AWriteOfItsOwnThatFailsIsNamed) {
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("own-write");
  const fs::path tmp = empty_tmpdir(scratch);
  const std::string source = std::string(PROJECT_SOURCE) + "/snapback/snapback.cpp";
  const std::string preprocessed = scratch.path() + "/snapback.ii";
  const testing_support::RunResult preprocess = run_program(
      "/bin/sh", Invocation{{"sh", "-c", "g++ -std=c++20 -O0 -x c++ -E \"$0\" -o \"$1\"", source,
                             preprocessed}});
  ASSERT_TRUE(testing_support::exited_zero_quietly(preprocess));
  Invocation invocation{
      {process_demos, "builds", "--tsv", "--compiler", "g++", "--level", "-O0", source}};
  invocation.extra_env = {"TMPDIR=" + tmp.string()};
  invocation.file_size_limit = fs::file_size(preprocessed);
  const testing_support::RunResult run = run_program(process_demos, invocation);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exit_status, 1);
  const std::regex said("process-demos builds: cannot write " + tmp.string() +
                        "/process-demos-builds\\.[A-Za-z0-9]{6}/0-0/reference\\.ii: File too "
                        "large\n");
  EXPECT_TRUE(std::regex_match(expected_output::unwrapped(run.err), said)) << run.err;
  EXPECT_TRUE(fs::is_empty(tmp));
}

// What the builder gives a variant that reaches for the terminal, run with
// g++ at -O0 from a session whose controlling terminal is a
// pseudo-terminal: no build or run of it may open the terminal, so its
// screen gets none of their bytes and its modes stay as they were.
struct TerminalCase {
  const char* name;
  const v::Variant* variant;
  const char* outcome;
  const char* note;  // {source}: the variant's path
};

class BuilderTerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(BuilderTerminal, IsNotLentToTheBuild) {
  const TerminalCase& c = GetParam();
  if (!on_path("g++")) GTEST_SKIP() << "needs g++";
  const testing_support::ScratchDir scratch("terminal");
  const fs::path tmp = empty_tmpdir(scratch);
  std::string failure;
  const std::string source = write_variant(scratch, *c.variant, failure);
  ASSERT_EQ(failure, "");
  Invocation invocation{
      {process_demos, "builds", "--tsv", "--compiler", "g++", "--level", "-O0", source}};
  invocation.extra_env = {"TMPDIR=" + tmp.string()};
  invocation.stdout_to = testing_support::StdoutTo::terminal;
  invocation.controlling_terminal = true;
  const testing_support::RunResult run = run_program(process_demos, invocation);
  EXPECT_EQ(run.out.find("PWNED"), std::string::npos);
  const std::vector<std::string> lines = testing_support::lines_of(run.out);
  ASSERT_EQ(lines.size(), 1u) << testing_support::describe(run);
  const Row row = row_of(builds::tsv::read_row(lines[0]));
  EXPECT_EQ(row.outcome, c.outcome);
  std::string note = c.note;
  if (const std::size_t at = note.find("{source}"); at != std::string::npos)
    note.replace(at, std::strlen("{source}"), source);
  EXPECT_EQ(row.note, note);
  EXPECT_FALSE(run.terminal_modes_changed);
  EXPECT_TRUE(fs::is_empty(tmp));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, BuilderTerminal,
    testing::Values(TerminalCase{"takes_the_terminal", &v::takes_the_terminal, "ran", ""},
                    TerminalCase{
                        "includes_the_terminal", &v::includes_the_terminal, "build-failed",
                        "{source}:14:10: fatal error: /dev/tty: No such device or address"}),
    testing_support::CaseName{});

// qemu-user (7.2) answers prctl(PR_SET_CHILD_SUBREAPER) with EINVAL and
// passes it no further, so the command is no subreaper there: what leaves
// its group goes to init, out of the command's sight.
constexpr const char* leftovers_pass_the_emulator =
    "this platform refuses PR_SET_CHILD_SUBREAPER (qemu-user does), so what left its group goes "
    "to init, not the command";

// Whether a process here may become a subreaper, asked in a child, which
// the setting does not outlive.
bool subreaper_refused() {
  const pid_t child = fork();
  if (child == 0) _exit(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0 ? 0 : 1);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The sleepers with this argument that still run, each killed: what a run
// should not have left behind.
std::vector<pid_t> sleepers_ended(const std::string& argument) {
  const std::vector<pid_t> left =
      running_with("sleep" + std::string(1, '\0') + argument + std::string(1, '\0'));
  for (pid_t pid : left) kill(pid, SIGKILL);
  return left;
}

// The variant built with g++ at -O0.
Builder built_once(const char* name, const v::Variant& variant) {
  const testing_support::ScratchDir scratch(name);
  std::string failure;
  const std::string source = write_variant(scratch, variant, failure);
  if (!failure.empty()) return Builder{{}, {}, failure};
  return builder_tsv({"--compiler", "g++", "--level", "-O0", source});
}

// The variant's build and run leave a sleeper each, the one with its
// argument; they are ended, and the row names them, while the run itself
// gave its report.
void expect_sleepers_ended_and_named(const char* name, const v::Variant& variant,
                                     const std::string& argument) {
  const Builder builder = built_once(name, variant);
  const std::vector<pid_t> left = sleepers_ended(argument);
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  EXPECT_EQ(builder.rows[0].outcome, "ran");
  EXPECT_EQ(builder.rows[0].verdict, "holds");
  // The reference run, the same code built again, leaves its own.
  EXPECT_EQ(builder.rows[0].note, "left running and ended: sleep, sleep (by the reference run)");
  EXPECT_EQ(left, std::vector<pid_t>{});
}

// What a variant leaves running in a session of its own.
TEST(BuilderLeftovers, WhatARunLeavesRunningIsEndedAndNamed) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  if (subreaper_refused()) GTEST_SKIP() << leftovers_pass_the_emulator;
  expect_sleepers_ended_and_named("leftovers", v::leaves_a_sleeper, "86423");
}

// What a variant leaves in its own group, holding its output open, does
// not make the run time out: it is over once the program has exited.
TEST(BuilderLeftovers, WhatStaysInTheGroupIsEndedAndNamed) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  // Checked on the build machine, where the names in the process table are
  // the programs' own.
  if (EMULATED_BUILD) GTEST_SKIP() << "checked where the programs run natively";
  expect_sleepers_ended_and_named("group-leftovers", v::leaves_a_sleeper_in_its_group, "86426");
}

// One that shed the run's mark with its environment is ended all the same,
// when the builds are done, and the command says so.
TEST(BuilderLeftovers, WhatShedItsRunsMarkIsEndedAtTheEnd) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  if (subreaper_refused()) GTEST_SKIP() << leftovers_pass_the_emulator;
  const Builder builder = built_once("unmarked", v::leaves_a_sleeper_without_an_environment);
  const std::vector<pid_t> left = sleepers_ended("86424");
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  EXPECT_EQ(builder.rows[0].outcome, "ran");
  // The build's run and its reference run leave one each.
  EXPECT_EQ(builder.run.err, "process-demos builds: left running and ended: sleep, sleep\n");
  EXPECT_EQ(builder.run.exit_status, 0);
  EXPECT_EQ(left, std::vector<pid_t>{});
}

// Ctrl-C while a run has left a sleeper in a session of its own: the
// builder ends it before it dies of the signal.
TEST(BuilderInterrupted, WhatARunLeftOutsideItsGroupDoesNotOutliveIt) {
  if (EMULATED_BUILD) GTEST_SKIP() << "the variant's parent would be the emulator, not the command";
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  if (subreaper_refused()) GTEST_SKIP() << leftovers_pass_the_emulator;
  const Builder builder = built_once("interrupting", v::interrupts_its_builder_leaving_a_sleeper);
  const std::vector<pid_t> left = sleepers_ended("86429");
  EXPECT_EQ(builder.run.signal, SIGINT) << testing_support::describe(builder.run);
  EXPECT_EQ(left, std::vector<pid_t>{});
}

// Processes whose name, as the kernel keeps it, is name.
std::vector<pid_t> named(std::string_view name) {
  return processes_whose("comm", std::string(name) + "\n");
}

// One that is a new process at every moment is ended all the same, by its
// process group, as its run is over or when the builds are done, and the
// command says so.
TEST(BuilderLeftovers, OneThatForksOnAndOnIsEnded) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  if (subreaper_refused()) GTEST_SKIP() << leftovers_pass_the_emulator;
  const Builder builder = built_once("hopper", v::leaves_a_hopper);
  // Given a moment in which it would show again, had a step of it escaped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<pid_t> left = named("hopper86425");
  // Should it have escaped, it is a new process by now: ended by its group.
  for (pid_t pid : left)
    if (const pid_t group = getpgid(pid); group > 1) kill(-group, SIGKILL);
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 1u) << testing_support::describe(builder.run);
  EXPECT_EQ(builder.rows[0].outcome, "ran");
  // Ended as its run is over, and said so in the row, or, when it was a
  // step ahead of that look, once the builds are done. Its name is the one
  // it had at the look: the hopper's, or the program's own while a fresh
  // fork has yet to take the new one, which is a matter of timing.
  const std::string ended = "left running and ended: ";
  const bool in_the_row = builder.rows[0].note.find(ended) != std::string::npos;
  const bool at_the_end = builder.run.err.starts_with("process-demos builds: " + ended);
  EXPECT_TRUE(in_the_row || at_the_end) << builder.rows[0].note << "\n" << builder.run.err;
  EXPECT_EQ(builder.run.exit_status, 0);
  EXPECT_EQ(left, std::vector<pid_t>{});
}

// A stand-in g++ that builds nothing: it fails with what it was given to
// run in, its limits and the build folders beside its own.
std::string limits_reporter(const testing_support::ScratchDir& scratch) {
  return executable_script(
      scratch.path() + "/g++-33",
      "case \" $* \" in *' -dM '*) exec g++ \"$@\" ;; esac\n"
      "limits=$(sed -n 's/^Max \\(file size\\|address space\\)  *\\([0-9]*\\).*/\\1 \\2/p' "
      "/proc/self/limits | tr '\\n' ';')\n"
      "folders=$(ls \"$TMPDIR/..\" | wc -l)\n"
      "echo \"error: $limits folders $folders\" >&2\n"
      "exit 1\n");
}

// Every compile runs within the file-size and memory limits, and each
// build's folder goes once its row is judged: one at a time, no build finds
// another's folder.
TEST(BuilderLimits, EachCompileIsBoundedAndFindsNoFolderButItsOwn) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  if (EMULATED_BUILD)
    GTEST_SKIP() << "qemu-user does not pass RLIMIT_AS on, and builds one at a time anyway";
  const testing_support::ScratchDir scratch("limits");
  const std::string compiler = limits_reporter(scratch);
  // One core: the builds run one after another.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const Builder builder =
      builder_tsv({"--compiler", compiler, "--level", "-O0", "--level", "-O1", "--level", "-O2"});
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(builder.failure, "");
  ASSERT_EQ(builder.rows.size(), 3u) << testing_support::describe(builder.run);
  for (const Row& row : builder.rows) {
    EXPECT_EQ(row.outcome, "build-failed") << row.level;
    EXPECT_EQ(row.note, "error: file size 67108864;address space 1073741824; folders 1")
        << row.level;
  }
}

// A relative TMPDIR is the folder it names from where the builder was
// started, however deep each build runs; and a binary that cannot be
// started says so, not an exit status that no program gave.
TEST(BuilderEnvironment, ARelativeTmpdirWorksAndAFailedStartIsNamed) {
  if (system("command -v g++ >/dev/null") != 0) GTEST_SKIP() << "needs g++";
  // The folder to start in is set by a shell.
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const testing_support::ScratchDir scratch("relative-tmpdir");
  fs::create_directory(fs::path(scratch.path()) / "reltmp");
  // Builds a "binary" that is no program and cannot be run.
  const std::string unrunnable =
      executable_script(scratch.path() + "/g++-22",
                        "case \" $* \" in *' -dM '*|*' -E '*) exec g++ \"$@\" ;; esac\n"
                        "for out; do :; done\n"
                        "echo 'not a program' > \"$out\"\n");
  const std::string command =
      "cd " + kit::shell_quoted(scratch.path()) +
      " && TMPDIR=reltmp exec \"$0\" builds --tsv --compiler g++ --compiler \"$1\" --level -O0";
  const auto run =
      run_program("/bin/sh", Invocation{{"sh", "-c", command, process_demos, unrunnable}});
  const std::vector<std::string> lines = testing_support::lines_of(run.out);
  ASSERT_EQ(lines.size(), 2u) << testing_support::describe(run);
  const Row built = row_of(builds::tsv::read_row(lines[0]));
  const Row unstarted = row_of(builds::tsv::read_row(lines[1]));
  EXPECT_EQ(built.outcome, "ran") << built.note;
  EXPECT_EQ(unstarted.outcome, "run-failed");
  EXPECT_EQ(unstarted.note, "could not be started: Permission denied");
  EXPECT_TRUE(fs::is_empty(fs::path(scratch.path()) / "reltmp"));
}

// A compiler that never says what it is is named, with how long it was
// waited for, and the listing goes on without it.
TEST(BuilderCompilers, OneThatDoesNotAnswerIsNamed) {
  if (!fs::exists("/usr/bin/g++")) GTEST_SKIP() << "needs /usr/bin/g++";
  const testing_support::ScratchDir local("silent-bin");
  const std::string silent = executable_script(local.path() + "/g++-98", "exec /bin/sleep 600\n");
  const testing_support::ScratchDir system_gxx("system-gxx");
  ASSERT_EQ(symlink("/usr/bin/g++", (system_gxx.path() + "/g++").c_str()), 0);
  // Shortened, but still far longer than the working one takes to answer
  // on a busy machine.
  Invocation invocation{{process_demos, "builds", "--list"}};
  invocation.extra_env = {"PATH=" + local.path() + ":" + system_gxx.path(),
                          "PROCESS_DEMOS_PROBE_MS=2500"};
  const auto run = run_program(process_demos, invocation);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, expected_output::reported_lines(
                         "process-demos builds: " + silent +
                         ": did not answer within 2500 ms (asked for its predefined macros), "
                         "stopped; left out\n"));
  const auto rows = builds::tsv::read_rows(run.out);
  ASSERT_EQ(rows.size(), 1u) << run.out;
  EXPECT_EQ(listed_field(rows[0], ListColumn::path), system_gxx.path() + "/g++");
}

// show names the compiler that did not answer: its wait for the listing
// outlasts the listing's own wait for each compiler.
TEST(BuilderCompilers, AShowNamesTheOneThatDoesNotAnswer) {
  const testing_support::ScratchDir local("silent-show");
  const std::string silent = executable_script(local.path() + "/g++-98", "exec /bin/sleep 600\n");
  Invocation invocation{{process_demos, "show", "snapback"}};
  invocation.extra_env = {"PATH=" + local.path(), "PROCESS_DEMOS_PROBE_MS=200"};
  const auto run = run_program(process_demos, invocation);
  EXPECT_EQ(run.exit_status, 1);
  // The listing's own lines, quoted on one line.
  EXPECT_EQ(run.err, expected_output::reported_lines(
                         "process-demos show: snapback: process-demos builds --list exit status 1: "
                         "process-demos builds: " +
                         silent +
                         ": did not answer within 200 ms (asked for its predefined macros), "
                         "stopped; left out\\nprocess-demos builds: no C++ compiler on PATH (g++, "
                         "clang++, g++-N or clang++-N);\\ninstall one, e.g. with: apt install "
                         "g++\nprocess-demos show: failed: snapback\n"));
}

// What a compiler leaves running when it is asked what it is is ended, and
// named, though no row is the probe's.
TEST(BuilderCompilers, WhatAProbeLeavesRunningIsEndedAndNamed) {
  if (!fs::exists("/usr/bin/g++")) GTEST_SKIP() << "needs /usr/bin/g++";
  if (subreaper_refused()) GTEST_SKIP() << leftovers_pass_the_emulator;
  const testing_support::ScratchDir local("probe-leaves");
  const std::string leaving = executable_script(
      local.path() + "/g++-97", "setsid /bin/sleep 86426 &\nexec /usr/bin/g++ \"$@\"\n");
  Invocation invocation{{process_demos, "builds", "--list", "--compiler", leaving}};
  const auto run = run_program(process_demos, invocation);
  const std::vector<pid_t> left =
      running_with(std::string("/bin/sleep\0"
                               "86426\0",
                               17));
  for (pid_t pid : left) kill(pid, SIGKILL);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err,
            expected_output::reported_lines("process-demos builds: " + leaving +
                                            ": asked what it is, left running and ended: sleep\n"));
  EXPECT_EQ(left, std::vector<pid_t>{});
}

// show runs builds, whose compilers here ignore SIGTERM and must be
// killed after the grace period: interrupted, show still leaves no folder
// and no process, as builds ends its compilers and removes its folder
// before show gives up on it.
TEST(BuilderInterrupted, AnInterruptedShowLeavesNothingOfItsBuilds) {
  if (EMULATED_BUILD)
    GTEST_SKIP() << "the signal would reach the emulator that stands between the test and the "
                    "command, and test it rather than the command";
  const std::string real = "/usr/bin/g++";
  if (!fs::exists(real)) GTEST_SKIP() << "needs /usr/bin/g++";
  const testing_support::ScratchDir scratch("interrupted-show");
  const fs::path tmp = fs::path(scratch.path()) / "tmp";
  const fs::path bin = fs::path(scratch.path()) / "bin";
  const fs::path started = fs::path(scratch.path()) / "started";
  for (const fs::path& folder : {tmp, bin, started}) fs::create_directory(folder);
  executable_script((bin / "g++").string(), "case \" $* \" in *' -dM '*) exec " + real +
                                                " \"$@\" ;; esac\n"
                                                "trap '' TERM\n"
                                                ": > " +
                                                kit::shell_quoted((started / "compile").string()) +
                                                ".$$\n"
                                                "exec /bin/sleep 86424\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("PATH", bin.c_str(), 1);
    // Long enough for builds to end its compilers within show's grace.
    setenv("PROCESS_DEMOS_GRACE_MS", "1000", 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(process_demos.c_str(), process_demos.c_str(), "show", "snapback",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A compiler has set its trap once it has marked its start, and keeps
  // ignoring SIGTERM as sleep.
  while (fs::is_empty(started) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::vector<pid_t> left =
      running_with(std::string("/bin/sleep\0"
                               "86424\0",
                               17));
  for (pid_t pid : left) kill(pid, SIGKILL);
  EXPECT_FALSE(fs::is_empty(started));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_EQ(left, std::vector<pid_t>{});
}

// A user ID that no process on the machine has, from a range no system
// hands out.
uid_t unused_user_id() {
  constexpr uid_t first = 3'900'000'000U;
  constexpr uid_t tries = 1000;
  std::set<uid_t> taken;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    struct stat about {};
    if (stat(entry.path().c_str(), &about) == 0) taken.insert(about.st_uid);
  }
  for (uid_t id = first + static_cast<uid_t>(getpid()) % tries; id < first + 2 * tries; ++id)
    if (!taken.contains(id)) return id;
  return first;
}

// Under a limit on processes, the builder goes on with the threads it
// could start, or in its own, and says so; it never aborts. A user of its
// own, whose processes this test alone makes, keeps the count known.
TEST(BuilderThreads, AProcessLimitIsMetAndSaid) {
  // LeakSanitizer needs a thread of its own at exit, which the limit refuses.
  if (SANITIZED_BUILD) GTEST_SKIP() << "a sanitizer build needs threads the limit refuses";
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to run the builder as a user whose processes it alone counts";
  if (EMULATED_BUILD) GTEST_SKIP() << "the emulator's own threads would count too";
  if (!fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/prlimit"))
    GTEST_SKIP() << "needs setpriv and prlimit";
  // Where that user can run a copy of the command: --list needs none of
  // its files.
  std::string folder = "/tmp/process-limit-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string copy = folder + "/process-demos";
  fs::copy_file(process_demos, copy);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  cpu_set_t cpus;
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  const std::string threads = std::to_string(std::min(CPU_COUNT(&cpus), 2));
  const std::string unstarted =
      "process-demos builds: only 0 of " + threads +
      " threads could start (Resource temporarily unavailable): 1 at a time\n"
      "process-demos builds: /usr/bin/g++: not a working C++ compiler (could not be started: "
      "Resource temporarily unavailable)\n"
      "process-demos builds: /usr/bin/g++: not a working C++ compiler (could not be started: "
      "Resource temporarily unavailable)\n";
  const std::pair<const char*, std::string> cases[] = {
      // Not even the thread that waits for interrupts.
      {"1",
       "process-demos: cannot watch for interrupts (Resource temporarily unavailable): one would "
       "leave temporary folders behind\n" +
           unstarted},
      // That thread, and no other.
      {"2", unstarted},
  };
  // A user with no name and no process on the machine: a shared machine's
  // other runs may be nobody's.
  const std::string user = std::to_string(unused_user_id());
  for (const auto& [processes, expected] : cases) {
    const auto run =
        run_program("/usr/bin/setpriv",
                    {{"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups",
                      "/usr/bin/prlimit", std::string("--nproc=") + processes, copy, "builds",
                      "--list", "--compiler", "/usr/bin/g++", "--compiler", "/usr/bin/g++"}});
    EXPECT_EQ(run.exit_status, 1) << processes << ": " << testing_support::describe(run);
    EXPECT_EQ(run.out, "") << processes;
    EXPECT_EQ(run.err, expected_output::reported_lines(expected)) << processes;
  }
  fs::remove_all(folder);
}

// Under a limit that leaves no process for a compiler, show says that the
// compiler could not be asked, and fails: the machine has one.
TEST(BuilderThreads, AShowUnderAProcessLimitNamesTheCompilerItCouldNotAsk) {
  if (SANITIZED_BUILD) GTEST_SKIP() << "a sanitizer build needs threads the limit refuses";
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to run the builder as a user whose processes it alone counts";
  if (EMULATED_BUILD) GTEST_SKIP() << "the emulator's own threads would count too";
  if (!fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/prlimit") ||
      !fs::exists("/usr/bin/g++"))
    GTEST_SKIP() << "needs setpriv, prlimit and /usr/bin/g++";
  // The command and snapback where that user can run them, and g++ alone
  // on PATH.
  std::string folder = "/tmp/process-limit-show-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  for (const char* program : {"process-demos", "snapback"}) {
    const fs::path copy = fs::path(folder) / program;
    fs::copy_file(fs::path(process_demos).parent_path() / program, copy);
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  }
  ASSERT_EQ(symlink("/usr/bin/g++", (folder + "/g++").c_str()), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  // The show, its interrupt watcher and one child: nothing is left for
  // the listing's compiler. A user of its own, not the other process-limit
  // test's, which may run at the same time.
  Invocation invocation{{"setpriv", "--reuid=61423", "--regid=61423", "--clear-groups",
                         "/usr/bin/prlimit", "--nproc=3", folder + "/process-demos", "show",
                         "snapback"}};
  invocation.extra_env = {"PATH=" + folder, "HOME=" + folder, "TMPDIR=" + folder};
  const auto run = run_program("/usr/bin/setpriv", invocation);
  fs::remove_all(folder);
  EXPECT_EQ(run.exit_status, 1) << testing_support::describe(run);
  EXPECT_EQ(run.out.find("no C++ compiler"), std::string::npos) << run.out;
  EXPECT_NE(expected_output::unwrapped(run.err).find(
                folder + "/g++: not a working C++ compiler (could not be started: "
                         "Resource temporarily unavailable); left out"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(run.err.ends_with("process-demos show: failed: snapback\n")) << run.err;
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
