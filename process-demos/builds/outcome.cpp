// SPDX-License-Identifier: BSD-2-Clause
#include "builds/outcome.h"

#include <array>

namespace builds {
namespace {

// Turns an outcome or a mark into the words shown for it. Outcomes are looked up in one constexpr
// table by their enum value, so both spellings of an outcome sit in the same row; a mark's sign
// and its explanation each come from a switch. The views returned point at string literals, so
// they stay valid for the whole run.
struct OutcomeWords {
  Outcome outcome;
  std::string_view name;   // in a --tsv row
  std::string_view shown;  // in the table
};

// In the enum's order, so an outcome is its own index.
constexpr std::array<OutcomeWords, 7> outcome_words{{
    {Outcome::ran, "ran", "ran"},
    {Outcome::unexpected_output, "unexpected-output", "unexpected output"},
    {Outcome::run_failed, "run-failed", "run failed"},
    {Outcome::build_failed, "build-failed", "build failed"},
    {Outcome::level_rejected, "level-rejected", "level rejected"},
    {Outcome::not_a_compiler, "not-a-compiler", "not a compiler"},
    {Outcome::not_found, "not-found", "not found"},
}};

// Compares each row's enum value with its position: build_failed has the value 3, so it must stand
// in row 3. A row moved or left blank stops the build instead of giving an outcome another's
// words.
constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < outcome_words.size(); ++i)
    if (static_cast<std::size_t>(outcome_words[i].outcome) != i) return false;
  return true;
}
static_assert(in_enum_order(), "outcome_words lists the outcomes in the enum's order");

// The cast value is the row index; at() throws std::out_of_range for one past the last row, as an
// enumerator appended without a row would be.
const OutcomeWords& words_of(Outcome outcome) {
  return outcome_words.at(static_cast<std::size_t>(outcome));
}

}  // namespace

std::string_view outcome_name(Outcome outcome) { return words_of(outcome).name; }

std::string_view outcome_shown(Outcome outcome) { return words_of(outcome).shown; }

std::string_view mark_text(Mark mark) {
  switch (mark) {
    case Mark::none:
      return "";
    case Mark::indeterminate:
      return "*";
    case Mark::broken:
      return "!";
    case Mark::unknown:
      return "?";
  }
  // Reached only by a value that no case above lists.
  return "";
}

std::string_view mark_meaning(Mark mark) {
  switch (mark) {
    case Mark::none:
      return "";
    case Mark::indeterminate:
      // The reference's own value is indeterminate too, and shown so: the
      // mark says which run it differs from.
      return "the value is indeterminate (a plain automatic changed between setjmp and "
             "longjmp), so this build may print anything; here it printed other than the "
             "reference run, which the same family's compiler built unoptimised, with the "
             "report's reads volatile";
    case Mark::broken:
      return "the language guarantees the value, yet this build printed another: a toolchain "
             "fault";
    case Mark::unknown:
      return "whether the language guarantees the value is unknown, so it is not judged";
  }
  return "";
}

}  // namespace builds
