// SPDX-License-Identifier: BSD-2-Clause
// Reads a snapback source as the compiler read it (its preprocessed text)
// and tells, for each of the five reported variables, what kind of object
// it is and what the language guarantees for it after the jump.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace builds {

// The variables in the order the report prints them.
constexpr std::array<std::string_view, 5> variable_names{"globval", "autoval", "regival", "volaval",
                                                         "statval"};

enum class Storage { file_scope, static_local, automatic };
enum class Linkage { internal, external, none };
// Which functions name the variable: main alone, or main and others.
enum class Users { main_only, main_and_others };

struct Variable {
  // Why the reader cannot tell what the variable is; empty when it can.
  std::string unknown;
  Storage storage = Storage::automatic;
  Linkage linkage = Linkage::none;
  bool is_volatile = false;
  Users users = Users::main_only;
  // main changes it at or after its setjmp call (conservatively: any
  // change that comes later in main's text).
  bool changed_after_setjmp = false;
  // The value main last gave it before setjmp, when that is a plain
  // integer an int holds, as the report prints ints (a static with no such
  // assignment holds its initial value).
  std::optional<long long> value_before_setjmp;
  // A static whose address is taken: the language guarantees it still, but
  // where the address goes the reader cannot tell, so no known fault's
  // scope (address not taken) covers it.
  bool address_taken = false;
};

enum class Guarantee { guaranteed, indeterminate, unknown };

// Static storage and volatile automatics keep their value across the jump;
// a plain automatic does only if main leaves it alone after setjmp.
Guarantee guarantee_of(const Variable& variable);

using SourceFacts = std::array<Variable, variable_names.size()>;

// The five variables as declared in a preprocessed translation unit (the
// compiler's -E output, with its line markers: only the lines of the source
// and of the learner's own headers are read, not the system headers').
SourceFacts read_snapback_source(std::string_view preprocessed);

}  // namespace builds
