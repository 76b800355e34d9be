// SPDX-License-Identifier: BSD-2-Clause
// The paramdump exercise: a shell command line whose words use quotes of
// both kinds, backslashes, empty words, %, spaces, tabs and newlines, for
// the student to split as the shell does.
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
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
// A level draws each seed's number of words from a small range, so that
// neither the count nor the form gives it away, and joins up to as many
// pieces in a word as the level's number.
constexpr std::size_t fewest_words(std::size_t level) { return 2 * level; }
constexpr std::size_t word_counts_at_a_level = 3;
constexpr std::string_view entries_part = "entries";
constexpr std::string_view rest_part = "the rest";
constexpr std::string_view no_entries = "(none)";
constexpr std::string_view argv_lead = "argv[";

std::size_t level_of(int level) {
  return static_cast<std::size_t>(std::clamp(level, lowest_level, highest_level));
}

// The entries every seed of the level has: argv[0] and the fewest words.
std::size_t entries_at_least(int level) { return 1 + fewest_words(level_of(level)); }
std::size_t entries_at_most(int level) {
  return entries_at_least(level) + word_counts_at_a_level - 1;
}

// N of a part named argv[N], if it is one.
std::optional<std::size_t> argv_index(std::string_view name) {
  if (!name.starts_with(argv_lead) || !name.ends_with("]")) return std::nullopt;
  const std::string_view digits = name.substr(argv_lead.size(), name.size() - argv_lead.size() - 1);
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // One spelling an index, so that argv[01] cannot stand in for argv[1].
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      argv_part(index) != name)
    return std::nullopt;
  return index;
}

// Whether the text, printed as it is, fits the page: each of its lines,
// a tab taken to the next multiple of eight columns.
bool fits_the_page(std::string_view text) {
  constexpr std::size_t tab_stop = 8;
  std::size_t column = 0;
  for (const char byte : text) {
    if (byte == '\n') {
      column = 0;
      continue;
    }
    column = byte == '\t' ? (column / tab_stop + 1) * tab_stop : column + 1;
    if (column > page_width) return false;
  }
  return true;
}

// The command line in C notation, broken only after the blanks that end
// a word.
std::string command_line_in_c(const ParamdumpExercise& exercise, std::string_view lead,
                              std::size_t width = page_width) {
  std::vector<NotationPart> parts;
  for (const std::string& chunk : exercise.chunks) {
    const std::size_t word = std::min(chunk.find_first_not_of(" \t"), chunk.size());
    if (!parts.empty()) parts.back().text += chunk.substr(0, word);
    parts.push_back({chunk.substr(word), true});
  }
  return c_notation_lines(parts, lead, width);
}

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
  Random random(drawn_from(seed));
  std::vector<std::string> chunks = {"paramdump"};
  const std::size_t pieces_at_most = level_of(level);
  const std::size_t words = fewest_words(pieces_at_most) + random.below(word_counts_at_a_level);
  for (std::size_t w = 0; w < words; ++w) {
    std::string chunk(random.pick(separators));
    if (random.chance(percent_empty_word)) {
      chunk += random.pick(empty_words);
    } else {
      const std::size_t pieces = 1 + random.below(pieces_at_most);
      for (std::size_t p = 0; p < pieces; ++p) chunk += piece(random);
    }
    chunks.push_back(std::move(chunk));
  }
  std::string line;
  for (const std::string& chunk : chunks) line += chunk;
  return {.seed = seed,
          .level = level,
          .command_line = line,
          .words = words,
          .chunks = std::move(chunks)};
}

std::string paramdump_exercise_text(std::uint64_t seed, int level, Form /*form*/) {
  const ParamdumpExercise exercise = paramdump_exercise(seed, level);
  const std::string as_typed =
      fits_the_page(exercise.command_line)
          ? exercise.command_line + "\n"
          : "(Too wide for the page as typed, it is shown in C notation alone.)\n";
  return page_paragraph(
             "The shell (/bin/sh) is given this command line. It splits it into words, removes "
             "the quotes and backslashes that quote, and starts paramdump with the words:") +
         "\n" + as_typed + "\n" +
         page_paragraph(
             "The same bytes in C notation, where \\t is a tab and \\n a newline; "
             "the strings joined by + make one line:") +
         command_line_in_c(exercise, "") + "\n" +
         page_paragraph(
             "paramdump prints each entry of its argument vector as \"argv[%d]: "
             "%s\\n\", from argv[0].") +
         "\n"
         "Question: which lines does paramdump print?\n";
}

