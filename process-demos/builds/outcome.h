// SPDX-License-Identifier: BSD-2-Clause
// How a build ended, and how each of its values is marked: the words the
// builder writes for them, in --tsv rows and in the table, from one table.
#pragma once

#include <string_view>

#include "builds/verdict.h"

namespace builds {

// How far a build got, from best to worst.
enum class Outcome {
  ran,                // it printed its report
  unexpected_output,  // it ran to its end, but printed no report
  run_failed,         // it was built, and its run failed or ran over its bounds
  build_failed,       // the compiler did not build it
  level_rejected,     // the compiler does not take the level as it is
  not_a_compiler,     // the program found is no working g++ or clang++
  not_found,          // no executable file by that name or path
};

// As --tsv writes it: ran, unexpected-output, run-failed, build-failed,
// level-rejected, not-a-compiler, not-found.
std::string_view outcome_name(Outcome outcome);
// As the table shows it: ran, unexpected output, run failed ...
std::string_view outcome_shown(Outcome outcome);

// A value's mark: "", "*", "!" or "?".
std::string_view mark_text(Mark mark);

// What a mark says of a value, in the table's legend and in the quiz's
// answers alike; empty for none.
std::string_view mark_meaning(Mark mark);

// Every mark that a value can carry, in the legend's order.
inline constexpr Mark value_marks[] = {Mark::indeterminate, Mark::broken, Mark::unknown};

}  // namespace builds
