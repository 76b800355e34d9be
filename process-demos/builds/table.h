// SPDX-License-Identifier: BSD-2-Clause
// The builds as a person reads them: line 4's values with their marks, one
// line per kind of outcome with the builds that gave it (or, with --all,
// one line per build), then what the marks mean and the known faults cited.
#pragma once

#include <string>
#include <vector>

#include "builds/compilers.h"
#include "builds/runner.h"
#include "builds/verdict.h"

namespace builds {

struct TableInput {
  std::string source_shown;  // how the title names the source, readable as it is
  const std::vector<Compiler>& compilers;
  const std::vector<std::string>& levels;
  const std::vector<Build>& builds;
  const std::vector<KnownFault>& faults;
  bool all = false;  // a line per build
};

// On standard output; the marks coloured when it is a terminal that takes
// colour.
void print_table(const TableInput& input);

}  // namespace builds
