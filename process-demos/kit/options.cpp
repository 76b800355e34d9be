// SPDX-License-Identifier: BSD-2-Clause
#include "kit/options.h"

#include <fmt/format.h>
#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "kit/error.h"
#include "kit/escape.h"

namespace kit {
namespace {

// getopt_long's codes for what it does not take; ours start above any
// character it could return.
constexpr int missing_value = ':';
constexpr int help_code = 'h';
constexpr int first_option_code = 256;

std::string shown(std::string_view option) { return escaped(option); }

// How getopt_long is to take an option's value.
int value_rule(const KnownOption& known_option) {
  if (known_option.value_only_joined) return optional_argument;
  return known_option.takes_value ? required_argument : no_argument;
}

// The table getopt_long reads: each known option's long name, then --help, then
// the zero entry that ends it; the names it points into are its own.
class LongOptions {
 public:
  explicit LongOptions(std::span<const KnownOption> known) {
    names_.reserve(known.size());
    std::transform(known.begin(), known.end(), std::back_inserter(names_),
                   [](const KnownOption& known_option) { return std::string(known_option.name); });
    table_.reserve(known.size() + 2);
    for (std::size_t i = 0; i < known.size(); ++i)
      table_.push_back(option{names_[i].c_str(), value_rule(known[i]), nullptr,
                              first_option_code + static_cast<int>(i)});
    table_.push_back(option{"help", no_argument, nullptr, help_code});
    table_.push_back(option{nullptr, 0, nullptr, 0});
  }
  const option* get() const { return table_.data(); }

 private:
  std::vector<std::string> names_;
  std::vector<option> table_;
};

// What is wrong with the word getopt_long stopped at, by its code.
std::string problem_with(int code, const std::string& word) {
  if (code == missing_value) return fmt::format("{} needs a value", shown(word));
  return fmt::format("unknown option {}", shown(word.empty() ? "?" : word));
}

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

CommandLine parse_command_line(std::span<const std::string> args,
                               std::span<const KnownOption> known, ParseRules rules) {
  // getopt_long wants a writable argv with a program name first.
  std::vector<std::string> words{"process-demos"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv(words.size() + 1, nullptr);
  std::transform(words.begin(), words.end(), argv.begin(),
                 [](std::string& word) { return word.data(); });
  const LongOptions table(known);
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
    const int code = getopt_long(argc, argv.data(), short_options.c_str(), table.get(), nullptr);
    if (code == -1) break;
    if (code == 1) {
      line.operands.emplace_back(optarg);
    } else if (code == help_code) {
      line.help = true;
    } else if (code >= first_option_code) {
      const KnownOption& matched = known[static_cast<std::size_t>(code - first_option_code)];
      line.options.push_back(
          {matched.name, optarg != nullptr ? optarg : "", optarg != nullptr, line.operands.size()});
    } else if (!problem) {
      problem =
          problem_with(code, previous < argc ? words[static_cast<std::size_t>(previous)] : "");
    }
  }
  for (int i = optind; i < argc; ++i) line.operands.push_back(words[static_cast<std::size_t>(i)]);
  if (problem) throw UsageError(*problem);
  return line;
}

}  // namespace kit
