// SPDX-License-Identifier: BSD-2-Clause
#include "builds/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/options.h"

namespace builds {
namespace {

constexpr std::array<std::string_view, 5> default_levels{"-O0", "-O1", "-O2", "-O3", "-Os"};

constexpr std::array<kit::KnownOption, 6> builds_options{{
    {"all"},
    {"tsv"},
    {"list"},
    {"copy"},
    {"compiler", true},
    {"level", true},
}};

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// -O, -O followed by digits, -Os, -Oz, -Og or -Ofast; read by hand, as a
// regular expression engine would recurse once per digit of a long one.
bool is_level(std::string_view level) {
  constexpr std::string_view prefix = "-O";
  constexpr std::array<std::string_view, 5> named{"", "s", "z", "g", "fast"};
  if (!level.starts_with(prefix)) return false;
  const std::string_view rest = level.substr(prefix.size());
  return all_digits(rest) || std::find(named.begin(), named.end(), rest) != named.end();
}

// The levels asked for, each once in the order first given; the usual five
// when none is.
std::vector<std::string> levels_of(const kit::CommandLine& line) {
  std::vector<std::string> levels;
  for (const std::string& level : line.values("level")) {
    if (!is_level(level))
      throw kit::UsageError(
          fmt::format("--level '{}' is not an optimisation option such as -O0, -O2 or -Os",
                      kit::escaped(level)));
    if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
  }
  if (levels.empty()) levels.assign(default_levels.begin(), default_levels.end());
  return levels;
}

std::vector<std::string> compilers_of(const kit::CommandLine& line) {
  std::vector<std::string> compilers = line.values("compiler");
  if (std::find(compilers.begin(), compilers.end(), "") != compilers.end())
    throw kit::UsageError("--compiler needs a compiler");
  return compilers;
}

// Throws kit::UsageError for a line the builder cannot take.
Options options_of(const kit::CommandLine& line) {
  Options options;
  options.all = line.has("all");
  options.tsv = line.has("tsv");
  options.list = line.has("list");
  options.copy = line.has("copy");
  options.compilers = compilers_of(line);
  options.levels = levels_of(line);
  if (line.operands.size() > 1) throw kit::UsageError("one SOURCE at most");
  if (!line.operands.empty()) options.source = line.operands.front();
  if (options.all && options.tsv) throw kit::UsageError("--all and --tsv exclude each other");
  if ((options.list || options.copy) && (options.source || options.all || options.tsv))
    throw kit::UsageError("--list and --copy take no SOURCE, --all or --tsv");
  // An option its mode would not read is refused, not dropped in silence.
  if (options.list && options.copy) throw kit::UsageError("--list and --copy exclude each other");
  if (options.list && line.has("level")) throw kit::UsageError("--list takes no --level");
  if (options.copy && (line.has("compiler") || line.has("level")))
    throw kit::UsageError("--copy takes no --compiler or --level");
  return options;
}

}  // namespace

ParsedLine parse_options(std::span<const std::string> args) {
  try {
    const kit::CommandLine line = kit::parse_command_line(args, builds_options);
    Options options = options_of(line);
    if (line.help) return Help{};
    return options;
  } catch (const kit::UsageError& error) {
    return UsageProblem{error.what()};
  }
}

}  // namespace builds
