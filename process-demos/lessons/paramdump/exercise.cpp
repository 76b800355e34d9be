// SPDX-License-Identifier: BSD-2-Clause
// The paramdump exercise: a shell command line whose words use quotes of
// both kinds, backslashes, empty words, %, spaces, tabs and newlines, for
// the student to split as the shell does.
#include <array>
#include <string>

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
constexpr std::size_t min_words = 3, extra_words = 4;
constexpr std::size_t min_pieces = 1, extra_pieces = 2;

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

ParamdumpExercise paramdump_exercise(std::uint64_t seed) {
  Random random(seed);
  std::string line = "paramdump";
  const std::size_t words = min_words + random.below(extra_words + 1);
  for (std::size_t w = 0; w < words; ++w) {
    line += random.pick(separators);
    if (random.chance(percent_empty_word)) {
      line += random.pick(empty_words);
      continue;
    }
    const std::size_t pieces = min_pieces + random.below(extra_pieces + 1);
    for (std::size_t p = 0; p < pieces; ++p) line += piece(random);
  }
  return {.seed = seed, .command_line = line};
}

std::string paramdump_exercise_text(std::uint64_t seed) {
  const ParamdumpExercise exercise = paramdump_exercise(seed);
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

std::string paramdump_exercise_file(std::uint64_t seed) {
  return paramdump_exercise(seed).command_line + "\n";
}

}  // namespace quiz
