// SPDX-License-Identifier: BSD-2-Clause
// The form, a prediction read from it, and its grade, the same for every
// lesson: each lesson gives its parts and the reader of their values.
#include "lessons/grading.h"

#include <fmt/format.h>

#include <algorithm>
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

std::optional<std::uint64_t> number(std::string_view text) {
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
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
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

Prediction read_prediction(const std::vector<FormLine>& lines, std::uint64_t seed, int level,
                           ValueReader reader) {
  Prediction prediction;
  // Each part read so far, by name, with the line it was on: a lookup, not
  // a search of the parts before it, so that a long form reads in a time
  // linear in its lines.
  std::unordered_map<std::string_view, std::size_t> line_of_part;
  for (const FormLine& form_line : lines) {
    const std::string_view line = form_line.text;
    auto fail = [&](const std::string& why) {
      prediction.errors.push_back(fmt::format("line {}: {}", form_line.number, why));
    };
    if (line.empty() || line.front() == '#') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      fail(fmt::format("'{}' has no colon: write NAME: VALUE", excerpt(line)));
      continue;
    }
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view written = trimmed(line.substr(colon + 1));
    if (name == seed_line || name == level_line) {
      const std::string why =
          header_error(name, written, name == seed_line ? seed : static_cast<std::uint64_t>(level));
      if (!why.empty()) fail(why);
      continue;
    }
    if (const auto earlier = line_of_part.find(name); earlier != line_of_part.end()) {
      fail(fmt::format("{} is given twice, first on line {}", excerpt(name), earlier->second));
      continue;
    }
    Reading reading = reader({.name = name, .value = written});
    if (!reading.error.empty()) {
      fail(reading.error);
      continue;
    }
    prediction.values.push_back({std::string(name), written.empty() ? "" : reading.value});
    line_of_part.emplace(name, form_line.number);
  }
  return prediction;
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
