// SPDX-License-Identifier: BSD-2-Clause
#include "lessons/show.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "shim/fail.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A build of every compiler at every level takes a while on a busy machine.
constexpr auto builds_time_limit = 30min;

// How a lesson went; a failed one has said why on stderr.
enum class Outcome { passed, skipped, failed };

// Raised by a step that failed; the lesson stops there.
struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Lesson {
  std::string_view name;
  Outcome (*show)();
};

void header(std::string_view text) {
  if (kit::colour_on(STDOUT_FILENO))
    fmt::print("\n\033[1m== {}\033[0m\n", text);
  else
    fmt::print("\n== {}\n", text);
}

// A command as a reader types it.
void shown(std::string_view command) { fmt::print("$ {}\n", command); }

void say(std::string_view text) { fmt::print("{}\n", text); }

fs::path program(std::string_view name) {
  auto found = kit::find_program(name);
  if (!found) throw StepFailed(fmt::format("{} is neither beside process-demos nor on PATH", name));
  return *found;
}

// The commands shown name the programs as a shell finds them on PATH. When
// those are not the ones shown here (process-demos run by its path from a
// build, say), one line says how to type them as shown.
void say_how_to_type_the_commands() {
  const fs::path self = kit::self_path();
  bool as_on_path = true;
  for (std::string_view name :
       {"process-demos", "snapback", "lastwords", "linewalk", "paramdump"}) {
    const auto run_here = name == "process-demos" ? std::optional(self) : kit::find_program(name);
    const auto typed = kit::find_on_path(name);
    std::error_code error;
    if (!run_here || !typed || !fs::equivalent(*run_here, *typed, error)) as_on_path = false;
  }
  if (as_on_path) return;
  say("The commands below, typed as shown, run the programs on PATH, which are not the ones");
  say("run here; to run these, first type:");
  say(fmt::format("  PATH={}:$PATH", kit::shell_quoted(self.parent_path().string())));
}

// Runs argv (argv[0] the name shown, run from path) and gives its output,
// or fails the step unless it exited 0 with nothing on stderr.
std::string output_of(const fs::path& path, std::vector<std::string> argv,
                      kit::RunOptions options = {}) {
  options.executable = path;
  kit::flush_standard_output();
  const kit::RunResult result = kit::run(argv, options);
  if (!result.succeeded() || !result.err.empty()) {
    std::string_view said = std::string_view(result.err).substr(0, 400);
    if (said.ends_with('\n')) said.remove_suffix(1);
    throw StepFailed(fmt::format("{} {}{}{}", argv.empty() ? path.filename().string() : argv[0],
                                 result.describe(), said.empty() ? "" : ": ", kit::escaped(said)));
  }
  return result.out;
}

// How many times line stands alone in text.
long count_lines(std::string_view text, std::string_view line) {
  long count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == line) ++count;
    start = end + 1;
  }
  return count;
}

Outcome snapback_lesson() {
  header(
      "snapback: after the jump, globval, volaval and statval are guaranteed; autoval and regival "
      "are not");
  shown("snapback");
  fmt::print("{}", output_of(program("snapback"), {"snapback"}));
  say("");
  say("Built without optimisation, as here, main reads every variable back from memory after the "
      "jump,");
  say("so line 4 repeats line 2. Optimised, the compilers take it that nothing changed since "
      "setjmp was");
  say("called and write the values from before it (2 and 3) straight into printf's arguments. The "
      "same");
  const fs::path self = kit::self_path();
  kit::flush_standard_output();
  kit::RunOptions listing_options;
  listing_options.executable = self;
  const kit::RunResult listing =
      kit::run(std::vector<std::string>{"process-demos", "builds", "--list"}, listing_options);
  if (listing.start_errno != 0 || listing.out_truncated || listing.timed_out || !listing.exited)
    throw StepFailed(fmt::format("process-demos builds --list {}", listing.describe()));
  if (listing.out.empty()) {
    say("source, built by every compiler on this machine at each level and run, would show it,");
    say("but this machine has no C++ compiler (g++ or clang++) on PATH.");
    say("Skipped: install one, e.g. with `sudo apt install g++`, then run `process-demos builds`.");
    return Outcome::skipped;
  }
  say("source, built by every compiler on this machine at each level and run:");
  shown("process-demos builds");
  kit::RunOptions building;
  building.time_limit = builds_time_limit;
  building.output_limit = std::size_t{4} << 20;
  fmt::print("{}", output_of(self, {"process-demos", "builds"}, building));
  say("");
  say("To try a variant of your own: `cd \"$(process-demos builds --copy)\"` goes to a new "
      "private");
  say("folder holding a copy of the source; edit snapback.cpp there, then run");
  say("`process-demos builds snapback.cpp`. `process-demos quiz snapback` gives an exercise.");
  return Outcome::passed;
}

