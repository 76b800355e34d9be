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

#include "kit/escape.h"

namespace lessons {
namespace {

constexpr std::string_view blanks = " \t\r";
constexpr std::string_view seed_line = "seed";
constexpr std::string_view level_line = "level";
// The lines that say who wrote a prediction.
constexpr std::array<std::string_view, 2> student_lines = {"name", "student"};
// What some editors put at the head of a file; it is not part of the form.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16_little_endian_mark = "\xFF\xFE";
constexpr std::string_view utf16_big_endian_mark = "\xFE\xFF";
// What stands for a UTF-16 unit that is half of no pair.
constexpr char32_t replacement_character = 0xFFFD;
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
  if (!given) return fmt::format("the {} is '{}', not a whole number", name, kit::escaped(written));
  if (*given != wanted)
    return fmt::format("this prediction is for {} {}, not {} {}", name, *given, name, wanted);
  return {};
}

void append_utf8(std::string& text, char32_t code) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (code < 0x80) {
    text += byte(code);
  } else if (code < 0x800) {
    text += byte(0xC0 | (code >> 6U));
    text += byte(0x80 | (code & 0x3FU));
  } else if (code < 0x10000) {
    text += byte(0xE0 | (code >> 12U));
    text += byte(0x80 | ((code >> 6U) & 0x3FU));
    text += byte(0x80 | (code & 0x3FU));
  } else {
    text += byte(0xF0 | (code >> 18U));
    text += byte(0x80 | ((code >> 12U) & 0x3FU));
    text += byte(0x80 | ((code >> 6U) & 0x3FU));
    text += byte(0x80 | (code & 0x3FU));
  }
}

// UTF-16 as UTF-8; a unit that is half of no pair, or an odd last byte,
// is the replacement character, so that the grader can still name it.
std::string utf16_as_utf8(std::string_view bytes, bool little_endian) {
  std::string text;
  text.reserve(bytes.size());
  auto unit = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return little_endian ? (char32_t{second} << 8U) | first : (char32_t{first} << 8U) | second;
  };
  constexpr char32_t high_first = 0xD800;
  constexpr char32_t low_first = 0xDC00;
  constexpr char32_t low_end = 0xE000;
  std::size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    const char32_t code = unit(at);
    if (code < high_first || code >= low_end) {
      append_utf8(text, code);
      continue;
    }
    const char32_t next = at + 3 < bytes.size() ? unit(at + 2) : 0;
    if (code < low_first && next >= low_first && next < low_end) {
      append_utf8(text, 0x10000 + ((code - high_first) << 10U) + (next - low_first));
      at += 2;
    } else {
      append_utf8(text, replacement_character);
    }
  }
  if (at < bytes.size()) append_utf8(text, replacement_character);
  return text;
}

// The form's text as UTF-8, whichever of the encodings editors save it in.
std::string form_text(std::string_view bytes) {
  if (bytes.starts_with(byte_order_mark)) return std::string(bytes.substr(byte_order_mark.size()));
  if (bytes.starts_with(utf16_little_endian_mark))
    return utf16_as_utf8(bytes.substr(utf16_little_endian_mark.size()), true);
  if (bytes.starts_with(utf16_big_endian_mark))
    return utf16_as_utf8(bytes.substr(utf16_big_endian_mark.size()), false);
  return std::string(bytes);
}

