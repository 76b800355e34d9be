// SPDX-License-Identifier: BSD-2-Clause
// Reads a snapback source as the compiler read it (its preprocessed text)
// and tells, for each of the five reported variables, what kind of object
// it is and what the language guarantees for it after the jump.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace builds {

// The variables in the order the report prints them.
constexpr std::array<std::string_view, 5> variable_names{"globval", "autoval", "regival", "volaval",
                                                         "statval"};

// thread: thread storage (thread_local), at namespace scope or in main.
enum class Storage { file_scope, static_local, thread, automatic };
enum class Linkage { internal, external, none };
// Which functions name the variable: main alone, or main and others.
enum class Users { main_only, main_and_others };

struct Variable {
  // Why the reader cannot tell what the variable is; empty when it can.
  std::string unknown;
  Storage storage = Storage::automatic;
  Linkage linkage = Linkage::none;
  bool is_volatile = false;
  // Declared register, which C++17 no longer has as a storage class; g++
  // still takes it, and keeps such a variable in a register even at -O0.
  bool is_register = false;
  Users users = Users::main_only;
  // main may change it between its setjmp call and the report after the
  // jump (conservatively: a change in main's text between the two, or
  // wherever the reader cannot place the report), so that a value a fault
  // would give can be overwritten before it shows.
  bool changed_after_jump = false;
  // The value it holds at the setjmp call, when main gives it a plain
  // integer an int holds in straight-line code before the call (a static
  // with no such assignment holds its initial value); nullopt where loops,
  // gotos or blocks make the order of the text not the order of the run.
  std::optional<long long> value_before_setjmp;
  // An object of static storage whose address is taken, or that is passed
  // where it may be changed: the language guarantees it still, but where
  // the address goes the reader cannot tell, so no known fault's scope
  // (address not taken) covers it.
  bool address_taken = false;
  // Its address, taken by main, is held only in a plain automatic pointer
  // of main's that main alone dereferences: not taken, for the scope of
  // the fault that treats a static only main uses as a local of main.
  bool address_in_own_pointer = false;
  // The object the report after the jump prints in this column (the
  // column's name, or the array or struct the printed element belongs to).
  std::string object;
  // The function that calls the setjmp the jump goes to, whose plain
  // automatics the rule speaks of.
  std::string setjmp_caller;
};

// guaranteed: static or thread storage, or volatile; unless_changed: a plain
// automatic of main, indeterminate after the jump when it was changed
// between setjmp and longjmp, which the runs tell (its value then differs
// from the reference's).
enum class Guarantee { guaranteed, unless_changed, unknown };

Guarantee guarantee_of(const Variable& variable);

using SourceFacts = std::array<Variable, variable_names.size()>;

// Whether a plain automatic was changed between the setjmp call and the
// longjmp call, as the traced reference run went: anything wrote it in
// between, or its bytes at the jump differ from those at setjmp. written:
// it was then written again after the jump, before the report, with a
// value that reads nothing indeterminate (a literal, or through a pointer,
// a reference or memcpy); written_unjudged: the setjmp caller wrote it
// after the jump from other values, which may be indeterminate. A write
// from its own value alone (++autoval) leaves it as it was.
enum class Change { not_told, changed, unchanged, written, written_unjudged };
using Changes = std::array<Change, variable_names.size()>;

// One of the setjmp caller's writes to a column's object by its name, as
// its text tells what it stores: fresh, a value that reads nothing
// indeterminate (an integer literal); its_own, from the object's own value
// and literals alone (++autoval), which leaves it as it was; unjudged, from
// other values, which may be indeterminate.
enum class TextWriteKind { fresh, its_own, unjudged };
struct TextWrite {
  int line = 0;  // in the source, as its line markers number it
  TextWriteKind kind = TextWriteKind::unjudged;
};

// What a source gives the builder: each column's facts, and the source the
// reference run is built from (the same text with the report's five reads
// made volatile accesses), or why there is none.
struct SourceReading {
  SourceFacts facts;
  std::string reference_source;
  std::string no_reference;  // empty when reference_source is made
  // For each plain automatic of the setjmp caller, the caller's writes to
  // it by name, which tell a traced write after the jump what it stored.
  std::array<std::vector<TextWrite>, variable_names.size()> caller_writes;
  // The learner's own lines as preprocessed, without the system's: the
  // program the reference run is of, whichever headers a compiler ships.
  std::string own_text;
};

// The function that calls the setjmp the jump goes to: the one whose
// buffer a longjmp call names, or the only setjmp call there is; the rule
// of the language speaks of that function's automatics. Its name, or why
// the text does not tell (unknown, with the name empty).
struct SetjmpCaller {
  std::string name;
  std::string unknown;
};

SetjmpCaller setjmp_caller(std::string_view preprocessed);

// The reading as the text tells the setjmp caller, or with the one given
// (its name empty: as the text tells).
SourceReading read_snapback(std::string_view preprocessed);
SourceReading read_snapback(std::string_view preprocessed, const SetjmpCaller& caller);

// The five variables as declared in a preprocessed translation unit (the
// compiler's -E output, with its line markers: only the lines of the source
// and of the learner's own headers are read, not the system headers').
SourceFacts read_snapback_source(std::string_view preprocessed);

}  // namespace builds
