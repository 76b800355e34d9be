// SPDX-License-Identifier: BSD-2-Clause
// The paramdump exercise: a shell command line whose words use quotes of
// both kinds, backslashes, empty words, %, spaces, tabs and newlines, for
// the student to split as the shell does.
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "kit/escape.h"
#include "lessons/paramdump/paramdump.h"

namespace quiz {

namespace {

// Pieces of a word, each in its own quoting. None holds an unquoted $, `,
// glob character or leading ~ or #: the words must not depend on the
// environment, the files present or the shell's options.
constexpr std::array<std::string_view, 14> bare_pieces = {
    "hello", "100%s", "%d", "50%", "a,b", "x=1", "-n", "path/to",
    // A backslash outside quotes keeps the next byte and is removed.
    "\\ ", "\\'", "\\\"", "\\\\", "\\t", "\\%"};
// Inside single quotes every byte is itself, a backslash too.
constexpr std::array<std::string_view, 7> single_quoted = {
    "two words", "tab\there", "new\nline", "back\\slash", "say \"hi\"", "%s%s", "end \\"};
// Inside double quotes a backslash escapes only $ ` " \ and a newline.
constexpr std::array<std::string_view, 9> double_quoted = {
    "it's",        "a \\\"b\\\"", "back\\\\slash", "c:\\dir",  "tab\there",
    "line\nbreak", "100%",        "cost \\$5",     "\\n stays"};
// Between words: blanks of any number and kind, which the shell drops.
constexpr std::array<std::string_view, 5> separators = {" ", " ", " ", "  ", "\t"};
constexpr std::array<std::string_view, 2> empty_words = {"''", "\"\""};

constexpr unsigned percent_empty_word = 15;
// Each level gives every seed the same number of words, so the same
// number of entries to predict (3, 5 or 7), and joins up to as many pieces
// in a word as its number.
constexpr std::size_t words_at_level(std::size_t level) { return 2 * level + 1; }
constexpr std::string_view entries_part = "entries";

std::string piece(Random& random) {
  switch (random.below(3)) {
    case 0:
      return std::string(random.pick(bare_pieces));
    case 1:
      return "'" + std::string(random.pick(single_quoted)) + "'";
    default:
      return "\"" + std::string(random.pick(double_quoted)) + "\"";
  }
}

}  // namespace

ParamdumpExercise paramdump_exercise(std::uint64_t seed, int level) {
  Random random(seed);
  std::string line = "paramdump";
  const auto pieces_at_most =
      static_cast<std::size_t>(std::clamp(level, lowest_level, highest_level));
  const std::size_t words = words_at_level(pieces_at_most);
  for (std::size_t w = 0; w < words; ++w) {
    line += random.pick(separators);
    if (random.chance(percent_empty_word)) {
      line += random.pick(empty_words);
      continue;
    }
    const std::size_t pieces = 1 + random.below(pieces_at_most);
    for (std::size_t p = 0; p < pieces; ++p) line += piece(random);
  }
  return {.seed = seed, .level = level, .command_line = line, .words = words};
}

std::string paramdump_exercise_text(std::uint64_t seed, int level, Form /*form*/) {
  const ParamdumpExercise exercise = paramdump_exercise(seed, level);
  return "The shell (/bin/sh) is given this command line. It splits it into words, removes the\n"
         "quotes and backslashes that quote, and starts paramdump with the words:\n"
         "\n" +
         exercise.command_line +
         "\n"
         "\n"
         "The same bytes in C notation, where \\t is a tab and \\n a newline:\n" +
         "\"" + c_escaped(exercise.command_line) + "\"\n" +
         "\n"
         "paramdump prints each entry of its argument vector as \"argv[%d]: %s\\n\", from "
         "argv[0].\n"
         "\n"
         "Question: which lines does paramdump print?\n";
}

std::string paramdump_exercise_file(std::uint64_t seed, int level) {
  return paramdump_exercise(seed, level).command_line + "\n";
}

std::string argv_part(std::size_t index) { return "argv[" + std::to_string(index) + "]"; }

std::vector<std::string> paramdump_parts(std::uint64_t seed, int level) {
  std::vector<std::string> parts = {std::string(entries_part)};
  for (std::size_t i = 0; i <= paramdump_exercise(seed, level).words; ++i)
    parts.push_back(argv_part(i));
  return parts;
}

std::string paramdump_essentials(std::uint64_t seed, int level) {
  return "\"" + c_escaped(paramdump_exercise(seed, level).command_line) + "\"\n";
}

std::string entry_value(std::string_view entry) { return "\"" + c_escaped(entry) + "\""; }

lessons::Reading paramdump_read_value(const lessons::Written& given) {
  const std::string_view name = given.name;
  const std::string_view written = given.value;
  if (name == entries_part) {
    std::size_t count = 0;
    const auto [end, error] =
        std::from_chars(written.data(), written.data() + written.size(), count);
    if (!written.empty() && (error != std::errc() || end != written.data() + written.size()))
      return {.value = {},
              .error = "entries is '" + kit::escaped(written) + "': give a whole number"};
    return {.value = std::to_string(count), .error = {}};
  }
  const std::string_view index = name.substr(std::min(name.size(), std::size_t{5}));
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), number);
  if (!name.starts_with("argv[") || error != std::errc() ||
      std::string_view(end, static_cast<std::size_t>(index.data() + index.size() - end)) != "]")
    return {.value = {},
            .error = "no part '" + kit::escaped(name) +
                     "' in paramdump: give entries, or argv[N] for an entry"};
  const auto bytes = c_unescaped(written);
  if (!written.empty() && !bytes)
    return {.value = {},
            .error = std::string(name) + " is " + kit::escaped(written) +
                     ": write the entry in double quotes, in C notation, as in \"a\\tb\""};
  return {.value = bytes ? entry_value(*bytes) : "", .error = {}};
}

}  // namespace quiz
