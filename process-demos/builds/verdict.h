// SPDX-License-Identifier: BSD-2-Clause
// The builder's judgement of one run of a snapback build: which values of
// the report after the jump differ from the ones the language gives them
// (a reference run's), whether the language allowed that, and whether a
// known toolchain fault explains it.
// Pure functions of their arguments, so the tests call them without a
// compiler.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builds/source_reader.h"

namespace builds {

// One known toolchain fault, by the kind of variable it reaches (its
// scope), so that any source with such a variable is judged by it.
struct KnownFault {
  int number = 0;      // [1], [2] ... in the table's footnotes
  std::string family;  // g++ or clang++: another family is never excused
  // The levels it shows at; empty: every level but -O0.
  std::vector<std::string> levels;
  // static (namespace scope or a static local) or thread (thread_local).
  std::vector<Storage> storages;
  std::vector<Linkage> linkages;  // of those objects, never volatile
  Users users = Users::main_only;
  // Whether it shows in every build in its scope (then a confirmed version
  // in which it does not is reported), or only in some.
  bool always = true;
  std::vector<std::string> confirmed;  // versions seen to show it here
  std::string cause;

  // "clang++ at every level but -O0: a plain static that only main names, of
  // internal or no linkage".
  std::string scope() const;
};

// The list as the known-faults file writes it: one fault a line, fields
// split by tabs, # comments. Throws std::runtime_error naming the line.
std::vector<KnownFault> parse_known_faults(std::string_view text);

struct BuildId {
  std::string family;
  std::string version;
  std::string level;
};

using Values = std::array<std::string, variable_names.size()>;

// The two reports of a run: before the jump (line 2) and after (line 4),
// and the labels both print, each the head of its column.
struct Report {
  Values before;
  Values after;
  Values labels;
};

// The values the language gives the report after the jump: line 4 of the
// reference run (the source built again unoptimised, each of the report's
// reads a volatile access, so no register keeps an older value). nullopt,
// with the reason in why, when it could not be built or run.
struct Reference {
  std::optional<Values> values;
  std::string why;
  // Whether each plain automatic was changed between setjmp and longjmp
  // as the reference run went, and why where it cannot tell.
  Changes changes{};
  std::string changes_why = "the reference run was not watched";
  // Each column's facts as the reference build states them in its debug
  // information, symbols and relocations, over what the text told.
  std::optional<SourceFacts> facts = std::nullopt;
};

// The report lines among whatever else the program printed. nullopt, with
// the reason in why, when there are not exactly two.
std::optional<Report> find_report(std::string_view output, std::string& why);

enum class Mark {
  none,           // the value the language gives it
  indeterminate,  // * differs: a plain automatic changed (or maybe changed, where the
                  //   reference run cannot tell) between setjmp and longjmp
  broken,         // ! differs although the language guarantees it
  unknown,        // ? the builder cannot tell what the language says
};

// From best to worst; a row takes the worst of its variables'.
enum class Verdict { holds, known, known_new, unknown, vanished, fault };

std::string_view verdict_name(Verdict verdict);  // holds, known, known-new, ...

struct Judgement {
  std::array<Mark, variable_names.size()> marks{};
  Verdict verdict = Verdict::holds;
  std::string note;        // what the row says after its values
  std::vector<int> cited;  // the known faults it names
};

Judgement judge(const SourceFacts& facts, const Report& report, const Reference& reference,
                const BuildId& build, const std::vector<KnownFault>& faults);

}  // namespace builds
