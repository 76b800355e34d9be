// SPDX-License-Identifier: BSD-2-Clause
// The form, a prediction read from it, and its grade, the same for every
// lesson: each lesson gives its parts and the reader of their values.
#include "lessons/grading.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "kit/escape.h"

namespace lessons {
namespace {

constexpr std::string_view blanks = " \t\r";
constexpr std::string_view seed_line = "seed";
constexpr std::string_view level_line = "level";
// How much of a line an error quotes: enough to find it, never a file's worth.
constexpr std::size_t most_excerpt_bytes = 40;
constexpr std::string_view cut_mark = "...";
// How many lines that cannot be read a row names, each with its reason.
constexpr std::size_t most_unread_named = 5;
// The lines that say who wrote a prediction.
constexpr std::array<std::string_view, 2> student_lines = {"name", "student"};
// The most of a student's name that a row shows.
constexpr std::size_t longest_student = 60;

std::optional<std::uint64_t> number(std::string_view text) {
  // A sign is how some write a positive number; it changes nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The seed or level line: it must name the exercise being graded, so that
// a file put under the wrong seed is never graded as that seed.
std::string header_error(std::string_view name, std::string_view written, std::uint64_t wanted) {
  const auto given = number(written);
  if (!given) return fmt::format("the {} is '{}', not a whole number", name, excerpt(written));
  if (*given != wanted)
    return fmt::format("this prediction is for {} {}, not {} {}", name, *given, name, wanted);
  return {};
}

// A value without the reason written after it: from the first # that
// begins the value or follows a blank, outside a quoted string (where a #
// may be one of the bytes asked for); an editor's curly quotes quote too.
std::string_view without_reason(std::string_view value) {
  bool quoted = false;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const std::string_view rest = value.substr(at);
    const char c = value[at];
    if (quoted) {
      if (c == '\\')
        ++at;
      else if (c == '"' || rest.starts_with(curly_closing_quote))
        quoted = false;
    } else if (c == '"' || rest.starts_with(curly_opening_quote)) {
      quoted = true;
    } else if (c == '#' && (at == 0 || value[at - 1] == ' ' || value[at - 1] == '\t')) {
      return trimmed(value.substr(0, at));
    }
  }
  return value;
}

// A part's name as the lessons spell it: lower case, one space between words.
std::string part_name(std::string_view written) {
  std::string name;
  for (const char c : lowercase(written))
    if ((c != ' ' && c != '\t') || (!name.empty() && name.back() != ' '))
      name += c == '\t' ? ' ' : c;
  return name;
}

}  // namespace

std::string excerpt(std::string_view bytes) {
  std::string whole = kit::escaped(bytes);
  if (whole.size() <= most_excerpt_bytes) return whole;
  // The longest head of whole characters whose escapes fit with the mark.
  // A run of continuation bytes longer than a character is cut anywhere.
  constexpr std::size_t longest_character = 4;
  std::string head;
  for (std::size_t end = 1, start = 0; end <= bytes.size(); ++end) {
    const bool continues =
        end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0U) == 0x80U;
    if (continues && end - start < longest_character) continue;
    start = end;
    std::string longer = kit::escaped(bytes.substr(0, end));
    if (longer.size() + cut_mark.size() > most_excerpt_bytes) break;
    head = std::move(longer);
  }
  return head + std::string(cut_mark);
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // The text has a non-blank here, so the second search cannot fail: for " 7\r" both searches give
  // 1, and the length is 1 - 1 + 1 = 1.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

std::string plain_quotes(std::string_view text) {
  // U+2018 and U+2019 are E2 80 98/99, U+201C and U+201D E2 80 9C/9D.
  constexpr std::string_view quote_lead = "\xE2\x80";
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at).starts_with(quote_lead) && at + 2 < text.size()) {
      const char last = text[at + 2];
      if (last == '\x98' || last == '\x99' || last == '\x9C' || last == '\x9D') {
        plain += last == '\x98' || last == '\x99' ? '\'' : '"';
        at += 2;
        continue;
      }
    }
    plain += text[at];
  }
  return plain;
}

std::optional<std::uint64_t> header_value(const std::vector<FormLine>& lines,
                                          std::string_view name) {
  for (const FormLine& line : lines) {
    const std::size_t colon = line.text.find(':');
    if (colon != std::string_view::npos && part_name(trimmed(line.text.substr(0, colon))) == name)
      return number(without_reason(trimmed(line.text.substr(colon + 1))));
  }
  return std::nullopt;
}

std::string blank_form(std::uint64_t seed, int level, const std::vector<std::string>& parts) {
  std::string form = fmt::format("{}: {}\n{}: {}\n", seed_line, seed, level_line, level);
  for (const std::string& part : parts) form += part + ":\n";
  return form;
}

