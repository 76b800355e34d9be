// SPDX-License-Identifier: BSD-2-Clause
// snapback's show: the program as built here, then the table of every
// compiler on this machine at every level.
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "builds/compilers.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "kit/terminal.h"
#include "kit/wrap.h"
#include "lessons/snapback/snapback.h"

namespace lessons::snapback {
namespace {

using namespace std::chrono_literals;

// A build of every compiler at every level takes a while on a busy machine.
constexpr auto builds_time_limit = 30min;
// The most output the show takes from the builds of every compiler.
constexpr std::size_t builds_output_limit = std::size_t{4} << 20;

}  // namespace

Outcome show() {
  shown("snapback");
  fmt::print("{}", output_of(program("snapback"), {"snapback"}));
  say("");
  const std::string_view why_line_4_repeats(
      "Built without optimisation, as here, main reads every variable back from memory after the "
      "jump, so line 4 repeats line 2. That autoval and regival show 96 and 97 is what this "
      "build does, not what the language promises: it leaves them indeterminate at every level. "
      "Optimised, the compilers take it that nothing changed since setjmp was called and write "
      "the values from before it (2 and 3) straight into printf's arguments. ");
  const std::filesystem::path self = kit::self_path();
  kit::flush_standard_output();
  kit::RunOptions listing_options;
  listing_options.executable = self;
  // The listing bounds each compiler's answer itself, one at a time at
  // worst: a bound of the same length here would end it first, and hide
  // which compiler did not answer.
  listing_options.time_limit = builds_time_limit;
  // Its messages are quoted in one of the show's own, filled where shown.
  listing_options.environment_additions = {std::string(kit::unfilled_setting)};
  const kit::RunResult listing =
      kit::run(std::vector<std::string>{"process-demos", "builds", "--list"}, listing_options);
  // No compiler listed because one could not be asked (a process limit,
  // say) is no machine without one.
  const bool left_out = listing.err.find(builds::left_out_mark) != std::string::npos;
  if (listing.start_errno != 0 || listing.out_truncated || listing.timed_out || !listing.exited ||
      (listing.out.empty() && left_out))
    throw failed_run("process-demos builds --list", listing);
  if (listing.out.empty()) {
    say(
        fmt::format("{}The same source, built by every compiler on this machine at each level "
                    "and run, would show it, but this machine has no C++ compiler (g++ or "
                    "clang++) on PATH.",
                    why_line_4_repeats));
    say("Skipped: install one, e.g. with `sudo apt install g++`, then run `process-demos builds`.");
    return Outcome::skipped;
  }
  say(fmt::format(
      "{}The same source, built by every compiler on this machine at each level and run:",
      why_line_4_repeats));
  shown("process-demos builds");
  kit::RunOptions building;
  building.time_limit = builds_time_limit;
  building.output_limit = builds_output_limit;
  fmt::print("{}", output_of(self, {"process-demos", "builds"}, building));
  say("");
  say("To try a variant of your own: `cd \"$(process-demos builds --copy)\"` goes to a new "
      "private folder holding a copy of the source; edit snapback.cpp there, then run "
      "`process-demos builds snapback.cpp`. `process-demos quiz snapback` gives an exercise.");
  return Outcome::passed;
}

}  // namespace lessons::snapback
