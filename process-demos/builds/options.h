// SPDX-License-Identifier: BSD-2-Clause
// The builder's command line: what it is asked to do, read by the kit's
// one option reader, with the builder's own rules on top (a level is an
// optimisation option, one SOURCE at most, which modes go together).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace builds {

struct Options {
  bool all = false;                    // one table row per build
  bool tsv = false;                    // rows for scripts
  bool list = false;                   // the compilers only
  bool copy = false;                   // a private copy of the shipped source
  std::vector<std::string> compilers;  // as given; empty: those on PATH
  std::vector<std::string> levels;     // each once, in order; never empty
  std::optional<std::string> source;   // as given; none: the shipped one
};

// --help or -h, on a line with no usage error.
struct Help {};

// What is wrong with the line; the usage follows it.
struct UsageProblem {
  std::string message;
};

using ParsedLine = std::variant<Options, Help, UsageProblem>;

// The arguments after the word `builds`. A usage error wins over --help,
// so that a line that says something wrong is never taken as asking for
// help.
ParsedLine parse_options(std::span<const std::string> args);

}  // namespace builds
