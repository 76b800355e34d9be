// SPDX-License-Identifier: BSD-2-Clause
// The time bounds the kit enforces, each of which its environment mark
// (NAME=MILLISECONDS) may make shorter, never longer: how a test proves a
// bound with small values and wide margins instead of waiting out the
// real one, whatever the machine's speed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kit {

struct TimeBound {
  std::string_view mark;
  std::chrono::milliseconds standard;
  std::chrono::milliseconds shortest{1};
};

// How long a compiler may take to say what it is.
inline constexpr TimeBound probe_bound{"PROCESS_DEMOS_PROBE_MS", std::chrono::seconds{10}};
// How long a build of the builder may run.
inline constexpr TimeBound run_bound{"PROCESS_DEMOS_RUN_MS", std::chrono::seconds{5}};
// How long a child asked to end may take to clean up before it is killed
// (shortened again for each level of kit commands: kit/interrupts.h).
inline constexpr TimeBound grace_bound{"PROCESS_DEMOS_GRACE_MS", std::chrono::seconds{2},
                                       std::chrono::milliseconds{200}};
// How long a killed group may take to die before the command goes on.
inline constexpr TimeBound group_end_bound{"PROCESS_DEMOS_GROUP_END_MS", std::chrono::seconds{1}};
// How often a child's folder is looked at, when it has a folder limit.
inline constexpr TimeBound folder_look_bound{"PROCESS_DEMOS_FOLDER_LOOK_MS",
                                             std::chrono::milliseconds{20}};
// How long a run whose child has exited still reads what the child wrote.
inline constexpr TimeBound drain_bound{"PROCESS_DEMOS_DRAIN_MS", std::chrono::milliseconds{200}};
// How often an interrupt's cleanup looks whether the groups it asked to
// end are gone.
inline constexpr TimeBound poll_bound{"PROCESS_DEMOS_POLL_MS", std::chrono::milliseconds{10}};

// The bound: its mark's whole milliseconds within [shortest, standard], or
// the standard where the mark is unset or not such a number.
std::chrono::milliseconds bound_of(const TimeBound& bound);

// A bound as a message says it: "10 s", or "250 ms" when not whole seconds.
std::string duration_text(std::chrono::milliseconds duration);

}  // namespace kit
