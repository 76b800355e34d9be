// SPDX-License-Identifier: BSD-2-Clause
// process-demos quiz: an exercise per lesson, made from a seed, and its
// answer from a real run on this machine.
#pragma once

#include <span>
#include <string>

// The words after "quiz" on the command line; returns the exit status.
int quiz_command(std::span<const std::string> args);
