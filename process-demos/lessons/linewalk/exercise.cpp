// SPDX-License-Identifier: BSD-2-Clause
// The linewalk exercise: a script of a few lines that draws every kind of
// token, add with every kind of operand and as the last token, comments and
// errors, and now and then a line too long for the buffer or a NUL.
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "kit/escape.h"
#include "lessons/linewalk/linewalk.h"

namespace quiz {

namespace {

// fgets into linewalk's 4096-byte buffer stores at most this many bytes.
constexpr std::size_t piece_size = 4095;

enum class Kind { name, number, string, punctuation, add, end, error };

// Tokens of each kind, chosen to hold the traps: a name that starts with
// add, a quote and a # inside a string, an empty string, leading zeros.
constexpr std::array<std::string_view, 8> names = {"count",
                                                   "x",
                                                   "_tmp1",
                                                   "total",
                                                   "gr\xc3\xb6\xc3\x9f"
                                                   "e",
                                                   "addend",
                                                   "ADD",
                                                   "a2"};
constexpr std::array<std::string_view, 4> numbers = {"1", "42", "007", "12345"};
constexpr std::array<std::string_view, 5> strings = {"\"sum\"", "\"a b\"", "\"say \\\"hi\\\"\"",
                                                     "\"# not a comment\"", "\"\""};
constexpr std::array<std::string_view, 6> punctuation = {"+", "=", "(", ")", ";", ","};
// A control byte outside a string, or a string that never closes.
constexpr std::array<std::string_view, 4> errors = {"\x01", "\x07", "\x1b", "\"no end"};
constexpr std::array<std::string_view, 3> comments = {"# a comment", "#add 1", "# \"x\""};
// What follows an add: every kind, the end of the line among them.
constexpr std::array<Kind, 7> operands = {Kind::name, Kind::number, Kind::string, Kind::punctuation,
                                          Kind::add,  Kind::end,    Kind::error};
constexpr std::array<Kind, 5> items = {Kind::name, Kind::number, Kind::string, Kind::punctuation,
                                       Kind::add};
// White space between tokens; most often one space.
constexpr std::array<std::string_view, 5> separators = {" ", " ", " ", "\t", "  "};
// The tails a long line ends in, one of which the piece boundary cuts.
constexpr std::array<std::string_view, 4> long_line_tails = {"add 12345", "12345", "\"a b c\"",
                                                             "count add"};

constexpr unsigned percent_nul = 15;
constexpr unsigned percent_comment = 30;
constexpr unsigned percent_error = 25;
constexpr unsigned percent_comment_line = 10;
constexpr unsigned percent_no_last_newline = 10;
// Each level gives every seed the same number of lines, so the same
// number of pieces to predict: level 3's long line arrives as two.
constexpr std::size_t lines_at_lowest_level = 3;
constexpr std::size_t lines_above_it = 4;
constexpr std::string_view line_part = "line ";
constexpr std::string_view piece_part = ", piece ";
constexpr std::size_t min_items = 1, extra_items = 4;
// Runs of one byte this long or longer are shown by their count.
constexpr std::size_t shown_run = 16;

std::string token(Random& random, Kind kind) {
  switch (kind) {
    case Kind::name:
      return std::string(random.pick(names));
    case Kind::number:
      return std::string(random.pick(numbers));
    case Kind::string:
      return std::string(random.pick(strings));
    case Kind::punctuation:
      return std::string(random.pick(punctuation));
    case Kind::add:
      return "add";
    case Kind::end:
      return random.chance(percent_comment) ? std::string(random.pick(comments)) : "";
    case Kind::error:
      return std::string(random.pick(errors));
  }
  return {};
}

// One line of tokens, without its newline; add with an operand counts as
// one item, and an operand that ends the line ends the item list too.
std::string token_line(Random& random, bool& has_add) {
  if (random.chance(percent_comment_line)) return std::string(random.pick(comments));
  std::string line;
  auto append = [&](const std::string& text) {
    if (text.empty()) return;
    if (!line.empty()) line += random.pick(separators);
    line += text;
  };
  const std::size_t count = min_items + random.below(extra_items + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const Kind kind = random.pick(items);
    append(token(random, kind));
    if (kind != Kind::add) continue;
    has_add = true;
    const Kind operand = random.pick(operands);
    append(token(random, operand));
    if (operand == Kind::end || operand == Kind::error) return line;
  }
  if (random.chance(percent_error)) append(token(random, Kind::error));
  if (random.chance(percent_comment)) append(std::string(random.pick(comments)));
  return line;
}

// A line longer than the buffer, padded with spaces so that the piece
// boundary falls just before, inside or just after its tail.
std::string long_line(Random& random) {
  const std::string head = random.chance(50) ? "add 1" : "total =";
  const std::string_view tail = random.pick(long_line_tails);
  const std::size_t into_tail = random.below(tail.size() + 1);
  return head + std::string(piece_size - into_tail - head.size(), ' ') + std::string(tail);
}

// Appends the quoted bytes, if any, to the parts of a shown line.
void flush_quoted(std::string& quoted, std::vector<NotationPart>& parts) {
  const std::vector<NotationPart> pieces = split_after_blanks(quoted);
  parts.insert(parts.end(), pieces.begin(), pieces.end());
  quoted.clear();
}

// A line as parts of C notation: its bytes, a long run of one byte as
// N * "b".
std::vector<NotationPart> shown_parts(std::string_view line) {
  std::vector<NotationPart> parts;
  std::string quoted;
  for (std::size_t at = 0; at < line.size();) {
    std::size_t run = 1;
    while (at + run < line.size() && line[at + run] == line[at]) ++run;
    if (run >= shown_run) {
      flush_quoted(quoted, parts);
      parts.push_back(
          {std::to_string(run) + " * \"" + c_escaped(line.substr(at, 1)) + "\"", false});
    } else {
      quoted += line.substr(at, run);
    }
    at += run;
  }
  flush_quoted(quoted, parts);
  return parts;
}

// Each line after its name, as wide as the page allows after the
// indent the listing is printed with.
std::string listing_of(const LinewalkExercise& exercise, std::string_view indent,
                       std::size_t width) {
  std::string listing;
  for (std::size_t i = 0; i < exercise.lines.size(); ++i)
    listing +=
        c_notation_lines(shown_parts(exercise.lines[i]),
                         std::string(indent) + "line " + std::to_string(i + 1) + ": ", width);
  return listing;
}

}  // namespace

LinewalkExercise linewalk_exercise(std::uint64_t seed, int level) {
  Random random(drawn_from(seed));
  LinewalkExercise exercise{.seed = seed, .level = level, .lines = {}};
  const std::size_t count = level == lowest_level ? lines_at_lowest_level : lines_above_it;
  std::vector<bool> has_add(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    bool add = false;
    exercise.lines.push_back(token_line(random, add));
    has_add[i] = add;
  }
  std::optional<std::size_t> long_one;
  if (level == highest_level) {
    long_one = random.below(count);
    exercise.lines[*long_one] = long_line(random);
    has_add[*long_one] = false;
  }
  // Every script exercises the command: if the draw left no add, one leads
  // a line that is not the long one.
  if (std::find(has_add.begin(), has_add.end(), true) == has_add.end()) {
    std::string& line = exercise.lines[long_one == 0 ? 1 : 0];
    line = "add " + token(random, Kind::number) + " " + line;
  }
  if (level > lowest_level && random.chance(percent_nul)) {
    std::string& line = exercise.lines[random.below(count)];
    // What follows the NUL is never read, add or not.
    bool unread_add = false;
    line += std::string(1, '\0') + " " + token_line(random, unread_add);
  }
  for (std::string& line : exercise.lines) line += '\n';
  if (random.chance(percent_no_last_newline)) exercise.lines.back().pop_back();
  return exercise;
}

std::string linewalk_script(const LinewalkExercise& exercise) {
  std::string script;
  for (const std::string& line : exercise.lines) script += line;
  return script;
}

std::string shown_line(std::string_view line) {
  std::string shown = c_notation_lines(shown_parts(line), "", std::string::npos);
  shown.pop_back();
  return shown;
}

std::string linewalk_exercise_text(std::uint64_t seed, int level, Form /*form*/) {
  const std::string listing = listing_of(linewalk_exercise(seed, level), "  ", page_width);
  return page_paragraph(
             "linewalk reads this script a line at a time with fgets, into one 4096-byte "
             "buffer: a line longer than 4095 bytes arrives in pieces of 4095, and do_line is "
             "given each piece as a line of its own. Each line is shown in C notation: \\n is "
             "its newline, \\0 a NUL, \\xNN a byte by its value in hex, N * \" \" a run of N "
             "spaces, and + joins the parts of a line, as do two strings side by side.") +
         "\n" + listing + "\n" +
         page_paragraph(
             "The token codes that get_token gives, skipping white space between "
             "tokens; tokens may also touch, as in 12ab, a number and then a name:") +
         "   5  the word add\n"
         "   1  a name: a letter, _ or a byte 0x80 and above, then those or digits\n"
         "   2  decimal digits\n"
         "   3  a string in double quotes; \\ takes the next byte as it is\n"
         "   4  any other printable byte, one at a time\n"
         "   0  the end of the line: its NUL, or a comment (# to the end of the line)\n"
         "  -1  an error, which ends the line: a control byte outside a string, or a\n"
         "      string with no closing quote\n" +
         page_paragraph(
             "do_line fetches one code after another until a code of 0 or less; for "
             "each 5 it calls cmd_add, which fetches the next code as the operand of "
             "add and does nothing with it.") +
         "\n" +
         page_paragraph(
             "Question: for each line that do_line is given, which codes are fetched, "
             "in order, and which of them does cmd_add take?");
}

std::string linewalk_exercise_file(std::uint64_t seed, int level) {
  return linewalk_script(linewalk_exercise(seed, level));
}

std::vector<std::string> linewalk_parts(std::uint64_t seed, int level) {
  std::vector<std::string> parts;
  const LinewalkExercise exercise = linewalk_exercise(seed, level);
  for (std::size_t i = 0; i < exercise.lines.size(); ++i) {
    const std::string_view line = exercise.lines[i];
    const std::string name = std::string(line_part) + std::to_string(i + 1);
    // The pieces fgets makes of it: a full buffer without a newline is a
    // piece, and the line goes on in the next.
    const bool whole =
        line.size() < piece_size || (line.size() == piece_size && line.back() == '\n');
    if (whole) {
      parts.push_back(name);
      continue;
    }
    for (std::size_t piece = 1, at = 0; at < line.size(); ++piece, at += piece_size)
      parts.push_back(name + std::string(piece_part) + std::to_string(piece));
  }
  return parts;
}

std::string linewalk_essentials(std::uint64_t seed, int level) {
  return listing_of(linewalk_exercise(seed, level), "", page_width - key_indent);
}

std::string codes_value(const std::vector<FetchedCode>& codes) {
  std::string value;
  for (const FetchedCode& code : codes)
    value +=
        (value.empty() ? "" : " ") +
        (code.operand_of_add ? "[" + std::to_string(code.code) + "]" : std::to_string(code.code));
  return value;
}

lessons::Reading linewalk_read_value(const lessons::Written& given) {
  const std::string_view name = given.name;
  const std::string_view written = given.value;
  std::string_view rest = name;
  auto number = [&]() {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    const bool read = error == std::errc() && end != rest.data() && value > 0;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return read;
  };
  bool known = rest.starts_with(line_part);
  if (known) rest.remove_prefix(line_part.size());
  known = known && number();
  if (known && rest.starts_with(piece_part)) {
    rest.remove_prefix(piece_part.size());
    known = number();
  }
  if (!known || !rest.empty())
    return {.value = {},
            .error = "no part '" + lessons::excerpt(name) +
                     "' in linewalk: give line N, or line N, piece K for a long line's pieces"};
  std::vector<FetchedCode> codes;
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = std::min(written.find_first_of(" \t", at), written.size());
    std::string_view word = written.substr(at, end - at);
    at = std::min(written.find_first_not_of(" \t", end), written.size());
    FetchedCode code{
        .code = 0, .operand_of_add = word.size() > 2 && word.front() == '[' && word.back() == ']'};
    if (code.operand_of_add) word = word.substr(1, word.size() - 2);
    // A sign is how some write a positive number; it changes nothing.
    if (word.size() > 1 && word.front() == '+' && word[1] != '-') word.remove_prefix(1);
    const auto [last, error] = std::from_chars(word.data(), word.data() + word.size(), code.code);
    if (word.empty() || error != std::errc() || last != word.data() + word.size())
      return {.value = {},
              .error = std::string(name) + " has '" + lessons::excerpt(word) +
                       "', not a code: write the codes in order, the operand of add in brackets, "
                       "as in 5 [2] 0"};
    codes.push_back(code);
  }
  return {.value = codes_value(codes), .error = {}};
}

}  // namespace quiz
