// SPDX-License-Identifier: BSD-2-Clause
// What a compiled snapback build states of its own objects: read from the
// debug information, the symbols and the relocations of an unoptimised
// build made with -g -ffunction-sections -fdata-sections (which leave its
// code as it is), so that no fact of a type, a storage or a use is guessed
// from the text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builds/source_reader.h"

namespace builds {

// Where an object lives: in its function's frame, at a static address, in
// thread-local storage, or nowhere (a constant the compiler folded away,
// which the debug information gives as a value alone).
enum class Placement { frame, static_address, thread_local_storage, none };

// part: a class object with a volatile member, which is not itself
// volatile.
enum class Volatility { plain, whole, part };

struct ProgramObject {
  std::string name;
  // The function whose local it is; empty for an object of namespace
  // scope or a static data member.
  std::string function;
  // Its type through every typedef and alias and without its qualifiers
  // (int for std::int32_t).
  std::string type;
  Volatility volatility = Volatility::plain;
  bool is_const = false;  // also what constexpr declares
  Placement placement = Placement::none;
  // Where a local in its function's frame lives: its offset from the
  // frame base (DW_OP_fbreg); none for one kept in a register.
  std::optional<std::int64_t> frame_offset;
  std::uint64_t size = 0;
  // From its symbol's binding; none for a local.
  Linkage linkage = Linkage::none;
  // The functions whose code refers to it, for one at a static address or
  // in thread-local storage.
  std::vector<std::string> users;
};

struct ProgramFacts {
  std::vector<ProgramObject> objects;
  // The functions whose code calls setjmp in any of its spellings.
  std::vector<std::string> setjmp_callers;
  // Why the facts could not be read; empty when they were.
  std::string problem;
};

// A build's two files: its relocatable object, whose relocations tell who
// uses each static, and the program linked from it, whose debug
// information is resolved.
struct ProgramFiles {
  std::filesystem::path object;
  std::filesystem::path executable;
};

ProgramFacts read_program_facts(const ProgramFiles& files);

// The object of that name as a column names it: a local of the function
// that calls setjmp (main where that is not one function), else one of
// namespace scope or a static member; nullptr when there is none.
const ProgramObject* object_named(const ProgramFacts& facts, std::string_view name);

// The column's facts as the program states them: storage, linkage,
// volatility and users, over what the text told.
void apply_program_facts(const ProgramFacts& facts, Variable& variable);

}  // namespace builds
