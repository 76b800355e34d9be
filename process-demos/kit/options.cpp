// SPDX-License-Identifier: BSD-2-Clause
#include "kit/options.h"

#include <fmt/format.h>
#include <getopt.h>

#include <algorithm>
#include <optional>

#include "kit/error.h"
#include "kit/escape.h"

namespace kit {
namespace {

// getopt_long's codes for what it does not take; ours start above any
// character it could return.
constexpr int missing_value = ':';
constexpr int help_code = 'h';
constexpr int first_spec_code = 256;

std::string shown(std::string_view option) { return escaped(option); }

}  // namespace

bool CommandLine::has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(),
                     [&](const ParsedOption& option) { return option.name == name; });
}

std::vector<std::string> CommandLine::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const ParsedOption& option : options)
    if (option.name == name) found.push_back(option.value);
  return found;
}

CommandLine parse_command_line(std::span<const std::string> args, std::span<const OptionSpec> specs,
                               ParseRules rules) {
  // getopt_long wants a writable argv with a program name first.
  std::vector<std::string> words{"process-demos"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> names;
  names.reserve(specs.size());
  for (const OptionSpec& spec : specs) names.emplace_back(spec.name);
  std::vector<option> table;
  for (std::size_t i = 0; i < specs.size(); ++i)
    table.push_back(option{names[i].c_str(), specs[i].takes_value ? required_argument : no_argument,
                           nullptr, first_spec_code + static_cast<int>(i)});
  table.push_back(option{"help", no_argument, nullptr, help_code});
  table.push_back(option{nullptr, 0, nullptr, 0});
  // "+" stops at the first operand; ":" reports a missing value apart from
  // an unknown option; "-" keeps operands in place among the options.
  const std::string short_options = fmt::format("{}:h", rules.options_end_at_operand ? "+" : "-");

  CommandLine line;
  std::optional<std::string> problem;
  opterr = 0;
  optind = 0;  // a fresh scan, as GNU getopt reads it
  const int argc = static_cast<int>(words.size());
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int code = getopt_long(argc, argv.data(), short_options.c_str(), table.data(), nullptr);
    if (code == -1) break;
    if (code == 1) {
      line.operands.emplace_back(optarg);
    } else if (code == help_code) {
      line.help = true;
    } else if (code >= first_spec_code) {
      const OptionSpec& spec = specs[static_cast<std::size_t>(code - first_spec_code)];
      line.options.push_back({spec.name, optarg != nullptr ? optarg : ""});
    } else if (!problem) {
      const std::string word = previous < argc ? words[static_cast<std::size_t>(previous)] : "";
      problem = code == missing_value
                    ? fmt::format("{} needs a value", shown(word))
                    : fmt::format("unknown option {}", shown(word.empty() ? "?" : word));
    }
  }
  for (int i = optind; i < argc; ++i) line.operands.push_back(words[static_cast<std::size_t>(i)]);
  if (problem) throw UsageError(*problem);
  return line;
}

}  // namespace kit
