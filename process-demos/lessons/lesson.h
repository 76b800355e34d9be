// SPDX-License-Identifier: BSD-2-Clause
// What every lesson's show and answer are made of: the steps a show prints
// and fails by, and the real run an answer comes from.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/error.h"
#include "kit/process.h"

namespace lessons {

// How a lesson's show went; a failed one has said why on stderr.
enum class Outcome { passed, skipped, failed };

// Raised by a step of a show that failed; the lesson stops there.
struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A lesson's heading, bold on a terminal that takes colour, filled to the
// output's width.
void header(std::string_view text);
// A command as a reader types it.
void shown(std::string_view command);
// A paragraph of the show's own text, filled to the output's width; a
// command in it, between backticks, stays on one line.
void say(std::string_view text);
// One of the programs a show runs, or the step fails.
std::filesystem::path program(std::string_view name);
// Why a step's run of what failed: how it ended and the start of what it
// wrote to standard error, escaped; when it exited 0, that it wrote there.
StepFailed failed_run(std::string_view what, const kit::RunResult& result);
// Runs argv (argv[0] the name shown, run from path) and gives its output,
// or fails the step unless it exited 0 with nothing on stderr.
std::string output_of(const std::filesystem::path& path, std::vector<std::string> argv,
                      kit::RunOptions options = {});

// The outcome of the real run an answer comes from.
struct Answer {
  std::string text;
  bool ran = false;
};

// The bounds of every run an answer makes.
kit::RunOptions answer_options();
// A program of the kit, found as the kit finds it; without it no answer
// can be had, and kit::Error says so.
std::string installed_program(std::string_view name);
// The answer a run gives: the command as shown and its output, or why
// there is none.
Answer from_run(std::string_view shown_command, const kit::RunResult& run);

}  // namespace lessons
