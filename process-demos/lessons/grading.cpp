// SPDX-License-Identifier: BSD-2-Clause
// The form, a prediction read from it, and its grade, the same for every
// lesson: each lesson gives its parts and the reader of their values.
#include "lessons/grading.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>

#include "kit/escape.h"

namespace lessons {
namespace {

constexpr std::string_view blanks = " \t\r";
constexpr std::string_view seed_line = "seed";
constexpr std::string_view level_line = "level";
// What some editors put at the head of a UTF-8 file; it is not part of the form.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The whole text must be digits that fit 64 bits: from_chars takes no leading blank or plus sign,
// and stopping early, as at the x of 12x, leaves end short of the text's end.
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
  if (!given) return fmt::format("the {} is '{}', not a whole number", name, kit::escaped(written));
  if (*given != wanted)
    return fmt::format("this prediction is for {} {}, not {} {}", name, *given, name, wanted);
  return {};
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // The text has a non-blank here, so the second search cannot fail: for " 7\r" both searches give
  // 1, and the length is 1 - 1 + 1 = 1.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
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

Prediction read_prediction(std::string_view text, std::uint64_t seed, int level,
                           ValueReader reader) {
  Prediction prediction;
  // Runs parallel to prediction.values: both grow together at the loop's end, so an index in one
  // serves the other.
  std::vector<std::size_t> line_of_value;
  std::size_t number_of_line = 0;
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    // Without a final newline, end is the text's size and start passes it, which ends the loop.
    start = end + 1;
    ++number_of_line;
    auto fail = [&](const std::string& why) {
      prediction.errors.push_back(fmt::format("line {}: {}", number_of_line, why));
    };
    // Skipped lines are counted already, so the numbers in the errors match the student's file.
    if (line.empty() || line.front() == '#') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      fail(fmt::format("'{}' has no colon: write NAME: VALUE", kit::escaped(line)));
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
    // Only accepted lines are in values, so a part whose first line was refused may be given again
    // without counting as a duplicate.
    const auto earlier = std::find_if(prediction.values.begin(), prediction.values.end(),
                                      [&](const Prediction::Value& v) { return v.name == name; });
    if (earlier != prediction.values.end()) {
      fail(fmt::format(
          "{} is given twice, first on line {}", kit::escaped(name),
          line_of_value[static_cast<std::size_t>(earlier - prediction.values.begin())]));
      continue;
    }
    Reading reading = reader({.name = name, .value = written});
    if (!reading.error.empty()) {
      fail(reading.error);
      continue;
    }
    // A blank value is stored as empty whatever the reader returned, and still takes the name, so
    // a second line for that part is a duplicate.
    prediction.values.push_back({std::string(name), written.empty() ? "" : reading.value});
    line_of_value.push_back(number_of_line);
  }
  return prediction;
}

// Each mark points into key.parts, so the key must outlive the grade and its parts must not be
// moved. Only values are read here: a line that ended up in prediction.errors grades as if it were
// left blank.
Grade graded(const Key& key, const Prediction& prediction) {
  Grade grade;
  for (const Part& part : key.parts) {
    const auto given =
        std::find_if(prediction.values.begin(), prediction.values.end(),
                     [&](const Prediction::Value& v) { return v.name == part.name; });
    Mark mark{.part = &part,
              .predicted = given == prediction.values.end() ? "" : given->value,
              .right = false};
    // The comparison is exact, so the reader must spell values as the key does. The test for empty
    // keeps a blank from matching a part whose own value is empty.
    mark.right = !mark.predicted.empty() && mark.predicted == part.value;
    // Every part adds to the maximum, predicted or not: with parts worth 1 and 2 and only the
    // second right, the score is 2 of 3.
    grade.maximum += part.points;
    if (mark.right) grade.score += part.points;
    grade.marks.push_back(std::move(mark));
  }
  // Names the key lacks are listed but leave score and maximum as they are.
  for (const Prediction::Value& value : prediction.values)
    if (std::none_of(key.parts.begin(), key.parts.end(),
                     [&](const Part& part) { return part.name == value.name; }))
      grade.extra.push_back(value.name);
  return grade;
}

}  // namespace lessons
