// SPDX-License-Identifier: BSD-2-Clause
// The builder's work spread over the cores this process may use: asking
// each compiler what it is, and each build with its run.
#pragma once

#include <cstddef>
#include <functional>

namespace builds {

// Runs work(i) for every i below count, on as many threads as this process
// may use cores, so that no more builds run at once than there are cores;
// with fewer, and says so, when no more threads can start. What a work
// throws is thrown here once the work already begun is done, and no work
// starts after it.
void in_parallel(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace builds