Outcome lastwords_lesson() {
  header("lastwords: main finishes first, then the handlers run at exit, last registered first");
  const fs::path lastwords = program("lastwords");
  shown("lastwords");
  const std::string full = output_of(lastwords, {"lastwords"});
  fmt::print("{}", full);
  say("");
  say("A registration that fails prints a message with no newline, so it runs on into the next "
      "text,");
  say("and its handler line is missing at exit. process-demos fail runs a command with the "
      "registrations");
  say("it lists failing (1 is my_exit2's, 2 and 3 are my_exit1's):");
  for (std::string_view list : {"1", "3", "1,2,3"}) {
    kit::RunOptions options;
    options.executable = lastwords;
    const std::vector<std::string> command{"lastwords"};
    const FailingRun result = run_with_failing_registrations(list, command, options);
    if (!result.run.succeeded() || !result.run.err.empty())
      throw StepFailed(fmt::format("lastwords under the shim {}", result.run.describe()));
    const auto problems = experiment_problems(list, "lastwords", result.report);
    if (!problems.empty()) throw StepFailed(problems.front());
    if (result.report.failed != registration_list_ordinals(list))
      throw StepFailed(fmt::format("the shim failed other registrations than {}", list));
    say("");
    shown(fmt::format("process-demos fail {} -- lastwords", list));
    fmt::print("{}", result.run.out);
    std::vector<std::string> missing;
    for (std::string_view line : {"first exit handler", "second exit handler"})
      for (long gone = count_lines(full, line) - count_lines(result.run.out, line); gone > 0;
           --gone)
        missing.push_back(fmt::format("\"{}\"", line));
    // A note of the kit's, not the command's output: set apart by a blank
    // line so that the block under `$` is exactly what the command prints.
    say("");
    fmt::print("Missing at exit: {}.\n",
               missing.empty() ? "nothing" : fmt::format("{}", fmt::join(missing, ", ")));
  }
  return Outcome::passed;
}

constexpr std::string_view linewalk_script =
    "add 1 2\n"
    "total = \"sum\" + 3   # a comment\n"
    "add\n";

Outcome linewalk_lesson() {
  header(
      "linewalk: reads this script and writes nothing; its exit status and the codes inside are "
      "what it shows");
  const fs::path linewalk = program("linewalk");
  // The script as a command that writes it: printf reads each \n as a
  // newline and nothing else in it as special.
  std::string as_printf;
  for (char byte : linewalk_script)
    as_printf += byte == '\n' ? std::string("\\n") : std::string(1, byte);
  shown(fmt::format("printf '{}' > script", as_printf));
  shown("linewalk < script; echo \"exit status: $?\"");
  kit::RunOptions options;
  options.input = std::string(linewalk_script);
  options.executable = linewalk;
  kit::flush_standard_output();
  const kit::RunResult result = kit::run(std::vector<std::string>{"linewalk"}, options);
  if (!result.exited || !result.out.empty() || !result.err.empty())
    throw StepFailed(fmt::format("linewalk {}", result.describe()));
  fmt::print("exit status: {}\n", result.status);
  if (result.status != 0) throw StepFailed(fmt::format("linewalk {}", result.describe()));
  say("");
  say("Inside, linewalk's own do_line fetched these token codes; process-demos trace stands "
      "between its");
  say("functions and shows each code, the bytes that get_token moved over, and its kind:");
  shown("process-demos trace script");
  const auto tracer = kit::libexec_file("linewalk-trace");
  if (!tracer) throw StepFailed("linewalk-trace is not among the kit's files");
  kit::RunOptions tracing;
  tracing.input = std::string(linewalk_script);
  fmt::print("{}", output_of(*tracer, {"linewalk-trace"}, tracing));
  return Outcome::passed;
}

