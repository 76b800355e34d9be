// SPDX-License-Identifier: BSD-2-Clause
// What the builder reads from a compiled program: each object of a small
// fixture (tests/program_facts/fixture.cpp) as its debug information,
// symbols and relocations state it, and who calls setjmp.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "builds/program_facts.h"

namespace {

using builds::Linkage;
using builds::Placement;
using builds::ProgramFacts;
using builds::ProgramObject;
using builds::Volatility;

const ProgramFacts& fixture_facts() {
  static const ProgramFacts facts = builds::read_program_facts({FIXTURE_OBJECT, FIXTURE_PROGRAM});
  return facts;
}

struct ObjectCase {
  const char* name;
  const char* function;  // whose local it is; "" at namespace scope
  const char* type;
  Volatility volatility;
  bool is_const;
  Placement placement;
  std::uint64_t size;
  Linkage linkage;
  std::vector<std::string> users;
};

void PrintTo(const ObjectCase& object, std::ostream* out) { *out << object.name; }

class ProgramObjects : public testing::TestWithParam<ObjectCase> {};

TEST_P(ProgramObjects, AreAsTheProgramStatesThem) {
  const ObjectCase& expected = GetParam();
  ASSERT_EQ(fixture_facts().problem, "");
  const ProgramObject* object = builds::object_named(fixture_facts(), expected.name);
  ASSERT_NE(object, nullptr) << expected.name;
  EXPECT_EQ(object->function, expected.function);
  EXPECT_EQ(object->type, expected.type);
  EXPECT_EQ(object->volatility, expected.volatility);
  EXPECT_EQ(object->is_const, expected.is_const);
  EXPECT_EQ(object->placement, expected.placement);
  EXPECT_EQ(object->size, expected.size);
  EXPECT_EQ(object->linkage, expected.linkage);
  EXPECT_EQ(object->users, expected.users);
}

using enum Volatility;
constexpr auto frame = Placement::frame;
constexpr auto at_address = Placement::static_address;
constexpr auto in_thread = Placement::thread_local_storage;
constexpr auto none = Linkage::none;
constexpr auto internal = Linkage::internal;
constexpr auto external = Linkage::external;

INSTANTIATE_TEST_SUITE_P(
    Fixture, ProgramObjects,
    testing::Values(
        // Types through the standard's aliases and the source's own.
        ObjectCase{"sized", "run", "int", plain, false, frame, 4, none, {}},
        ObjectCase{"flag", "run", "int", plain, false, frame, 4, none, {}},
        ObjectCase{"aliased", "run", "int", whole, false, frame, 4, none, {}},
        ObjectCase{"row", "run", "int[]", whole, false, frame, 8, none, {}},
        ObjectCase{"counters", "run", "Counters", part, false, frame, 8, none, {}},
        ObjectCase{"fixed", "run", "int", plain, true, frame, 4, none, {}},
        ObjectCase{"kept", "run", "int", plain, false, at_address, 4, none, {"run"}},
        // A local of a block within the function.
        ObjectCase{"nested", "run", "int", plain, false, frame, 4, none, {}},
        // Its section's name ends with the namespace-scope Count's symbol.
        ObjectCase{"Count", "run", "int", plain, false, at_address, 4, none, {"run"}},
        // Linkage from the symbol, users from each function's relocations.
        ObjectCase{"hidden", "", "int", plain, false, at_address, 4, internal, {"run"}},
        ObjectCase{"member", "", "int", plain, false, at_address, 4, internal, {"main"}},
        ObjectCase{
            "shared", "", "int", plain, false, at_address, 4, external, {"main", "read_shared"}},
        ObjectCase{"per_thread", "", "int", plain, false, in_thread, 4, external, {"run"}},
        ObjectCase{"computed", "", "int", plain, false, in_thread, 4, external, {"run"}},
        ObjectCase{"in_every_unit", "", "int", plain, false, at_address, 4, external, {"run"}},
        ObjectCase{"jump_point",
                   "",
                   "__jmp_buf_tag[]",
                   plain,
                   false,
                   at_address,
                   sizeof(std::jmp_buf),
                   internal,
                   {"jump", "run"}}),
    [](const testing::TestParamInfo<ObjectCase>& info) { return std::string(info.param.name); });

TEST(ProgramFacts, NameTheFunctionThatCallsSetjmp) {
  EXPECT_EQ(fixture_facts().setjmp_callers, std::vector<std::string>{"run"});
}

// A constexpr local is const, whether or not the compiler gave it a place.
TEST(ProgramFacts, TakeConstexprAsConst) {
  const ProgramObject* folded = builds::object_named(fixture_facts(), "folded");
  ASSERT_NE(folded, nullptr);
  EXPECT_TRUE(folded->is_const);
  EXPECT_EQ(folded->type, "int");
}

// A column's facts as the builder judges them: the object of that name in
// the function that calls setjmp, else at namespace scope; users counted
// against main, which the known faults' scopes are of.
TEST(ProgramFacts, GiveEachColumnItsStorageLinkageVolatilityAndUsers) {
  struct Case {
    const char* object;
    bool told_volatile;  // as the text says of the printed member
    builds::Storage storage;
    Linkage linkage;
    bool is_volatile;
    builds::Users users;
  };
  using builds::Storage;
  using builds::Users;
  for (const Case& c : {
           Case{"sized", false, Storage::automatic, none, false, Users::main_only},
           Case{"aliased", false, Storage::automatic, none, true, Users::main_only},
           // A member's own volatility, which the text tells, is kept.
           Case{"counters", true, Storage::automatic, none, true, Users::main_only},
           Case{"kept", false, Storage::static_local, none, false, Users::main_and_others},
           Case{"Holder::member", false, Storage::file_scope, internal, false, Users::main_only},
           Case{"per_thread", false, Storage::thread, external, false, Users::main_and_others},
       }) {
    builds::Variable variable;
    variable.object = c.object;
    variable.is_volatile = c.told_volatile;
    builds::apply_program_facts(fixture_facts(), variable);
    EXPECT_EQ(variable.unknown, "") << c.object;
    EXPECT_EQ(variable.storage, c.storage) << c.object;
    EXPECT_EQ(variable.linkage, c.linkage) << c.object;
    EXPECT_EQ(variable.is_volatile, c.is_volatile) << c.object;
    EXPECT_EQ(variable.users, c.users) << c.object;
  }
  builds::Variable missing;
  missing.object = "nowhere";
  builds::apply_program_facts(fixture_facts(), missing);
  EXPECT_EQ(missing.unknown, "its debug information names no such object");
}

TEST(ProgramFacts, SayWhyWhatIsNoProgramCannotBeRead) {
  struct Case {
    const char* object;
    const char* program;
    const char* problem;
  };
  for (const Case& c : {
           Case{FIXTURE_OBJECT, "/nonexistent/program", "the program cannot be read as ELF"},
           Case{"/nonexistent/object", FIXTURE_PROGRAM, "the object file cannot be read as ELF"},
           Case{FIXTURE_OBJECT, "/proc/self/cmdline", "the program cannot be read as ELF"},
       })
    EXPECT_EQ(builds::read_program_facts({c.object, c.program}).problem, c.problem) << c.program;
}

}  // namespace
