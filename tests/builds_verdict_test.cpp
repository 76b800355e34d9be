// SPDX-License-Identifier: BSD-2-Clause
// The builder's judgement without a compiler: what the source reader makes
// of each variable of a variant, and the marks and verdict a run gets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "builds/parallel.h"
#include "builds/source_reader.h"
#include "builds/verdict.h"
#include "snapback_variants.h"

namespace {

using builds::Change;
using builds::Guarantee;
using builds::Mark;
namespace v = snapback_variants;

// G guaranteed, I indeterminate if changed between setjmp and longjmp, ?
// unknown: one letter per variable.
std::string guarantees(const builds::SourceFacts& facts) {
  std::string letters;
  for (const builds::Variable& variable : facts) {
    const Guarantee guarantee = builds::guarantee_of(variable);
    letters += guarantee == Guarantee::guaranteed       ? 'G'
               : guarantee == Guarantee::unless_changed ? 'I'
                                                        : '?';
  }
  return letters;
}

builds::SourceFacts facts_of(const v::Variant& variant) {
  std::string failure;
  const std::string source = v::source_of(variant, failure);
  EXPECT_EQ(failure, "");
  return builds::read_snapback_source(source);
}

struct ReaderCase {
  const char* name;
  const v::Variant* variant;
  const char* guarantees;
};

class SourceReader : public testing::TestWithParam<ReaderCase> {};

TEST_P(SourceReader, TakesEachGuaranteeFromTheDeclarations) {
  EXPECT_EQ(guarantees(facts_of(*GetParam().variant)), GetParam().guarantees);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, SourceReader,
    testing::Values(
        ReaderCase{"shipped", &v::shipped, "GIIGG"},
        ReaderCase{"autoval_volatile", &v::autoval_volatile, "GGIGG"},
        ReaderCase{"statval_automatic", &v::statval_automatic, "GIIGI"},
        ReaderCase{"volaval_plain", &v::volaval_plain, "GIIIG"},
        // Whether a plain automatic was changed is the runs' to tell.
        ReaderCase{"assignment_before_setjmp", &v::assignment_before_setjmp, "GIIGG"},
        ReaderCase{"debug_printf", &v::debug_printf, "GIIGG"},
        ReaderCase{"address_taken", &v::address_taken, "GIIGG"},
        ReaderCase{"statval_qualified_in_f1", &v::statval_qualified_in_f1, "GIIGG"},
        ReaderCase{"statval_address_printed", &v::statval_address_printed, "GIIGG"},
        ReaderCase{"no_setjmp", &v::no_setjmp, "?????"},
        ReaderCase{"thread_local", &v::statval_thread_local, "GIIGG"},
        ReaderCase{"array_and_struct", &v::array_and_struct, "GGGGG"},
        ReaderCase{"read_by_a_lambda", &v::statval_read_by_a_lambda, "GIIGG"},
        ReaderCase{"through_a_reference", &v::autoval_changed_through_a_reference, "GIIGG"},
        ReaderCase{"static_member", &v::globval_a_static_member, "GIIGG"},
        ReaderCase{"digraph_struct_appended", &v::digraph_struct_appended, "GIIGG"},
        ReaderCase{"digraphs_in_main", &v::digraphs_in_main, "GIIGG"},
        ReaderCase{"longjmp_from_a_signal_handler", &v::longjmp_from_a_signal_handler, "?????"},
        ReaderCase{"report_by_iostreams", &v::report_by_iostreams, "GIIGG"},
        ReaderCase{"report_in_another_order", &v::report_in_another_order, "GGIIG"},
        ReaderCase{"labels_renamed", &v::labels_renamed, "GIIGG"},
        ReaderCase{"two_jump_buffers", &v::two_jump_buffers, "GIIGG"},
        ReaderCase{"setjmp_in_run", &v::setjmp_in_run, "GIIGG"},
        ReaderCase{"second_setjmp", &v::second_setjmp, "GIIGG"},
        ReaderCase{"siglongjmp_from_a_signal_handler", &v::siglongjmp_from_a_signal_handler,
                   "GIIGG"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text no compiler takes, or that the reader's walks could once run off:
// each gives every column the same reason, and a reference source only
// where its brackets pair up.
struct MalformedCase {
  const char* name;
  std::string text;
  const char* guarantees;
  const char* why;  // the first column's reason, when it has one
};

void PrintTo(const MalformedCase& malformed, std::ostream* out) { *out << malformed.name; }

class MalformedSource : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedSource, GetsAVerdictOrAClearReason) {
  const MalformedCase& malformed = GetParam();
  const builds::SourceReading reading = builds::read_snapback(malformed.text);
  EXPECT_EQ(guarantees(reading.facts), malformed.guarantees);
  EXPECT_EQ(reading.facts[0].unknown, malformed.why);
}

const std::string shipped_text = [] {
  std::string failure;
  return v::source_of(v::shipped, failure);
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedSource,
    testing::Values(
        MalformedCase{"struct_left_open", shipped_text + "typedef struct { int v; t;\n", "?????",
                      "the source's brackets do not pair up, from its first unpaired {"},
        MalformedCase{"digraph_left_open", shipped_text + "typedef struct <% int v; t;\n", "?????",
                      "the source's brackets do not pair up, from its first unpaired <%"},
        MalformedCase{"stray_closer", shipped_text + ")\n", "?????",
                      "the source's brackets do not pair up, from its first unpaired )"},
        MalformedCase{"crossed", shipped_text + "int x[(1]);\n", "?????",
                      "the source's brackets do not pair up, from its first unpaired ]"},
        // <:: is < then :: unless : or > follows.
        MalformedCase{"less_than_scope", shipped_text + "bool b = 1 <::globval;\n", "GIIGG", ""},
        MalformedCase{"empty", "", "?????", "no main function in the source"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string text_of(const v::Variant& variant) {
  std::string failure;
  std::string text = v::source_of(variant, failure);
  EXPECT_EQ(failure, "");
  return text;
}

// The function the rule speaks of: the one whose setjmp the jump goes to,
// or why the text does not single one out.
TEST(SetjmpCaller, IsTheFunctionWhoseSetjmpTheJumpGoesTo) {
  struct Case {
    std::string text;
    const char* name;
    const char* unknown;
  };
  const std::string twice =
      "#include <csetjmp>\nstd::jmp_buf b;\nint main() { if (setjmp(b)) return 0; "
      "if (setjmp(b)) return 1; std::longjmp(b, 1); }\n";
  const std::string in_two_functions =
      "#include <csetjmp>\nstd::jmp_buf b;\nvoid other() { if (setjmp(b)) return; }\n"
      "int main() { if (setjmp(b)) return 0; std::longjmp(b, 1); }\n";
  const Case cases[] = {
      {text_of(v::shipped), "main", ""},
      {text_of(v::setjmp_in_run), "run", ""},
      {text_of(v::two_jump_buffers), "main", ""},
      {text_of(v::no_setjmp), "", "the source calls no setjmp"},
      {twice, "", "main calls setjmp more than once, with the buffer it jumps to"},
      {in_two_functions, "", "more than one function calls setjmp with the buffer it jumps to"},
  };
  for (const Case& c : cases) {
    const builds::SetjmpCaller caller = builds::setjmp_caller(c.text);
    EXPECT_EQ(caller.name, c.name) << c.text;
    EXPECT_EQ(caller.unknown, c.unknown) << c.text;
  }
  // A caller told from elsewhere is read as told.
  const builds::SourceReading as_main =
      builds::read_snapback(text_of(v::setjmp_in_run), {"main", ""});
  EXPECT_EQ(as_main.facts[1].unknown, "main calls no setjmp");
  const builds::SourceReading as_run =
      builds::read_snapback(text_of(v::setjmp_in_run), {"run", ""});
  EXPECT_EQ(as_run.facts[1].setjmp_caller, "run");
  EXPECT_EQ(guarantees(as_run.facts), "GIIGG");
}

// What the fault's scope is keyed by: linkage and the functions naming it.
TEST(SourceReader, TellsLinkageUsersAndTheValueBeforeSetjmp) {
  const builds::SourceFacts shipped = facts_of(v::shipped);
  EXPECT_EQ(shipped[0].linkage, builds::Linkage::internal);
  EXPECT_EQ(shipped[0].users, builds::Users::main_and_others);  // f1 prints it
  EXPECT_EQ(shipped[4].storage, builds::Storage::static_local);
  EXPECT_EQ(shipped[4].linkage, builds::Linkage::none);
  EXPECT_EQ(shipped[4].value_before_setjmp, 5);
  // Its second value comes after the report, in the text and in the run.
  EXPECT_FALSE(shipped[4].changed_after_jump);
  EXPECT_TRUE(facts_of(v::statval_incremented_after_the_jump)[4].changed_after_jump);
  // A lambda is a function of its own.
  EXPECT_EQ(facts_of(v::statval_read_by_a_lambda)[4].users, builds::Users::main_and_others);
  // The report prints an element and a member: their objects are read.
  const builds::SourceFacts shaped = facts_of(v::array_and_struct);
  EXPECT_EQ(shaped[1].object, "box");
  EXPECT_EQ(shaped[1].storage, builds::Storage::static_local);
  EXPECT_EQ(shaped[2].object, "arr");
  EXPECT_EQ(shaped[2].linkage, builds::Linkage::internal);
  EXPECT_EQ(facts_of(v::statval_thread_local)[4].storage, builds::Storage::thread);
  // A static member is read by its class, in the unnamed namespace.
  const builds::SourceFacts member = facts_of(v::globval_a_static_member);
  EXPECT_EQ(member[0].object, "Holder::v");
  EXPECT_EQ(member[0].storage, builds::Storage::file_scope);
  EXPECT_EQ(member[0].linkage, builds::Linkage::internal);
  EXPECT_EQ(facts_of(v::globval_only_in_main)[0].users, builds::Users::main_only);
  // f1 names it as ::statval, past a parameter of its own of that name.
  const builds::SourceFacts qualified = facts_of(v::statval_qualified_in_f1);
  EXPECT_EQ(qualified[4].storage, builds::Storage::file_scope);
  EXPECT_EQ(qualified[4].linkage, builds::Linkage::internal);
  EXPECT_EQ(qualified[4].users, builds::Users::main_and_others);

  // Out of the unnamed namespace, globval has external linkage.
  const std::string external =
      "int globval;\n#include <csetjmp>\nstd::jmp_buf b;\n"
      "int main() { globval = 1; if (setjmp(b)) return globval; "
      "globval = 2; std::longjmp(b, 1); }\n";
  EXPECT_EQ(builds::read_snapback_source(external)[0].linkage, builds::Linkage::external);
}

// Only the source's own lines count, not the headers it includes.
TEST(SourceReader, ReadsOnlyTheSourceOwnLines) {
  const std::string preprocessed =
      "# 0 \"mine.cpp\"\n# 1 \"/usr/include/some.h\" 1 3 4\nvolatile int autoval;\n"
      "# 2 \"mine.cpp\" 2\n"
      "int main() { int autoval; autoval = 2; if (_setjmp (b) != 0) return 0; autoval = 96; }\n";
  const builds::SourceFacts facts = builds::read_snapback_source(preprocessed);
  EXPECT_EQ(builds::guarantee_of(facts[1]), Guarantee::unless_changed);
  EXPECT_FALSE(facts[1].is_volatile);
}

// One variable's facts in a line: storage, linkage, volatile, users,
// changed after the jump, address taken, and =N for the value at setjmp
// (=? when the reader does not know it); "? why" when it cannot tell.
std::string described(const builds::Variable& variable) {
  if (!variable.unknown.empty()) return "? " + variable.unknown;
  std::string text = variable.storage == builds::Storage::file_scope     ? "file"
                     : variable.storage == builds::Storage::static_local ? "static"
                     : variable.storage == builds::Storage::thread       ? "thread"
                                                                         : "auto";
  text += variable.linkage == builds::Linkage::internal   ? " internal"
          : variable.linkage == builds::Linkage::external ? " external"
                                                          : " none";
  if (variable.is_volatile) text += " volatile";
  text += variable.users == builds::Users::main_only ? " main" : " main,others";
  if (variable.changed_after_jump) text += " changed";
  if (variable.address_taken) text += " address";
  if (variable.address_in_own_pointer) text += " own-pointer";
  text += variable.value_before_setjmp ? " =" + std::to_string(*variable.value_before_setjmp)
                                       : std::string(" =?");
  return text;
}

// A small preprocessed source: its line marker, the lines before main,
// main's lines before its setjmp call, those after the jump before the
// report, and those after the branch of the jump.
struct SourceCase {
  const char* name;
  const char* before_main;
  const char* before_setjmp;
  const char* after_setjmp;
  std::size_t variable;  // its index in builds::variable_names
  const char* facts;
  const char* path = "learner.cpp";  // as the line markers write it
  const char* after_report = "";
};

// The variables' places in the report.
namespace column {
constexpr std::size_t globval = 0;
constexpr std::size_t autoval = 1;
constexpr std::size_t statval = 4;
}  // namespace column

std::string preprocessed_source(const SourceCase& source) {
  return std::string("# 0 \"") + source.path + "\"\n" + source.before_main + "\nint main() {\n" +
         source.before_setjmp + "\n  if (setjmp(jmpbuffer) != 0) {\n" + source.after_setjmp +
         "\n  printf(format, globval, autoval, regival, volaval, statval);\n  return 0;\n}\n" +
         source.after_report + "\n}\n";
}

void PrintTo(const SourceCase& source, std::ostream* out) { *out << source.name; }

class SourceForms : public testing::TestWithParam<SourceCase> {};

TEST_P(SourceForms, ReadsTheFactsOfEachForm) {
  const SourceCase& source = GetParam();
  const std::string text = preprocessed_source(source);
  EXPECT_EQ(described(builds::read_snapback_source(text)[source.variable]), source.facts) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Declarations, SourceForms,
    testing::Values(
        SourceCase{"static_volatile", "", "static volatile int statval;\nstatval = 5;",
                   "statval = 99;", column::statval, "static none volatile main changed =5"},
        SourceCase{"volatile_static", "", "volatile static int statval;\nstatval = 5;",
                   "statval = 99;", column::statval, "static none volatile main changed =5"},
        SourceCase{"file_scope_static_volatile", "static volatile int globval = 1;", "",
                   "globval = 2;", column::globval, "file internal volatile main changed =1"},
        SourceCase{"file_scope_in_unnamed_namespace", "namespace { int globval; }", "globval = 1;",
                   "", column::globval, "file internal main =1"},
        // A const object of namespace scope has internal linkage unless
        // declared extern.
        SourceCase{"file_scope_const", "const int globval = 1;", "", "", column::globval,
                   "file internal main =1"},
        SourceCase{"file_scope_extern_const", "extern const int globval = 1;", "", "",
                   column::globval, "file external main =1"},
        SourceCase{"after_an_unnamed_namespace", "namespace {\nint other;\n}\nint globval;",
                   "globval = 1;", "", column::globval, "file external main =1"},
        SourceCase{"in_two_namespaces",
                   "namespace one { int globval; }\nnamespace two { int globval; }", "", "",
                   column::globval, "? it is declared in more than one namespace"},
        SourceCase{"automatic_with_initialiser", "", "int autoval = 2;", "autoval = 96;",
                   column::autoval, "auto none main changed =2"},
        SourceCase{"automatic_left_alone", "", "int autoval = 2;", "return autoval;",
                   column::autoval, "auto none main =2"},
        SourceCase{"in_a_nested_block", "", "{\nstatic int statval;\n}", "", column::statval,
                   "? it is declared in a block inside main"},
        SourceCase{"after_setjmp", "", "", "", column::statval, "? it is declared after setjmp",
                   "learner.cpp", "static int statval;"},
        // Its storage, whatever its shape.
        SourceCase{"thread_local", "", "static thread_local int statval;", "", column::statval,
                   "thread none main =0"},
        SourceCase{"thread_local_at_file_scope", "thread_local int globval;", "", "",
                   column::globval, "thread external main =0"},
        SourceCase{"array", "static int globval[2];", "globval[1] = 3;", "", column::globval,
                   "file internal main =?"},
        SourceCase{"struct", "", "static struct {\nint v;\n} statval;\nstatval.v = 3;",
                   "statval.v++;", column::statval, "static none main changed =?"},
        SourceCase{"pointer", "", "int* autoval;", "", column::autoval,
                   "? it is declared as a pointer or a reference"},
        SourceCase{"floating", "", "double autoval = 2;", "", column::autoval,
                   "? it is not of an integer type"},
        SourceCase{"not_declared", "", "", "", column::globval, "? the source does not declare it"},
        // A declaration in main that names an object declared elsewhere,
        // one that cannot change, or a second object of the name.
        SourceCase{"extern_in_main", "int globval;", "extern int globval;\nglobval = 1;", "",
                   column::globval, "? main declares it extern"},
        // Its constness is the compiled program's to state.
        SourceCase{"constexpr", "", "static constexpr int statval = 5;", "", column::statval,
                   "static none main =5"},
        SourceCase{"declared_again_in_a_block", "", "static int statval = 5;",
                   "{\nint statval = 1;\nstatval = 2;\n}", column::statval,
                   "? main declares it more than once"},
        // A language linkage is no part of the object's own declaration.
        SourceCase{"extern_c", "extern \"C\" int globval;", "globval = 1;", "", column::globval,
                   "file external main =1"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Values, SourceForms,
    testing::Values(SourceCase{"negative", "", "static int statval;\nstatval = -5;", "",
                               column::statval, "static none main =-5"},
                    SourceCase{"negative_initialiser", "", "static int statval = -5;", "",
                               column::statval, "static none main =-5"},
                    SourceCase{"octal", "", "static int statval;\nstatval = 010;", "",
                               column::statval, "static none main =8"},
                    SourceCase{"octal_initialiser", "int globval = 010;", "", "", column::globval,
                               "file external main =8"},
                    SourceCase{"braced_initialiser", "", "static int statval{-7};", "",
                               column::statval, "static none main =-7"},
                    SourceCase{"hex", "", "static int statval;\nstatval = 0x63;", "",
                               column::statval, "static none main =99"},
                    SourceCase{"hex_upper", "", "static int statval;\nstatval = 0X1F;", "",
                               column::statval, "static none main =31"},
                    // Binary literals are not read, and not misread as 0.
                    SourceCase{"binary", "", "static int statval;\nstatval = 0b101;", "",
                               column::statval, "static none main =?"},
                    SourceCase{"unsigned_suffix", "", "static int statval;\nstatval = 99u;", "",
                               column::statval, "static none main =99"},
                    SourceCase{"long_suffixes", "", "static int statval;\nstatval = 99ULL;", "",
                               column::statval, "static none main =99"},
                    SourceCase{"hex_suffixed", "", "static int statval;\nstatval = 0x63lu;", "",
                               column::statval, "static none main =99"},
                    SourceCase{"digit_separators", "", "static int statval;\nstatval = 1'000;", "",
                               column::statval, "static none main =1000"},
                    SourceCase{"smallest_int", "", "static int statval;\nstatval = -2147483648;",
                               "", column::statval, "static none main =-2147483648"},
                    // The report prints an int: a value no int holds is no value it can show.
                    SourceCase{"beyond_an_int", "", "static int statval;\nstatval = 0xFFFFFFFF;",
                               "", column::statval, "static none main =?"},
                    SourceCase{"beyond_a_long_long", "",
                               "static int statval;\nstatval = 99999999999999999999;", "",
                               column::statval, "static none main =?"},
                    SourceCase{"floating_value", "", "static int statval;\nstatval = 5.0;", "",
                               column::statval, "static none main =?"},
                    SourceCase{"character", "", "static int statval;\nstatval = 'c';", "",
                               column::statval, "static none main =?"},
                    SourceCase{"expression", "", "static int statval;\nstatval = 5 + 1;", "",
                               column::statval, "static none main =?"},
                    SourceCase{"chained", "", "static int statval;\nint x;\nx = statval = 5;", "",
                               column::statval, "static none main =?"},
                    SourceCase{"zero_initialised", "", "static int statval;", "", column::statval,
                               "static none main =0"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Changes, SourceForms,
    testing::Values(
        SourceCase{"compound_before_setjmp", "",
                   "static int statval;\nstatval = 5;\nstatval <<= 2;", "", column::statval,
                   "static none main =?"},
        SourceCase{"plain_after_compound", "", "static int statval;\nstatval += 2;\nstatval = 5;",
                   "", column::statval, "static none main =5"},
        SourceCase{"shift_after_setjmp", "", "static int statval;\nstatval = 5;", "statval >>= 1;",
                   column::statval, "static none main changed =5"},
        SourceCase{"or_after_setjmp", "", "static int statval;\nstatval = 5;", "statval |= 1;",
                   column::statval, "static none main changed =5"},
        SourceCase{"increment_after_setjmp", "", "static int statval;\nstatval = 5;", "++statval;",
                   column::statval, "static none main changed =5"},
        SourceCase{"compared_after_setjmp", "", "static int statval;\nstatval = 5;",
                   "if (statval == 5 || statval <= 1) return 1;", column::statval,
                   "static none main =5"},
        SourceCase{"in_a_block_before_setjmp", "", "static int statval;\n{\nstatval = 7;\n}", "",
                   column::statval, "static none main =?"},
        SourceCase{"conditional_before_setjmp", "", "static int statval;\nif (1) statval = 7;", "",
                   column::statval, "static none main =?"},
        SourceCase{"in_nested_blocks_after_setjmp", "", "static int statval;\nstatval = 5;",
                   "{\n{\nstatval = 7;\n}\n}", column::statval, "static none main changed =5"},
        SourceCase{"automatic_in_a_block_after_setjmp", "", "int autoval;\nautoval = 2;",
                   "if (autoval) {\nautoval = 3;\n}", column::autoval, "auto none main changed =2"},
        // What has its address may change at any time.
        SourceCase{"address_of_an_automatic", "", "int autoval;\nint* at = &autoval;", "",
                   column::autoval, "auto none main changed address =?"},
        SourceCase{"changed_by_another_function", "int globval;\nvoid bump() { globval <<= 1; }",
                   "globval = 1;", "", column::globval, "file external main,others changed =1"},
        SourceCase{"passed_to_an_unknown_function", "int globval;", "globval = 1;",
                   "take(globval);", column::globval, "file external main changed address =1"},
        SourceCase{"address_taken_at_namespace_scope", "int globval;\nint* const spot = &globval;",
                   "globval = 1;", "", column::globval,
                   "file external main,others changed address =1"},
        // The order of the run is not the text's: no value at setjmp.
        SourceCase{"in_a_loop", "", "static int statval;\nfor (;;) {\nstatval = 5;\nbreak;\n}", "",
                   column::statval, "static none main =?"},
        SourceCase{"after_a_label", "", "static int statval;\nstatval = 5;\nagain:\nstatval = 6;",
                   "goto again;", column::statval, "static none main =?"},
        SourceCase{"changed_after_the_report", "", "static int statval;\nstatval = 5;", "",
                   column::statval, "static none main =5", "learner.cpp", "statval = 99;"},
        // By the parameter it lands in: a copy, or a reference to it.
        // An address held only in main's own pointer, which main alone
        // dereferences, goes nowhere else.
        SourceCase{"through_own_pointer", "",
                   "static int statval;\nstatval = 5;\nint* sp = &statval;", "", column::statval,
                   "static none main own-pointer =5", "learner.cpp", "*sp = 99;"},
        SourceCase{"through_own_pointer_before_the_report", "",
                   "static int statval;\nstatval = 5;\nint* sp = &statval;", "*sp = 7;",
                   column::statval, "static none main changed own-pointer =5"},
        SourceCase{"through_own_pointer_before_setjmp", "",
                   "static int statval;\nstatval = 5;\nint* sp = &statval;\n*sp = 6;", "",
                   column::statval, "static none main own-pointer =?"},
        SourceCase{"own_pointer_handed_on", "", "static int statval;\nint* sp = &statval;",
                   "take(sp);", column::statval, "static none main changed address =0"},
        SourceCase{"own_pointer_stepped", "", "static int statval;\nint* sp = &statval;",
                   "*sp++ = 1;", column::statval, "static none main changed address =0"},
        SourceCase{"own_pointer_of_an_automatic", "", "int autoval;\nint* ap = &autoval;", "",
                   column::autoval, "auto none main changed address =?"},
        SourceCase{"passed_by_value", "int globval;\nvoid take(int copy, int& other) {}",
                   "int x;\nglobval = 1;", "take(globval, x);", column::globval,
                   "file external main =1"},
        SourceCase{"passed_by_reference", "int globval;\nvoid take(int copy, int& other) {}",
                   "int x;\nglobval = 1;", "take(x, globval);", column::globval,
                   "file external main changed address =1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Volatility that a type the source declares brings, and a type the reader
// cannot see into, which it says rather than take for plain.
INSTANTIATE_TEST_SUITE_P(Types, SourceForms,
                         testing::Values(
                             // What an alias names is the compiled program's to state; the
                             // declaration's own volatile is its text's.
                             SourceCase{"volatile_of_a_plain_typedef", "typedef int number;",
                                        "volatile number autoval = 2;", "", column::autoval,
                                        "auto none volatile main =2"},
                             SourceCase{"class_type", "struct Box {\nvolatile int v;\n};",
                                        "Box autoval;", "", column::autoval, "auto none main =?"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line markers: a '"' in the path, the headers of the system and the
// learner's own, and a #pragma that carries a string.
INSTANTIATE_TEST_SUITE_P(
    LineMarkers, SourceForms,
    testing::Values(
        // A system header whose path begins as the source's does.
        SourceCase{"quote_in_the_path",
                   "# 1 \"my\\\"dir/sys.h\" 1 3 4\nvoid bump() { ++globval; }\n"
                   "# 2 \"my\\\"dir/learner.cpp\" 2\nint globval;",
                   "globval = 1;", "", column::globval, "file external main =1",
                   "my\\\"dir/learner.cpp"},
        SourceCase{"system_header_ignored",
                   "# 1 \"/usr/include/x.h\" 1 3 4\nvoid bump() { ++globval; }\n"
                   "# 2 \"learner.cpp\" 2\nint globval;",
                   "globval = 1;", "", column::globval, "file external main =1"},
        SourceCase{"declared_in_own_header",
                   "# 1 \"vars.h\" 1\nint globval;\n# 2 \"learner.cpp\" 2", "globval = 1;",
                   "globval = 2;", column::globval, "file external main changed =1"},
        SourceCase{"changed_in_own_header",
                   "int globval;\n# 1 \"vars.h\" 1\ninline void bump() { ++globval; }\n"
                   "# 3 \"learner.cpp\" 2",
                   "globval = 1;", "", column::globval, "file external main,others changed =1"},
        SourceCase{"system_macro_in_own_header",
                   "# 1 \"vars.h\" 1\nint globval;\n# 2 \"vars.h\" 3 4\nvoid show() {\n"
                   "# 3 \"vars.h\"\n globval++; }\n# 2 \"learner.cpp\" 2",
                   "globval = 1;", "", column::globval, "file external main,others changed =1"},
        SourceCase{"system_header_from_own_header",
                   "# 1 \"vars.h\" 1\n# 1 \"/usr/include/x.h\" 1 3 4\nint globval;\n"
                   "# 2 \"vars.h\" 2\n# 2 \"learner.cpp\" 2",
                   "", "", column::globval, "? the source does not declare it"},
        SourceCase{"attribute_without_arguments", "__attribute__ int globval;", "globval = 1;", "",
                   column::globval, "file external main =1"},
        SourceCase{"pragma_with_a_string",
                   "#pragma GCC diagnostic ignored \"-Wshadow\"\nint globval;", "globval = 1;", "",
                   column::globval, "file external main =1"}),
    [](const auto& info) { return std::string(info.param.name); });

const std::vector<builds::KnownFault>& known_faults() {
  static const std::vector<builds::KnownFault> faults = builds::parse_known_faults(
      "# family\tlevels\tstorage\tlinkage\tusers\tshows\tconfirmed\tcause\n"
      "clang++\toptimising\tstatic\tinternal,none\tmain\talways\t14.0.6,22.1.8\tfolded\n"
      "clang++\toptimising\tstatic\tinternal,none\tmain,others\tsometimes\t22.1.8\tinlined, "
      "then folded\n"
      "clang++\toptimising\tthread\tinternal,none\tmain\talways\t14.0.6\tfolded too\n");
  return faults;
}

builds::Values values(int globval, int autoval, int regival, int volaval, int statval) {
  return {std::to_string(globval), std::to_string(autoval), std::to_string(regival),
          std::to_string(volaval), std::to_string(statval)};
}

// . no mark, * indeterminate, ! broken, ? unknown.
std::string marks(const builds::Judgement& judgement) {
  std::string text;
  for (Mark mark : judgement.marks)
    text += mark == Mark::none            ? '.'
            : mark == Mark::indeterminate ? '*'
            : mark == Mark::broken        ? '!'
                                          : '?';
  return text;
}

struct RunCase {
  const char* name;
  const v::Variant* variant;
  builds::BuildId build;
  builds::Values after;  // line 4; line 2 reads 95 96 97 98 99
  const char* marks;
  const char* verdict;
  const char* note;
  // Line 4 of the reference run: the values the language gives them.
  builds::Values reference = values(95, 96, 97, 98, 99);
  // What the watched reference run saw of each plain automatic.
  builds::Changes changes{};
};

void PrintTo(const RunCase& run, std::ostream* out) { *out << run.name; }

class Judge : public testing::TestWithParam<RunCase> {};

TEST_P(Judge, MarksAndVerdict) {
  const RunCase& run = GetParam();
  builds::Reference reference{run.reference, ""};
  reference.changes = run.changes;
  const builds::Judgement judgement =
      builds::judge(facts_of(*run.variant), {values(95, 96, 97, 98, 99), run.after}, reference,
                    run.build, known_faults());
  EXPECT_EQ(marks(judgement), run.marks);
  EXPECT_EQ(builds::verdict_name(judgement.verdict), run.verdict);
  EXPECT_EQ(judgement.note, run.note);
}

// globval of external linkage, named by main alone: out of every known
// fault's scope.
const v::Variant globval_external_in_main{
    "globval_external_in_main",
    {{"void f1(int autoval", "void f1(int globval_seen, int autoval"},
     {"report_format, globval, autoval, regival, volaval, statval);\n  f2();",
      "report_format, globval_seen, autoval, regival, volaval, statval);\n  f2();"},
     {"f1(autoval, regival", "f1(globval, autoval, regival"},
     {"namespace {\n", "int globval;\n\nnamespace {\n"},
     {"int globval;\nstd::jmp_buf", "std::jmp_buf"}}};

builds::BuildId gxx_O2() { return {"g++", "12.2.0", "-O2"}; }
builds::BuildId clang_O2() { return {"clang++", "14.0.6", "-O2"}; }
builds::BuildId clang22_O2() { return {"clang++", "22.1.8", "-O2"}; }

INSTANTIATE_TEST_SUITE_P(
    Runs, Judge,
    testing::Values(
        RunCase{"unoptimised",
                &v::shipped,
                {"g++", "12.2.0", "-O0"},
                values(95, 96, 97, 98, 99),
                ".....",
                "holds",
                ""},
        RunCase{"automatics_differ", &v::shipped, gxx_O2(), values(95, 2, 3, 98, 99), ".**..",
                "holds", ""},
        RunCase{"known_fault", &v::shipped, clang_O2(), values(95, 2, 3, 98, 5), ".**.!", "known",
                "known toolchain fault [1]"},
        // The same fault where main changes the static through its own
        // pointer; not where the pointer goes elsewhere too.
        RunCase{"known_fault_through_own_pointer", &v::statval_changed_through_own_pointer,
                clang_O2(), values(95, 2, 3, 98, 5), ".**.!", "known", "known toolchain fault [1]"},
        RunCase{"pointer_handed_on", &v::statval_pointer_handed_on, clang_O2(),
                values(95, 2, 3, 98, 5), ".**.!", "fault",
                "TOOLCHAIN FAULT: statval reads 5, not 99; not a known fault"},
        RunCase{"known_fault_in_a_new_version",
                &v::shipped,
                {"clang++", "99.0.0", "-O1"},
                values(95, 2, 3, 98, 5),
                ".**.!",
                "known-new",
                "known toolchain fault [1], newly seen in 99.0.0"},
        // A g++ that breaks the same guarantee is never excused by a clang fault.
        RunCase{"other_family", &v::shipped, gxx_O2(), values(95, 2, 3, 98, 5), ".**.!", "fault",
                "TOOLCHAIN FAULT: statval reads 5, not 99; not a known fault"},
        RunCase{"fault_at_a_level_it_never_reached",
                &v::shipped,
                {"clang++", "14.0.6", "-O0"},
                values(95, 96, 97, 98, 5),
                "....!",
                "fault",
                "TOOLCHAIN FAULT: statval reads 5, not 99; not a known fault"},
        RunCase{"not_the_value_before_setjmp", &v::shipped, clang_O2(), values(95, 2, 3, 98, 7),
                ".**.!", "fault", "TOOLCHAIN FAULT: statval reads 7, not 99; not a known fault"},
        RunCase{"vanished", &v::shipped, clang_O2(), values(95, 2, 3, 98, 99), ".**..", "vanished",
                "known toolchain fault [1] no longer shows in statval, although confirmed in "
                "14.0.6"},
        RunCase{"volaval_plain", &v::volaval_plain, gxx_O2(), values(95, 2, 3, 4, 99), ".***.",
                "holds", ""},
        RunCase{"statval_automatic", &v::statval_automatic, clang_O2(), values(95, 2, 3, 98, 5),
                ".**.*", "holds", ""},
        // A volatile static is out of every known fault's scope: broken, it
        // is a new fault, and kept, no fault has vanished.
        RunCase{"volatile_static_broken", &v::statval_volatile, clang_O2(), values(95, 2, 3, 98, 5),
                ".**.!", "fault", "TOOLCHAIN FAULT: statval reads 5, not 99; not a known fault"},
        RunCase{"volatile_static_kept", &v::statval_volatile, clang_O2(), values(95, 2, 3, 98, 99),
                ".**..", "holds", ""},
        RunCase{"autoval_volatile_broken", &v::autoval_volatile, gxx_O2(), values(95, 2, 3, 98, 99),
                ".!*..", "fault", "TOOLCHAIN FAULT: autoval reads 2, not 96; not a known fault"},
        RunCase{"assignment_before_setjmp", &v::assignment_before_setjmp, gxx_O2(),
                values(95, 96, 3, 98, 99), "..*..", "holds", ""},
        // globval named by main alone is in the fault's scope.
        RunCase{"globval_in_scope", &v::globval_only_in_main, clang_O2(), values(1, 2, 3, 98, 5),
                "!**.!", "known", "known toolchain fault [1]"},
        // A fault shown by one of the variables it reaches has not vanished
        // where the other keeps its value.
        RunCase{"fault_shown_by_one_of_two", &v::globval_only_in_main, clang_O2(),
                values(95, 2, 3, 98, 5), ".**.!", "known", "known toolchain fault [1]"},
        // Named by f1 too, it is reached only where f1 is inlined: known
        // since 22, newly seen before.
        RunCase{"globval_with_other_users", &v::shipped, clang22_O2(), values(1, 2, 3, 98, 5),
                "!**.!", "known", "known toolchain fault [2]; known toolchain fault [1]"},
        RunCase{"globval_with_other_users_before", &v::shipped, clang_O2(), values(1, 2, 3, 98, 5),
                "!**.!", "known-new",
                "known toolchain fault [2], newly seen in 14.0.6; known toolchain fault [1]"},
        // Named by f1 as ::statval, it is reached only where f1 is inlined:
        // a build that keeps 99 is no fault that vanished.
        RunCase{"statval_qualified_in_f1", &v::statval_qualified_in_f1, clang_O2(),
                values(95, 2, 3, 98, 99), ".**..", "holds", ""},
        // A static whose address is taken is guaranteed still; no known
        // fault's scope covers it, so a build that breaks it is a new fault.
        RunCase{"static_address_taken_holds", &v::statval_address_printed, clang_O2(),
                values(95, 2, 3, 98, 99), ".**..", "holds", ""},
        RunCase{"static_address_taken_broken", &v::statval_address_printed, clang22_O2(),
                values(95, 2, 3, 98, 5), ".**.!", "fault",
                "TOOLCHAIN FAULT: statval reads 5, not 99; not a known fault"},
        // A plain automatic that differs from the reference was changed,
        // whatever its address: indeterminate.
        RunCase{"address_taken", &v::address_taken, gxx_O2(), values(95, 2, 3, 98, 99), ".**..",
                "holds", ""},
        // Judged against the reference, not line 2: 100 is the value at the report.
        RunCase{"changed_after_the_jump", &v::statval_incremented_after_the_jump, gxx_O2(),
                values(95, 2, 3, 98, 100), ".**..", "holds", "", values(95, 96, 97, 98, 100)},
        // The fault's mechanism, then the increment: its value, but one.
        RunCase{"known_fault_then_changed", &v::statval_incremented_after_the_jump, clang_O2(),
                values(95, 2, 3, 98, 6), ".**.!", "known", "known toolchain fault [1]",
                values(95, 96, 97, 98, 100)},
        // Assigned after the jump, where no fault's value could last: no
        // claim that it vanished.
        RunCase{"assigned_after_the_jump", &v::assigned_after_the_jump, clang_O2(),
                values(95, 8, 3, 98, 7), "..*..", "holds", "", values(95, 8, 97, 98, 7)},
        // Written before setjmp, run after it: the run, not the text, tells
        // they were changed.
        RunCase{"changed_in_a_loop", &v::second_values_in_a_loop, gxx_O2(),
                values(95, 2, 3, 98, 99), ".**..", "holds", ""},
        RunCase{"changed_through_a_reference", &v::autoval_changed_through_a_reference, gxx_O2(),
                values(95, 2, 3, 98, 99), ".**..", "holds", ""},
        // Thread storage is guaranteed; up to clang 15 the fault for statics
        // reaches it too, under an entry of its own, since later versions
        // keep it: the entry for statics must not call that a vanished fault.
        RunCase{"thread_local_broken", &v::statval_thread_local, clang_O2(),
                values(95, 2, 3, 98, 5), ".**.!", "known", "known toolchain fault [3]"},
        RunCase{"thread_local_kept", &v::statval_thread_local, clang22_O2(),
                values(95, 2, 3, 98, 99), ".**..", "holds", ""},
        // A static array's element and a static struct's member, by main
        // alone: in the known fault's scope.
        RunCase{"array_and_struct", &v::array_and_struct, clang_O2(), values(95, 2, 3, 98, 5),
                ".!!.!", "known", "known toolchain fault [1]"},
        // A lambda is another function: the fault of main alone does not reach
        // it, so keeping 99 is no fault that vanished.
        RunCase{"read_by_a_lambda", &v::statval_read_by_a_lambda, clang_O2(),
                values(95, 2, 3, 98, 99), ".**..", "holds", ""},
        // A plain automatic the run did not change between setjmp and
        // longjmp is guaranteed: another value is a fault, in no known
        // fault's scope.
        RunCase{"unchanged_automatic_differs",
                &v::unchanged_between_setjmp_and_longjmp,
                gxx_O2(),
                values(95, 2, 3, 98, 99),
                ".!!..",
                "fault",
                "TOOLCHAIN FAULT: autoval reads 2, not 96; not a known fault; TOOLCHAIN FAULT: "
                "regival reads 3, not 97; not a known fault",
                values(95, 96, 97, 98, 99),
                {Change::not_told, Change::unchanged, Change::unchanged, Change::not_told,
                 Change::not_told}},
        // Given a literal after the jump, autoval is guaranteed: another
        // value is a fault; written in a way the builder cannot judge, it
        // cannot tell.
        RunCase{"written_after_the_jump_differs",
                &v::assigned_after_the_jump,
                gxx_O2(),
                values(95, 2, 3, 98, 7),
                ".!*..",
                "fault",
                "TOOLCHAIN FAULT: autoval reads 2, not 8; not a known fault",
                values(95, 8, 97, 98, 7),
                {Change::not_told, Change::written, Change::changed, Change::not_told,
                 Change::not_told}},
        RunCase{"written_unjudged_differs",
                &v::autoval_set_from_regival_after_the_jump,
                gxx_O2(),
                values(95, 3, 3, 98, 99),
                ".?*..",
                "unknown",
                "whether the language guarantees it is unknown: autoval (written again after the "
                "jump by a write that may read an indeterminate value)",
                values(95, 97, 97, 98, 99),
                {Change::not_told, Change::written_unjudged, Change::changed, Change::not_told,
                 Change::not_told}},
        // g++ keeps a register variable in a register even at -O0: the row
        // says why its value differs, as far as the run tells.
        RunCase{"register_kept_at_O0_changed",
                &v::regival_register,
                {"g++", "12.2.0", "-O0"},
                values(95, 96, 3, 98, 99),
                "..*..",
                "holds",
                "g++ keeps a register variable in a register even at -O0; regival was changed "
                "between setjmp and longjmp, so its value after the jump is indeterminate",
                values(95, 96, 97, 98, 99),
                {Change::not_told, Change::changed, Change::changed, Change::not_told,
                 Change::not_told}},
        RunCase{"register_kept_at_O0_not_told",
                &v::regival_register,
                {"g++", "12.2.0", "-O0"},
                values(95, 96, 3, 98, 99),
                "..*..",
                "holds",
                "g++ keeps a register variable in a register even at -O0; where regival was "
                "changed between setjmp and longjmp, its value after the jump is indeterminate"},
        RunCase{"set_through_f1", &v::statval_set_through_f1, clang_O2(), values(95, 2, 3, 98, 7),
                ".**..", "holds", "", values(95, 96, 97, 98, 7)},
        RunCase{"external_globval_broken", &globval_external_in_main, clang_O2(),
                values(1, 2, 3, 98, 5), "!**.!", "fault",
                "TOOLCHAIN FAULT: globval reads 1, not 95; not a known fault; known toolchain "
                "fault [1]"},
        // A column the reader cannot tell of is a question only where it
        // differs from the reference.
        RunCase{"unknown_column_kept", &v::regival_as_an_expression, gxx_O2(),
                values(95, 2, 97, 98, 99), ".*...", "holds", ""},
        RunCase{"unknown_column_differs", &v::regival_as_an_expression, gxx_O2(),
                values(95, 2, 3, 98, 99), ".*?..", "unknown",
                "whether the language guarantees it is unknown: regival (the report prints an "
                "expression there, not an object)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two report lines among other output, each column headed by the
// label both print for it, in any order and under any name.
TEST(Report, IsReadFromItsTwoLines) {
  const builds::Values shipped{"globval", "autoval", "regival", "volaval", "statval"};
  const struct {
    std::string output;
    builds::Values labels, before, after;
  } cases[] = {
      {"in f1():\ndebug: here\n"
       "globval = 95, autoval = 96, regival = 97, volaval = 98, statval = 99\n"
       "after longjmp:\n"
       "debug: globval = 95, autoval = 2, regival = 3, volaval = 98, statval = -5\n",
       shipped, values(95, 96, 97, 98, 99), values(95, 2, 3, 98, -5)},
      // A line's first "globval = " need not start its report.
      {"globval = 95, autoval = 96, regival = 97, volaval = 98, statval = 99\n"
       "set globval = 1 first; globval = 1, autoval = 2, regival = 3, volaval = 98, statval = 5\n",
       shipped, values(95, 96, 97, 98, 99), values(1, 2, 3, 98, 5)},
      {"in f1():\nstatval = 99, a = 96, regival = 97, box.v = 98, arr[1] = 95\n"
       "after longjmp:\ndebug: statval = 5, a = 2, regival = 3, box.v = 98, arr[1] = 95\n",
       {"statval", "a", "regival", "box.v", "arr[1]"},
       values(99, 96, 97, 98, 95),
       values(5, 2, 3, 98, 95)},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto report = builds::find_report(c.output, why);
    ASSERT_TRUE(report) << why << "\n" << c.output;
    EXPECT_EQ(report->labels, c.labels) << c.output;
    EXPECT_EQ(report->before, c.before) << c.output;
    EXPECT_EQ(report->after, c.after) << c.output;
  }
}

TEST(Report, MissingOrExtraLinesGiveNoReport) {
  const std::string line = "globval = 1, autoval = 2, regival = 3, volaval = 4, statval = 5\n";
  const std::string six = "extra = 100, " + line;
  const std::string no_report_line = "no report line (5 values: NAME = VALUE, ...) in its output";
  const std::pair<std::string, std::string> cases[] = {
      {"", "it printed nothing"},
      {"hello\n", no_report_line},
      // Six labelled values are no report of five, nor is their tail.
      {six + six, no_report_line},
      // A negative value before them is a labelled value all the same.
      {"extra = -100, " + line + "extra = -100, " + line, no_report_line},
      // Two reports whose labels differ are not one report's two lines.
      {line + "globval = 1, autoval = 2, regival = 3, volaval = 4, other = 5\n",
       "its two report lines do not have the same labels"},
      {line, "1 report line in its output, not 2"},
      {line + line + line, "3 report lines in its output, not 2"},
      // A value that is no number, or only its sign, is no report.
      {line + "globval = , autoval = 2, regival = 3, volaval = 4, statval = 5\n",
       "1 report line in its output, not 2"},
      {line + "globval = 1, autoval = -, regival = 3, volaval = 4, statval = 5\n",
       "1 report line in its output, not 2"},
      {line + "globval = 1, autoval = 2, regival = x3, volaval = 4, statval = 5\n",
       "1 report line in its output, not 2"},
  };
  for (const auto& [output, expected] : cases) {
    std::string why;
    EXPECT_FALSE(builds::find_report(output, why)) << output;
    EXPECT_EQ(why, expected);
  }
}

// A report line is read by hand, whatever its length: a value no int can
// hold names the line, and even two good reports do not make up for it.
TEST(Report, ALineTooLongForAReportIsNamed) {
  const std::string line = "globval = 1, autoval = 2, regival = 3, volaval = 4, statval = 5\n";
  const std::string digits(1 << 20, '7');
  const std::string long_line =
      "globval = " + digits + ", autoval = 2, regival = 3, volaval = 4, statval = 5\n";
  const std::string named = "line 2 of its output is a report line of " +
                            std::to_string(long_line.size() - 1) +
                            " bytes, longer than any report (113 at most)";
  const std::pair<std::string, std::string> cases[] = {
      {line + long_line, named},
      {line + long_line + line, named},
      {line + long_line + long_line, named},  // the first is named
      // Digits without the rest of a report are no report line.
      {line + "globval = " + digits + "\n", "1 report line in its output, not 2"},
  };
  for (const auto& [output, expected] : cases) {
    std::string why;
    EXPECT_FALSE(builds::find_report(output, why));
    EXPECT_EQ(why, expected);
  }
  // The longest values an int has are a report.
  const std::string longest =
      "globval = -2147483648, autoval = 2147483647, regival = 3, volaval = 4, statval = 5\n";
  std::string why;
  EXPECT_TRUE(builds::find_report(longest + line, why)) << why;
}

TEST(KnownFaultList, NamesTheLineOfAMalformedEntry) {
  EXPECT_EQ(known_faults().size(), 3U);
  EXPECT_EQ(
      known_faults()[0].scope(),
      "clang++ at every level but -O0, in an object of internal linkage or a static local of main "
      "that is not volatile, whose address is not taken or is held only in a pointer of main's "
      "own, and that only main names");
  EXPECT_EQ(known_faults()[1].scope(),
            "clang++ at every level but -O0, in an object of internal linkage or a static local of "
            "main that is not volatile, whose address is not taken, and that main and other "
            "functions name");
  EXPECT_EQ(known_faults()[2].scope(),
            "clang++ at every level but -O0, in a thread_local object of internal linkage or a "
            "thread_local static local of main that is not volatile, whose address is not taken, "
            "and that only main names");
  const std::pair<const char*, const char*> bad[] = {
      {"# c\nclang++\toptimising\tinternal\tmain\n", "known faults, line 2: 4 fields, not 8"},
      {"icc\toptimising\tstatic\tinternal\tmain\talways\t1\tx\n",
       "known faults, line 1: family is not g++ or clang++"},
      {"g++\toptimising\tautomatic\tinternal\tmain\talways\t1\tx\n",
       "known faults, line 1: storage is not static or thread: automatic"},
      {"g++\toptimising\tstatic\tglobal\tmain\talways\t1\tx\n",
       "known faults, line 1: linkage is not internal, external or none: global"},
      {"g++\toptimising\tstatic\tinternal\tothers\talways\t1\tx\n",
       "known faults, line 1: users is not main or main,others"},
      {"g++\toptimising\tstatic\tinternal\tmain\toften\t1\tx\n",
       "known faults, line 1: shows is not always or sometimes"},
  };
  for (const auto& [text, message] : bad) {
    try {
      builds::parse_known_faults(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
}

// The list that ships parses, and holds the fault the shipped source meets.
TEST(KnownFaultList, TheShippedListParses) {
  std::ifstream in(std::string(PROJECT_SOURCE) + "/process-demos/builds/known-faults.tsv");
  std::ostringstream text;
  text << in.rdbuf();
  const std::vector<builds::KnownFault> faults = builds::parse_known_faults(text.str());
  ASSERT_FALSE(faults.empty());
  EXPECT_EQ(
      builds::verdict_name(
          builds::judge(facts_of(v::shipped), {values(95, 96, 97, 98, 99), values(95, 2, 3, 98, 5)},
                        {values(95, 96, 97, 98, 99), ""}, {"clang++", "13.0.1", "-O1"}, faults)
              .verdict),
      "known");
}

// Without a reference run, no value can be judged, and the row says why.
TEST(Judge, WithoutAReferenceTellsWhy) {
  const builds::Judgement judgement = builds::judge(
      facts_of(v::shipped), {values(95, 96, 97, 98, 99), values(95, 2, 3, 98, 5)},
      {std::nullopt, "its build failed: x.ii:3:1: error: oops"}, clang_O2(), known_faults());
  EXPECT_EQ(marks(judgement), "?????");
  EXPECT_EQ(builds::verdict_name(judgement.verdict), "unknown");
  EXPECT_EQ(judgement.note,
            "no reference run to judge by: its build failed: x.ii:3:1: error: oops");
}

// A column whose facts are unknown is no column a fault could show in:
// the vanished row's values, statval's object not found, hold.
TEST(Judge, NoFaultVanishesFromAColumnOfUnknownFacts) {
  builds::SourceFacts facts = facts_of(v::shipped);
  facts[column::statval].unknown = "its debug information names no such object";
  const builds::Judgement judgement =
      builds::judge(facts, {values(95, 96, 97, 98, 99), values(95, 2, 3, 98, 99)},
                    {values(95, 96, 97, 98, 99), ""}, clang_O2(), known_faults());
  EXPECT_EQ(marks(judgement), ".**..");
  EXPECT_EQ(builds::verdict_name(judgement.verdict), "holds");
  EXPECT_EQ(judgement.note, "");
}

// A work that throws (std::bad_alloc, as a reading too large for the
// memory left) is thrown to the caller once the work begun is done, and
// no more starts: escaping its thread, it would end the command at once,
// its builds' folders left behind.
TEST(BuildsInParallel, AThrownWorkEndsTheRunOnceTheWorkBegunIsDone) {
  constexpr std::size_t count = 1000;
  std::atomic<bool> thrown{false};
  std::atomic<std::size_t> started{0};
  std::atomic<std::size_t> finished{0};
  auto work = [&](std::size_t i) {
    ++started;
    if (i == 0) {
      thrown = true;
      throw std::bad_alloc();
    }
    while (!thrown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++finished;
  };
  EXPECT_THROW(builds::in_parallel(count, work), std::bad_alloc);
  EXPECT_EQ(finished + 1, started);
  EXPECT_LT(started, count);
}

}  // namespace
