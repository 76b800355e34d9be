// SPDX-License-Identifier: BSD-2-Clause
// The builder's rows for scripts, `builds --tsv` and `builds --list`,
// written through the one row codec (builds/tsv.h), whose Column and
// ListColumn name their fields.
#pragma once

#include <string>
#include <vector>

#include "builds/compilers.h"
#include "builds/runner.h"
#include "builds/verdict.h"

namespace builds {

// A --tsv row's fields, in the order of tsv::Column.
std::vector<std::string> tsv_fields(const Build& build, const std::vector<Compiler>& compilers,
                                    const std::vector<std::string>& levels,
                                    const std::vector<KnownFault>& faults);
// A --list row's fields, in the order of tsv::ListColumn.
std::vector<std::string> list_fields(const Compiler& compiler);

// One --tsv row per build, in the builds' order, on standard output.
void print_tsv(const std::vector<Build>& builds, const std::vector<Compiler>& compilers,
               const std::vector<std::string>& levels, const std::vector<KnownFault>& faults);

}  // namespace builds