// A value without the reason written after it: from the first # that
// begins the value or follows a blank, outside a quoted string (where a #
// may be one of the bytes asked for); an editor's curly quotes quote too.
std::string_view without_reason(std::string_view value) {
  constexpr std::string_view curly_opening = "\xE2\x80\x9C";
  constexpr std::string_view curly_closing = "\xE2\x80\x9D";
  bool quoted = false;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const std::string_view rest = value.substr(at);
    const char c = value[at];
    if (quoted) {
      if (c == '\\')
        ++at;
      else if (c == '"' || rest.starts_with(curly_closing))
        quoted = false;
    } else if (c == '"' || rest.starts_with(curly_opening)) {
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

// Each line of the form, without its line end and the blanks around it.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  std::size_t number_of_line = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    each(++number_of_line, trimmed(text.substr(start, end - start)));
    start = end + 1;
  }
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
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

std::optional<std::uint64_t> header_value(std::string_view form, std::string_view name) {
  const std::string text = form_text(form);
  std::optional<std::uint64_t> value;
  for_each_line(text, [&](std::size_t, std::string_view line) {
    const std::size_t colon = line.find(':');
    if (value || colon == std::string_view::npos ||
        part_name(trimmed(line.substr(0, colon))) != name)
      return;
    value = number(without_reason(trimmed(line.substr(colon + 1))));
  });
  return value;
}

std::string blank_form(std::uint64_t seed, int level, const std::vector<std::string>& parts) {
  std::string form = fmt::format("{}: {}\n{}: {}\n", seed_line, seed, level_line, level);
  for (const std::string& part : parts) form += part + ":\n";
  return form;
}

std::string filled_form(std::uint64_t seed, int level, const Key& key) {
  std::string form = fmt::format("{}: {}\n{}: {}\n", seed_line, seed, level_line, level);
  for (const Part& part : key.parts)
    form += part.written ? *part.written : fmt::format("{}: {}\n", part.name, part.value);
  return form;
}

Prediction read_prediction(std::string_view bytes, std::uint64_t seed, int level,
                           ValueReader reader) {
  Prediction prediction;
  const std::string text = form_text(bytes);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    prediction.empty = true;
    return prediction;
  }
  // The line each part was first given on; a part given twice is taken
  // from neither line, since which one the student meant is not the
  // grader's guess.
  std::unordered_map<std::string, std::size_t> line_of_part;
  std::unordered_map<std::string, bool> given_twice;
  for_each_line(text, [&](std::size_t number_of_line, std::string_view line) {
    auto unread = [&](const std::string& why) {
      prediction.unread.push_back(fmt::format("line {}: {}", number_of_line, why));
    };
    if (line.empty() || line.front() == '#') return;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      unread(fmt::format("'{}' has no colon: write NAME: VALUE", kit::escaped(line)));
      return;
    }
    const std::string name = part_name(trimmed(line.substr(0, colon)));
    const std::string_view written = without_reason(trimmed(line.substr(colon + 1)));
    if (name == seed_line || name == level_line) {
      const std::string why =
          header_error(name, written, name == seed_line ? seed : static_cast<std::uint64_t>(level));
      if (!why.empty())
        prediction.errors.push_back(fmt::format("line {}: {}", number_of_line, why));
      return;
    }
    if (std::find(student_lines.begin(), student_lines.end(), name) != student_lines.end()) {
      if (prediction.student.empty())
        prediction.student = std::string(written.substr(0, longest_student));
      return;
    }
    if (const auto earlier = line_of_part.find(name); earlier != line_of_part.end()) {
      unread(fmt::format("{} is given twice, first on line {}, so neither counts",
                         kit::escaped(name), earlier->second));
      given_twice[name] = true;
      return;
    }
    Reading reading = reader({.name = name, .value = written});
    if (!reading.error.empty()) {
      unread(reading.error);
      return;
    }
    line_of_part.emplace(name, number_of_line);
    prediction.values.push_back({name, written.empty() ? "" : reading.value});
  });
  std::erase_if(prediction.values,
                [&](const Prediction::Value& value) { return given_twice.contains(value.name); });
  return prediction;
}

Grade graded(const Key& key, const Prediction& prediction) {
  Grade grade;
  for (const Part& part : key.parts) {
    const auto given =
        std::find_if(prediction.values.begin(), prediction.values.end(),
                     [&](const Prediction::Value& v) { return v.name == part.name; });
    Mark mark{.part = &part,
              .predicted = given == prediction.values.end() ? "" : given->value,
              .right = false};
    mark.right = !mark.predicted.empty() && mark.predicted == part.value;
    grade.maximum += part.points;
    if (mark.right) grade.score += part.points;
    grade.marks.push_back(std::move(mark));
  }
  for (const Prediction::Value& value : prediction.values)
    if (std::none_of(key.parts.begin(), key.parts.end(),
                     [&](const Part& part) { return part.name == value.name; }))
      grade.extra.push_back(value.name);
  return grade;
}

}  // namespace lessons
