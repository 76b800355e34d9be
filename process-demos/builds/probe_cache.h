// SPDX-License-Identifier: BSD-2-Clause
// A compiler's answers to the questions about itself alone (what it
// predefines), kept in the user's cache, so that a run asks each compiler
// once, not at every run.
#pragma once

#include <string>
#include <vector>

#include "kit/process.h"

namespace builds {

// What the compiler (argv[0]) answered to argv: the answer kept for it, or
// else the run's, which is kept when it succeeded, wrote within its limit
// and left nothing running. An answer is kept for the compiler as named
// and for the file that runs by that name (its device, inode, size and
// times, which an upgrade or an edit changes); a kept one has no error
// output.
kit::RunResult cached_probe(const std::vector<std::string>& argv, const kit::RunOptions& options);

}  // namespace builds
