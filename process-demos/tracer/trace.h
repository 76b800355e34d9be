// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <span>
#include <string>

// process-demos trace [FILE]: linewalk's own functions run on FILE
// (standard input by default, or -), each token code fetched shown.
int trace_command(std::span<const std::string> args);
