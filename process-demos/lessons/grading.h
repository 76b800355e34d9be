// SPDX-License-Identifier: BSD-2-Clause
// A student's prediction and its grade: the answer in parts, each with its
// value as the grader reads it and the reason the answer gives; the
// prediction read from lines of NAME: VALUE; each part marked right or
// wrong, and the score out of the parts' points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lessons/form_file.h"

namespace lessons {

// One part of an answer: its name on the form, its value written as the
// form asks for it, why, and what it is worth.
struct Part {
  std::string name;
  std::string value;
  std::string reason;
  int points = 1;
  // The lines a filled-in form gives it, when it is not one line NAME: VALUE
  // (a part made of many lines, or of none).
  std::optional<std::string> written = std::nullopt;
  // The idea the part tests, which the class's summary counts misses by.
  std::string idea = {};
};

// The answer in parts, or why a real run could not give it.
struct Key {
  std::vector<Part> parts;
  std::string failure;
};

// A value as a lesson reads it: in the one spelling it is compared in, or
// why it cannot be read.
struct Reading {
  std::string value;
  std::string error;
};

// What a lesson's reader makes of one line: the part is unknown, or the
// value unreadable, when error says so; a blank value is nothing predicted,
// never an error.
struct Written {
  std::string_view name;
  std::string_view value;
};
using ValueReader = Reading (*)(const Written& line);

// A prediction as read from its file: each part's value in order; the
// lines that could not be read, each costing its own part alone; and the
// errors that stop the whole file from being graded (a seed or level line
// that names another exercise).
struct Prediction {
  struct Value {
    std::string name;
    std::string value;  // empty: the part was left blank
  };
  std::vector<Value> values;
  std::vector<std::string> unread;
  std::vector<std::string> errors;
  // Who wrote it, from a name: or student: line, as written.
  std::string student;
  // The file holds nothing but blanks: an upload that went wrong, not a
  // prediction of nothing.
  bool empty = false;
};

// Bytes of a line as an error quotes them: escaped as kit::escaped does,
// and cut, with "...", to at most 40 bytes.
std::string excerpt(std::string_view bytes);

// Text without the blanks (spaces, tabs, a carriage return) around it.
std::string_view trimmed(std::string_view text);
// ASCII letters in lower case, every other byte as it is.
std::string lowercase(std::string_view text);
// The typographic double quotes, in UTF-8, that an editor puts for ".
inline constexpr std::string_view curly_opening_quote = "\xE2\x80\x9C";
inline constexpr std::string_view curly_closing_quote = "\xE2\x80\x9D";
// Typographic quotes and apostrophes (U+2018, U+2019, U+201C, U+201D) as
// their ASCII forms, for answers whose bytes are ASCII.
std::string plain_quotes(std::string_view text);
// The value of a header line (seed: or level:) of a form, spelt in any
// case, if the form has one that is a whole number.
std::optional<std::uint64_t> header_value(const std::vector<FormLine>& lines,
                                          std::string_view name);

// The form a student fills in: the seed and level, then one line a part.
std::string blank_form(std::uint64_t seed, int level, const std::vector<std::string>& parts);
// The same form filled in with the answer's values.
std::string filled_form(std::uint64_t seed, int level, const Key& key);
// Reads a prediction for the seed and level, as a student may write it:
// names in any case, a reason after a value behind a # outside quotes, a
// name: line. A seed or level line that names another exercise is an
// error; a line the reader refuses is unread, and costs its part alone.
Prediction read_prediction(const std::vector<FormLine>& lines, std::uint64_t seed, int level,
                           ValueReader reader);

// One part as marked: the answer's part, what was predicted, and whether
// it was right.
struct Mark {
  const Part* part = nullptr;
  std::string predicted;  // empty when nothing was predicted
  bool right = false;
};

struct Grade {
  std::vector<Mark> marks;
  // Parts predicted that the answer does not have: wrong guesses of how
  // many there are, which the answer's own parts already count against.
  std::vector<std::string> extra;
  int score = 0;
  int maximum = 0;
};
Grade graded(const Key& key, const Prediction& prediction);

}  // namespace lessons
