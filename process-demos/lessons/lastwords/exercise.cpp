// SPDX-License-Identifier: BSD-2-Clause
// The lastwords exercise: a variant of the program that registers its own
// handlers in its own order, may register one from inside another, ends
// main its own way, and runs into a pipe or on a terminal with some
// registrations failing. The student writes out the whole output.
//
// Each level has a fixed list of variants whose outputs differ, and a seed
// picks one: neighbouring seeds never share an answer. The outputs the list
// is sorted by are worked out here from the C library's rules, only to tell
// variants apart; every answer comes from building the variant and running
// it.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kit/error.h"
#include "kit/escape.h"
#include "lessons/lastwords/lastwords.h"

namespace quiz {

namespace {

constexpr int handler_count = 3;
constexpr std::array<std::string_view, handler_count> handler_lines = {
    "first exit handler", "second exit handler", "third exit handler"};

// What each level varies.
struct LevelRules {
  int handlers;  // my_exit1 up to my_exitN
  std::size_t fewest_registrations;
  std::size_t most_registrations;
  std::size_t most_failing;
  std::vector<Ending> endings;
  bool terminal_too;  // on a terminal as well as into a pipe
  bool nested;        // a handler registers another; one may end the process
};

const LevelRules& rules_of(int level) {
  static const std::array<LevelRules, 3> rules = {{
      {2, 2, 4, 1, {Ending::exit_call, Ending::return_from_main}, false, false},
      {3,
       2,
       3,
       2,
       {Ending::exit_call, Ending::return_from_main, Ending::immediate_exit},
       true,
       false},
      {3, 2, 3, 1, {Ending::exit_call, Ending::return_from_main}, true, true},
  }};
  if (level < lastwords_lowest_level || level > lastwords_highest_level)
    throw kit::Error(fmt::format("no level {} for lastwords: give {} to {}", level,
                                 lastwords_lowest_level, lastwords_highest_level));
  return rules[static_cast<std::size_t>(level - lastwords_lowest_level)];
}

// What the variant writes by the C library's rules, or nullopt when a
// failing registration is never made (process-demos fail refuses such a
// run). Handlers run last registered first, one registered inside a
// handler next; a terminal's stream goes out at each newline, a pipe's
// only at exit; _exit drops what is still buffered.
std::optional<std::string> worked_out_output(const LastwordsExercise& exercise) {
  std::string written;
  std::size_t flushed = 0;
  std::vector<int> pending;
  int made = 0;
  auto write = [&](std::string_view text) {
    written += text;
    if (exercise.terminal && text.find('\n') != std::string_view::npos)
      flushed = written.rfind('\n') + 1;
  };
  auto register_handler = [&](int handler) {
    ++made;
    if (std::find(exercise.failing.begin(), exercise.failing.end(), made) != exercise.failing.end())
      write(fmt::format("can't register my_exit{}", handler));
    else
      pending.push_back(handler);
  };
  auto result = [&](bool flushed_at_exit) -> std::optional<std::string> {
    if (!exercise.failing.empty() && exercise.failing.back() > made) return std::nullopt;
    return flushed_at_exit ? written : written.substr(0, flushed);
  };
  for (const int handler : exercise.registrations) register_handler(handler);
  write("main is done\n");
  if (exercise.ending == Ending::immediate_exit) return result(false);
  while (!pending.empty()) {
    const int handler = pending.back();
    pending.pop_back();
    write(fmt::format("{}\n", handler_lines[static_cast<std::size_t>(handler - 1)]));
    if (exercise.nested && exercise.nested->by == handler)
      register_handler(exercise.nested->registers);
    if (exercise.handler_ending_process == handler) return result(false);
  }
  return result(true);
}

// Every way of choosing as many of the ordinals 1 to count as the level
// fails at most, fewest first.
std::vector<std::vector<int>> failing_sets(const LevelRules& rules, int count) {
  std::vector<std::vector<int>> sets{{}};
  for (std::size_t size = 1; size <= rules.most_failing; ++size) {
    std::vector<int> chosen(size);
    std::function<void(std::size_t, int)> choose = [&](std::size_t at, int from) {
      if (at == size) {
        sets.push_back(chosen);
        return;
      }
      for (int ordinal = from; ordinal <= count; ++ordinal) {
        chosen[at] = ordinal;
        choose(at + 1, ordinal + 1);
      }
    };
    choose(0, 1);
  }
  return sets;
}

// Every sequence of handlers from 1 to handlers, of each length allowed.
std::vector<std::vector<int>> registration_orders(const LevelRules& rules) {
  std::vector<std::vector<int>> orders;
  for (std::size_t length = rules.fewest_registrations; length <= rules.most_registrations;
       ++length) {
    std::vector<int> order(length, 1);
    for (;;) {
      orders.push_back(order);
      std::size_t at = length;
      while (at > 0 && order[at - 1] == rules.handlers) order[--at] = 1;
      if (at == 0) break;
      ++order[at - 1];
    }
  }
  return orders;
}

// The variant in every way the level runs it: into a pipe or on a
// terminal, each ending of main, each set of failing registrations.
void add_every_run(const LevelRules& rules, LastwordsExercise variant,
                   std::vector<LastwordsExercise>& variants) {
  const int registrations_made =
      static_cast<int>(variant.registrations.size()) + (variant.nested ? 1 : 0);
  for (const bool terminal : {false, true}) {
    if (terminal && !rules.terminal_too) continue;
    variant.terminal = terminal;
    for (const Ending ending : rules.endings) {
      variant.ending = ending;
      for (const auto& failing : failing_sets(rules, registrations_made)) {
        variant.failing = failing;
        variants.push_back(variant);
      }
    }
  }
}

// The variant with each handler it registers registering each other one,
// and with no handler, the registering one or the registered one ending
// the process.
std::vector<LastwordsExercise> with_a_nested_registration(const LevelRules& rules,
                                                          const LastwordsExercise& variant) {
  std::vector<LastwordsExercise> nested;
  const std::vector<int>& order = variant.registrations;
  for (int by = 1; by <= rules.handlers; ++by) {
    if (std::find(order.begin(), order.end(), by) == order.end()) continue;
    for (int registers = 1; registers <= rules.handlers; ++registers) {
      // A handler that registers itself would run for good.
      if (registers == by) continue;
      for (const int ending_in : {0, by, registers}) {
        nested.push_back(variant);
        nested.back().nested = NestedRegistration{by, registers};
        nested.back().handler_ending_process = ending_in;
      }
    }
  }
  return nested;
}

// Every variant a level allows, in a fixed order.
std::vector<LastwordsExercise> every_variant(int level) {
  const LevelRules& rules = rules_of(level);
  std::vector<LastwordsExercise> variants;
  for (const auto& order : registration_orders(rules)) {
    LastwordsExercise variant;
    variant.level = level;
    variant.registrations = order;
    if (!rules.nested) {
      add_every_run(rules, variant, variants);
      continue;
    }
    for (const LastwordsExercise& nested : with_a_nested_registration(rules, variant))
      add_every_run(rules, nested, variants);
  }
  return variants;
}

// The list a level's seeds pick from: every variant, shuffled by a number
// of the level's own, then the first of each output kept.
std::vector<LastwordsExercise> distinct_variants(int level) {
  std::vector<LastwordsExercise> variants = every_variant(level);
  constexpr std::uint64_t shuffle_base = 0x6c61737477;
  Random random(shuffle_base + static_cast<std::uint64_t>(level));
  for (std::size_t i = variants.size(); i > 1; --i)
    std::swap(variants[i - 1], variants[random.below(i)]);
  std::map<std::string, bool> seen;
  std::vector<LastwordsExercise> kept;
  for (LastwordsExercise& variant : variants) {
    const auto output = worked_out_output(variant);
    if (output && seen.emplace(*output, true).second) kept.push_back(std::move(variant));
  }
  return kept;
}

const std::vector<LastwordsExercise>& variants_of(int level) {
  static const std::array<std::vector<LastwordsExercise>, 3> lists = {
      distinct_variants(1), distinct_variants(2), distinct_variants(3)};
  rules_of(level);
  return lists[static_cast<std::size_t>(level - lastwords_lowest_level)];
}

// How many lines an output has: its newlines, and one more for text after
// the last.
std::size_t line_count(std::string_view output) {
  const auto newlines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
  return newlines + (output.empty() || output.ends_with('\n') ? 0 : 1);
}

// The line slots of a level's form: as many as its longest output, so that
// every seed of the level has the same parts.
std::size_t most_lines(int level) {
  static const std::array<std::size_t, 3> most = [] {
    std::array<std::size_t, 3> lines{};
    for (int at = lastwords_lowest_level; at <= lastwords_highest_level; ++at)
      for (const LastwordsExercise& variant : variants_of(at))
        lines[static_cast<std::size_t>(at - lastwords_lowest_level)] =
            std::max(lines[static_cast<std::size_t>(at - lastwords_lowest_level)],
                     line_count(worked_out_output(variant).value_or("")));
    return lines;
  }();
  rules_of(level);
  return most[static_cast<std::size_t>(level - lastwords_lowest_level)];
}

constexpr std::string_view line_part = "line ";

std::string handler_name(int handler) { return fmt::format("my_exit{}", handler); }

std::string registration(int handler, std::string_view indent) {
  return fmt::format("{0}if (std::atexit({1}) != 0) std::printf(\"can't register {1}\");\n", indent,
                     handler_name(handler));
}

std::string handler_source(const LastwordsExercise& exercise, int handler) {
  const std::string line =
      fmt::format("std::puts(\"{}\");", handler_lines[static_cast<std::size_t>(handler - 1)]);
  const bool registers = exercise.nested && exercise.nested->by == handler;
  const bool ends = exercise.handler_ending_process == handler;
  if (!registers && !ends) return fmt::format("void {}() {{ {} }}\n", handler_name(handler), line);
  std::string body = fmt::format("void {}() {{\n  {}\n", handler_name(handler), line);
  if (registers) body += registration(exercise.nested->registers, "  ");
  if (ends) body += "  _exit(0);\n";
  return body + "}\n";
}

std::string_view ending_statement(Ending ending) {
  switch (ending) {
    case Ending::exit_call:
      return "std::exit(0);";
    case Ending::return_from_main:
      return "return 0;";
    case Ending::immediate_exit:
      return "_exit(0);";
  }
  return {};
}

std::string ordinals_in_words(const std::vector<int>& ordinals) {
  std::string words;
  for (std::size_t i = 0; i < ordinals.size(); ++i)
    words += fmt::format("{}{}",
                         i == 0                     ? ""
                         : i + 1 == ordinals.size() ? " and "
                                                    : ", ",
                         ordinals[i]);
  return words;
}

}  // namespace

// The lesson's exercises all take a seed, then a level.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
LastwordsExercise lastwords_exercise(std::uint64_t seed, int level) {
  const std::vector<LastwordsExercise>& variants = variants_of(level);
  LastwordsExercise exercise = variants[seed % variants.size()];
  exercise.seed = seed;
  return exercise;
}

LastwordsExercise lastwords_exercise(std::uint64_t seed) {
  return lastwords_exercise(seed, lastwords_default_level);
}

std::size_t lastwords_exercise_count(int level) { return variants_of(level).size(); }

std::string failure_list(const LastwordsExercise& exercise) {
  std::string list;
  for (const int ordinal : exercise.failing)
    list += (list.empty() ? "" : ",") + std::to_string(ordinal);
  return list;
}

std::string lastwords_source(const LastwordsExercise& exercise) {
  std::array<bool, handler_count> used{};
  for (const int handler : exercise.registrations)
    used[static_cast<std::size_t>(handler - 1)] = true;
  if (exercise.nested) used[static_cast<std::size_t>(exercise.nested->registers - 1)] = true;
  const bool exits_at_once =
      exercise.ending == Ending::immediate_exit || exercise.handler_ending_process != 0;
  std::string source = fmt::format(
      "// lastwords, as process-demos quiz lastwords --seed {} --level {} varies it.\n"
      "#include <cstdio>\n"
      "#include <cstdlib>\n{}"
      "\n"
      "namespace {{\n"
      "\n",
      exercise.seed, exercise.level, exits_at_once ? "#include <unistd.h>\n" : "");
  // A handler registered from inside one defined before it is declared
  // first.
  if (exercise.nested && exercise.nested->registers > exercise.nested->by)
    source += fmt::format("void {}();\n\n", handler_name(exercise.nested->registers));
  for (int handler = 1; handler <= handler_count; ++handler)
    if (used[static_cast<std::size_t>(handler - 1)])
      source += handler_source(exercise, handler) + "\n";
  source += "}  // namespace\n\nint main() {\n";
  for (const int handler : exercise.registrations) source += registration(handler, "  ");
  source += fmt::format("\n  std::puts(\"main is done\");\n  {}\n}}\n",
                        ending_statement(exercise.ending));
  return source;
}

std::string lastwords_run_command(const LastwordsExercise& exercise, const std::string& program) {
  const std::string list = failure_list(exercise);
  return fmt::format("{}{}{}", list.empty() ? "" : "process-demos fail " + list + " -- ", program,
                     exercise.terminal ? "" : " | cat");
}

std::string lastwords_exercise_text(const LastwordsExercise& exercise, Form form) {
  const std::string failing =
      exercise.failing.empty()
          ? std::string("Every registration succeeds.\n")
          : fmt::format(
                "Registration{} {} fail{}: registrations are counted from 1 in the order the\n"
                "program makes them, main's first, then any made inside a handler.\n",
                exercise.failing.size() == 1 ? "" : "s", ordinals_in_words(exercise.failing),
                exercise.failing.size() == 1 ? "s" : "");
  return fmt::format(
      "This variant of lastwords registers its own exit handlers with atexit. A registration\n"
      "that fails prints \"can't register\" and the handler's name through printf, with no\n"
      "newline after it; each handler prints its line with puts.\n"
      "\n"
      "{}\n"
      "It is built with a C++ compiler of this machine, without optimisation, as lastwords-{},\n"
      "and run with its standard output {}{}"
      "{}"
      "\n"
      "Question: what is the whole output, byte for byte? Which handler lines are there, in\n"
      "which order, and where does each message end up?\n",
      lastwords_source(exercise), exercise.seed,
      exercise.terminal ? "on a terminal" : "into a pipe",
      // On a handout the command would give the answer away.
      form == Form::quiz
          ? ":\n  $ " +
                lastwords_run_command(exercise, "./lastwords-" + std::to_string(exercise.seed)) +
                "\n"
          : std::string(".\n"),
      failing);
}

std::string lastwords_exercise_text(std::uint64_t seed, int level, Form form) {
  return lastwords_exercise_text(lastwords_exercise(seed, level), form);
}

std::string lastwords_exercise_file(std::uint64_t seed, int level) {
  return lastwords_source(lastwords_exercise(seed, level));
}

std::vector<std::string> lastwords_parts(std::uint64_t /*seed*/, int level) {
  std::vector<std::string> parts;
  for (std::size_t line = 1; line <= most_lines(level); ++line)
    parts.push_back(std::string(line_part) + std::to_string(line));
  return parts;
}

std::string lastwords_essentials(std::uint64_t seed, int level) {
  const LastwordsExercise exercise = lastwords_exercise(seed, level);
  std::string registered;
  for (const int handler : exercise.registrations)
    registered += (registered.empty() ? "" : ", ") + handler_name(handler);
  std::string text = fmt::format("main registers {}, then ends with {}\n", registered,
                                 ending_statement(exercise.ending));
  if (exercise.nested)
    text += fmt::format("{} registers {} after its line\n", handler_name(exercise.nested->by),
                        handler_name(exercise.nested->registers));
  if (exercise.handler_ending_process != 0)
    text += fmt::format("{} calls _exit(0) after its line\n",
                        handler_name(exercise.handler_ending_process));
  const std::string list = failure_list(exercise);
  return text + fmt::format("standard output: {}; registrations failing: {}\n",
                            exercise.terminal ? "a terminal" : "a pipe",
                            list.empty() ? "none" : list);
}

lessons::Reading lastwords_read_value(const lessons::Written& given) {
  const std::string_view name = given.name;
  std::size_t line = 0;
  const std::string_view number = name.substr(std::min(name.size(), line_part.size()));
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), line);
  if (!name.starts_with(line_part) || number.empty() || error != std::errc() ||
      end != number.data() + number.size() || line == 0)
    return {
        .value = {},
        .error = "no part '" + lessons::excerpt(name) + "' in lastwords: give line 1, line 2 ..."};
  return {.value = std::string(given.value), .error = {}};
}

}  // namespace quiz
