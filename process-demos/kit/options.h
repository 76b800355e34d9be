// SPDX-License-Identifier: BSD-2-Clause
// A subcommand's command line read by getopt_long, from a table of its
// options: every subcommand takes --opt VALUE and --opt=VALUE alike, ends
// its options at --, and answers -h and --help the same way.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// An option a subcommand takes.
struct KnownOption {
  std::string_view name;  // the long name, without its dashes
  bool takes_value = false;
  // Takes a value only joined to it, as --opt=VALUE; --opt alone is whole.
  bool value_only_joined = false;
};

struct ParsedOption {
  std::string_view name;
  std::string value;         // empty for an option that takes none
  bool value_given = false;  // a value came with it
  // How many operands came before it on the line.
  std::size_t operands_before = 0;
};

// What a command line says: options in their order and the operands, or
// only that help was asked for.
struct CommandLine {
  bool help = false;
  std::vector<ParsedOption> options;
  std::vector<std::string> operands;

  bool has(std::string_view name) const;
  // Each value given to the option, in order.
  std::vector<std::string> values(std::string_view name) const;
};

struct ParseRules {
  // Options end at the first operand (what follows is a command's own
  // words), not only at --.
  bool options_end_at_operand = false;
};

// Reads args against the options in known and -h/--help. An unknown
// option, or one that lacks its value, throws UsageError naming it, even
// when --help is on the line too.
CommandLine parse_command_line(std::span<const std::string> args,
                               std::span<const KnownOption> known, ParseRules rules = {});

}  // namespace kit