std::string paramdump_exercise_file(std::uint64_t seed, int level) {
  return paramdump_exercise(seed, level).command_line + "\n";
}

std::string argv_part(std::size_t index) { return "argv[" + std::to_string(index) + "]"; }

std::size_t paramdump_entries_graded_alone(int level) { return entries_at_least(level); }

std::string_view paramdump_rest_part() { return rest_part; }

// The same parts at every seed of a level: the count, each entry that every
// seed has, and the rest as one part, so that the parts say nothing of how
// many entries a seed has.
std::vector<std::string> paramdump_parts(std::uint64_t /*seed*/, int level) {
  std::vector<std::string> parts = {std::string(entries_part)};
  for (std::size_t i = 0; i < entries_at_least(level); ++i) parts.push_back(argv_part(i));
  parts.emplace_back(rest_part);
  return parts;
}

// No line an entry: room for the most entries the level has, blank.
std::string paramdump_blank_form(std::uint64_t seed, int level) {
  return lessons::blank_form(seed, level, {std::string(entries_part)}) +
         std::string(entries_at_most(level), '\n');
}

std::string paramdump_rest_value(const std::vector<std::string>& lines) {
  if (lines.empty()) return std::string(no_entries);
  std::string value;
  for (const std::string& line : lines) value += (value.empty() ? "" : ", ") + line;
  return value;
}

// The entries from the first one past those graded alone become the one
// part the rest, in the order of their indexes, whatever the order of the
// lines; an entry left blank is not predicted. No line there predicts no
// more entries only on a form with something filled in: a blank form
// predicts nothing.
void paramdump_gather(lessons::Prediction& prediction, int level) {
  std::vector<std::pair<std::size_t, std::string>> rest;
  std::erase_if(prediction.values, [&](const lessons::Prediction::Value& given) {
    const auto index = argv_index(given.name);
    if (!index || *index < entries_at_least(level)) return false;
    if (!given.value.empty()) rest.emplace_back(*index, given.name + ": " + given.value);
    return true;
  });
  std::sort(rest.begin(), rest.end());
  std::vector<std::string> lines;
  lines.reserve(rest.size());
  for (auto& [index, line] : rest) lines.push_back(std::move(line));
  const bool filled_in =
      !lines.empty() ||
      std::any_of(prediction.values.begin(), prediction.values.end(),
                  [](const lessons::Prediction::Value& given) { return !given.value.empty(); });
  prediction.values.push_back(
      {std::string(rest_part), filled_in ? paramdump_rest_value(lines) : std::string()});
}

std::string paramdump_essentials(std::uint64_t seed, int level) {
  return command_line_in_c(paramdump_exercise(seed, level), "", page_width - key_indent);
}

std::string entry_value(std::string_view entry) { return "\"" + c_escaped(entry) + "\""; }

lessons::Reading paramdump_read_value(const lessons::Written& given) {
  const std::string_view name = given.name;
  const std::string_view written = given.value;
  if (name == entries_part) {
    std::size_t count = 0;
    // A sign is how some write a positive number; it changes nothing.
    const char* first = written.starts_with('+') ? written.data() + 1 : written.data();
    const auto [end, error] = std::from_chars(first, written.data() + written.size(), count);
    if (!written.empty() && (error != std::errc() || end != written.data() + written.size()))
      return {.value = {},
              .error = "entries is '" + lessons::excerpt(written) + "': give a whole number"};
    return {.value = std::to_string(count), .error = {}};
  }
  if (!argv_index(name))
    return {.value = {},
            .error = "no part '" + lessons::excerpt(name) +
                     "' in paramdump: give entries, or argv[N] for an entry"};
  // An editor's curly quotes around the entry are the C string's own; the
  // bytes inside stay exactly as written, for they are the question.
  std::string plain(written);
  if (written.size() >= lessons::curly_opening_quote.size() + lessons::curly_closing_quote.size() &&
      written.starts_with(lessons::curly_opening_quote) &&
      written.ends_with(lessons::curly_closing_quote))
    plain = "\"" +
            std::string(written.substr(lessons::curly_opening_quote.size(),
                                       written.size() - lessons::curly_opening_quote.size() -
                                           lessons::curly_closing_quote.size())) +
            "\"";
  const auto bytes = c_unescaped(plain);
  if (!written.empty() && !bytes)
    return {.value = {},
            .error = std::string(name) + " is " + lessons::excerpt(written) +
                     ": write the entry in double quotes, in C notation, as in \"a\\tb\""};
  return {.value = bytes ? entry_value(*bytes) : "", .error = {}};
}

}  // namespace quiz
