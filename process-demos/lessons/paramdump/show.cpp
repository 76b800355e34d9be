// SPDX-License-Identifier: BSD-2-Clause
// paramdump's show: arguments the shell would mangle, received whole, then
// a start with no arguments at all.
#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kit/emulator.h"
#include "kit/escape.h"
#include "kit/paths.h"
#include "lessons/paramdump/paramdump.h"

namespace lessons::paramdump {

Outcome show() {
  const std::filesystem::path paramdump = program("paramdump");
  const std::vector<std::string> argv{"paramdump", "two words",   "",
                                      "100%s",     "tab\tinside", "new\nline"};
  // Single quotes keep every byte here as it is, the tab and the newline too.
  std::string typed = argv[0];
  for (std::size_t i = 1; i < argv.size(); ++i) typed += fmt::format(" '{}'", argv[i]);
  shown(typed);
  fmt::print("{}", output_of(paramdump, argv));
  say("");
  say("The entry with a newline takes two lines of output. A program can also be started with no "
      "entries at all, which no shell does; process-demos exec does it:");
  shown("process-demos exec paramdump");
  if (kit::runs_through_emulator(paramdump)) {
    say("");
    say("Skipped: paramdump runs here through the emulator that PROCESS_DEMOS_EMULATOR names, "
        "which always gives it an argv[0]. Run this on a machine of paramdump's own kind.");
    return Outcome::skipped;
  }
  const std::string out =
      output_of(kit::self_path(), {"process-demos", "exec", paramdump.string()});
  fmt::print("{}", out);
  say("");
  if (out.empty()) {
    say("Nothing: this kernel handed paramdump no entries at all.");
  } else {
    if (out == "argv[0]: \n")
      say("This kernel handed paramdump one empty entry in place of none (Linux does from 5.18 "
          "on).");
    else
      throw StepFailed(
          fmt::format("paramdump started with no entries printed {}", kit::escaped(out)));
  }
  return Outcome::passed;
}

}  // namespace lessons::paramdump
