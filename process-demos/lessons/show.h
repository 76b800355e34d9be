// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <span>
#include <string>

// process-demos show [LESSON]...: each lesson named (every lesson of the
// registry by default), from real runs, with the command that
// gives each output as a reader would type it. Exits 1 if a step failed or
// an experiment did not take effect.
int show_command(std::span<const std::string> args);
