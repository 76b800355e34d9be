// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/process.h"

// process-demos fail LIST -- COMMAND [ARG...]: runs COMMAND with the
// exit-handler registrations that LIST names (ordinals from 1,
// comma-separated) failing, through the kit's shim, and checks that the shim
// took effect. Exits with COMMAND's status.
int fail_command(std::span<const std::string> args);

// What the shim saw in a run: whether it loaded into any process of it, how
// many registrations it counted (the highest ordinal), and which failed.
struct RegistrationReport {
  bool shim_loaded = false;
  int registrations = 0;
  std::vector<int> failed;
};

struct FailingRun {
  kit::RunResult run;
  RegistrationReport report;
};

// Why list is not a list of ordinals, naming the bad item; nullopt when it
// is one.
std::optional<std::string> registration_list_problem(std::string_view list);

// The ordinals of a well-formed list, in its order.
std::vector<int> registration_list_ordinals(std::string_view list);

// Runs command (argv[0] a path, or a name on PATH) with the registrations
// of a well-formed list failing. Throws kit::Error when the shim is not
// among the kit's files or cannot be passed on.
FailingRun run_with_failing_registrations(std::string_view list,
                                          std::span<const std::string> command,
                                          kit::RunOptions options);

// What went wrong with the experiment itself (the shim never loaded, a
// listed registration was never made), one sentence each; empty when it
// took effect.
std::vector<std::string> experiment_problems(std::string_view list,
                                             const RegistrationReport& report,
                                             std::string_view command_name);
