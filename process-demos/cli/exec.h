// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <span>
#include <string>

// process-demos exec PROGRAM [ARG0 [ARG...]]: replaces itself with PROGRAM,
// found as a shell finds it, started with exactly the vector ARG0 ARG...,
// which is empty when no ARG0 is given. Returns only on failure.
int exec_command(std::span<const std::string> args);