// A part's written text goes in as it stands, so it must bring its own newlines; an empty one adds
// no line at all.
std::string filled_form(std::uint64_t seed, int level, const Key& key) {
  std::string form = fmt::format("{}: {}\n{}: {}\n", seed_line, seed, level_line, level);
  for (const Part& part : key.parts)
    form += part.written ? *part.written : fmt::format("{}: {}\n", part.name, part.value);
  return form;
}

namespace {

// A prediction as its lines are read: each part read so far, by name, with
// the line it was on (a lookup, not a search of the parts before it, so a
// long form reads in a time linear in its lines), and the parts given
// twice, which are taken from neither line, since which one the student
// meant is not the grader's guess.
struct FormReading {
  Prediction prediction;
  // The lines not read past the ones named, so that a file of junk makes
  // a row of a few lines, not of thousands.
  std::size_t unread_unnamed = 0;
  std::unordered_map<std::string, std::size_t> line_of_part;
  std::unordered_set<std::string> given_twice;
};

// The header lines and the student's name, which are no parts; false for
// any other line.
bool read_header(FormReading& reading, std::size_t number, const std::string& name,
                 std::string_view written, std::uint64_t seed, int level) {
  if (name == seed_line || name == level_line) {
    const std::string why =
        header_error(name, written, name == seed_line ? seed : static_cast<std::uint64_t>(level));
    if (!why.empty()) reading.prediction.errors.push_back(fmt::format("line {}: {}", number, why));
    return true;
  }
  if (std::find(student_lines.begin(), student_lines.end(), name) == student_lines.end())
    return false;
  if (reading.prediction.student.empty())
    reading.prediction.student = std::string(written.substr(0, longest_student));
  return true;
}

void read_line(FormReading& reading, const FormLine& form_line, std::uint64_t seed, int level,
               ValueReader reader) {
  const std::string_view line = form_line.text;
  auto unread = [&](const std::string& why) {
    if (reading.prediction.unread.size() < most_unread_named)
      reading.prediction.unread.push_back(fmt::format("line {}: {}", form_line.number, why));
    else
      ++reading.unread_unnamed;
  };
  if (line.empty() || line.front() == '#') return;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    unread(fmt::format("'{}' has no colon: write NAME: VALUE", excerpt(line)));
    return;
  }
  const std::string name = part_name(trimmed(line.substr(0, colon)));
  const std::string_view written = without_reason(trimmed(line.substr(colon + 1)));
  if (read_header(reading, form_line.number, name, written, seed, level)) return;
  if (const auto earlier = reading.line_of_part.find(name); earlier != reading.line_of_part.end()) {
    unread(fmt::format("{} is given twice, first on line {}, so neither counts", excerpt(name),
                       earlier->second));
    reading.given_twice.insert(name);
    return;
  }
  const Reading value = reader({.name = name, .value = written});
  if (!value.error.empty()) {
    unread(value.error);
    return;
  }
  reading.line_of_part.emplace(name, form_line.number);
  reading.prediction.values.push_back({name, written.empty() ? "" : value.value});
}

}  // namespace

Prediction read_prediction(const std::vector<FormLine>& lines, std::uint64_t seed, int level,
                           ValueReader reader) {
  FormReading reading;
  if (std::all_of(lines.begin(), lines.end(),
                  [](const FormLine& line) { return line.text.empty(); })) {
    reading.prediction.empty = true;
    return reading.prediction;
  }
  for (const FormLine& line : lines) read_line(reading, line, seed, level, reader);
  if (reading.unread_unnamed != 0)
    reading.prediction.unread.push_back(
        fmt::format("and {} more {} that cannot be read", reading.unread_unnamed,
                    reading.unread_unnamed == 1 ? "line" : "lines"));
  std::erase_if(reading.prediction.values, [&](const Prediction::Value& value) {
    return reading.given_twice.contains(value.name);
  });
  return reading.prediction;
}

Grade graded(const Key& key, const Prediction& prediction) {
  Grade grade;
  std::unordered_map<std::string_view, const std::string*> predicted;
  for (const Prediction::Value& value : prediction.values)
    predicted.emplace(value.name, &value.value);
  std::unordered_set<std::string_view> in_the_key;
  for (const Part& part : key.parts) {
    in_the_key.insert(part.name);
    const auto given = predicted.find(part.name);
    Mark mark{
        .part = &part, .predicted = given == predicted.end() ? "" : *given->second, .right = false};
    mark.right = !mark.predicted.empty() && mark.predicted == part.value;
    grade.maximum += part.points;
    if (mark.right) grade.score += part.points;
    grade.marks.push_back(std::move(mark));
  }
  for (const Prediction::Value& value : prediction.values)
    if (!in_the_key.contains(value.name)) grade.extra.push_back(value.name);
  return grade;
}

}  // namespace lessons