Outcome paramdump_lesson() {
  header("paramdump: each argument as the program receives it, quotes gone, nothing split");
  const fs::path paramdump = program("paramdump");
  const std::vector<std::string> argv{"paramdump", "two words",   "",
                                      "100%s",     "tab\tinside", "new\nline"};
  // Single quotes keep every byte here as it is, the tab and the newline too.
  std::string typed = argv[0];
  for (std::size_t i = 1; i < argv.size(); ++i) typed += fmt::format(" '{}'", argv[i]);
  shown(typed);
  fmt::print("{}", output_of(paramdump, argv));
  say("");
  say("The entry with a newline takes two lines of output. A program can also be started with no");
  say("entries at all, which no shell does; process-demos exec does it:");
  shown("process-demos exec paramdump");
  if (kit::runs_through_emulator(paramdump)) {
    say("");
    say("Skipped: paramdump runs here through the emulator that PROCESS_DEMOS_EMULATOR names,");
    say("which always gives it an argv[0]. Run this on a machine of paramdump's own kind.");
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

constexpr std::string_view usage_text =
    "usage: process-demos show [snapback|lastwords|linewalk|paramdump]...\n";

constexpr std::array<Lesson, 4> lessons{{{"snapback", snapback_lesson},
                                         {"lastwords", lastwords_lesson},
                                         {"linewalk", linewalk_lesson},
                                         {"paramdump", paramdump_lesson}}};

}  // namespace

int show_command(std::span<const std::string> args) {
  if (kit::asks_for_help(args)) {
    std::fputs(usage_text.data(), stdout);
    return 0;
  }
  std::vector<const Lesson*> chosen;
  for (const std::string& name : args) {
    const auto found = std::find_if(lessons.begin(), lessons.end(),
                                    [&](const Lesson& lesson) { return lesson.name == name; });
    if (found == lessons.end()) {
      fmt::print(stderr, "process-demos show: no lesson named {}\n{}", kit::escaped(name),
                 usage_text);
      return kit::usage_status;
    }
    chosen.push_back(&*found);
  }
  if (chosen.empty())
    for (const Lesson& lesson : lessons) chosen.push_back(&lesson);
  say_how_to_type_the_commands();

  std::vector<std::string> skipped;
  std::vector<std::string> failed;
  for (const Lesson* lesson : chosen) {
    Outcome outcome = Outcome::failed;
    try {
      outcome = lesson->show();
    } catch (const std::exception& error) {
      kit::flush_standard_output();
      fmt::print(stderr, "process-demos show: {}: {}\n", lesson->name, error.what());
    }
    if (outcome == Outcome::skipped) skipped.emplace_back(lesson->name);
    if (outcome == Outcome::failed) failed.emplace_back(lesson->name);
  }
  if (!skipped.empty()) fmt::print("\nskipped in part: {}\n", fmt::join(skipped, ", "));
  kit::flush_standard_output();
  if (!failed.empty()) {
    fmt::print(stderr, "process-demos show: failed: {}\n", fmt::join(failed, ", "));
    return 1;
  }
  return 0;
}
