// SPDX-License-Identifier: BSD-2-Clause
// Each build of a run: the source compiled by one compiler at one level,
// run, and its report judged, every step bounded in time and bytes, the
// builds in parallel but no more at once than there are cores.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builds/compilers.h"
#include "builds/outcome.h"
#include "builds/verdict.h"

namespace builds {

struct Build {
  std::size_t compiler = 0;  // its index among the run's compilers
  std::size_t level = 0;     // and among its levels
  Outcome outcome = Outcome::ran;
  std::string detail;            // the judgement's note, or what went wrong; readable as it is
  std::optional<Report> report;  // when it ran
  Judgement judgement;           // when it ran
  SourceFacts facts;             // when it ran: what each column prints
  Reference reference;           // when it ran
};

// Every compiler at every level, compiler by compiler, each level in the
// order given. A compiler that cannot build gives its outcome at every
// level. Each build has a folder of its own under scratch.
std::vector<Build> build_all(const std::filesystem::path& source,
                             const std::vector<Compiler>& compilers,
                             const std::vector<std::string>& levels,
                             const std::vector<KnownFault>& faults,
                             const std::filesystem::path& scratch);

// Up to limit bytes from the start of the file; empty when it cannot be
// read.
std::string read_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace builds
