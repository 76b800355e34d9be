// SPDX-License-Identifier: BSD-2-Clause
// What the programs print, for the texts that more than one test holds
// them to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace expected_output {

// A message of the kit's as it reaches a pipe at 80 columns: its words
// filled, each line after the first indented by two, no word cut. Each
// line the message holds is filled on its own.
inline std::string reported(std::string_view message) {
  constexpr std::size_t width = 80;
  // A terminal gives a column to each character, not to each byte.
  const auto columns = [](std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
    return count;
  };
  std::string text;
  std::size_t line_start = 0;
  bool fresh = true;  // no word on the line yet
  std::size_t at = 0;
  while (at <= message.size()) {
    std::size_t end = message.find_first_of(" \n", at);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view word = message.substr(at, end - at);
    if (!fresh && columns(std::string_view(text).substr(line_start)) + 1 + columns(word) > width) {
      text += "\n  ";
      line_start = text.size() - 2;
    } else if (!fresh) {
      text += ' ';
    }
    text += word;
    fresh = false;
    if (end < message.size() && message[end] == '\n') {
      text += '\n';
      line_start = text.size();
      fresh = true;
    }
    at = end + 1;
  }
  return text + "\n";
}

// Words as the kit fills them into lines of 80 columns: one space between
// two, a new line before a word that would not fit, after `indent` spaces
// (`first_indent` before the first line's words).
inline std::string filled_words(const std::vector<std::string>& words, std::size_t indent,
                                std::size_t first_indent = 0) {
  constexpr std::size_t width = 80;
  const auto columns = [](std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
    return count;
  };
  std::string text(first_indent, ' ');
  std::size_t used = first_indent;
  bool fresh = true;
  for (const std::string& word : words) {
    if (!fresh && used + 1 + columns(word) > width) {
      text += "\n" + std::string(indent, ' ');
      used = indent;
      fresh = true;
    }
    if (!fresh) {
      text += ' ';
      ++used;
    }
    text += word;
    used += columns(word);
    fresh = false;
  }
  return text + "\n";
}

// The text's words, split at each space, filled so.
inline std::string filled_text(std::string_view text, std::size_t indent,
                               std::size_t first_indent = 0) {
  std::vector<std::string> words;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(' ', at);
    words.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return filled_words(words, indent, first_indent);
}

// A standard error's messages each on one line again: every break that
// filling made stands for a space.
inline std::string unwrapped(std::string text) {
  for (std::size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at))
    text.replace(at, 3, " ");
  return text;
}

// Each line of the text that is one of the kit's messages as reported,
// the others (the usage, a program's own) as they are: a standard error.
inline std::string reported_lines(std::string_view text) {
  std::string lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    lines += line.starts_with("process-demos")
                 ? reported(line)
                 : std::string(line) + (end == std::string_view::npos ? "" : "\n");
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// snapback's report, unoptimised: line 4 repeats line 2.
inline constexpr char snapback[] =
    "in f1():\n"
    "globval = 95, autoval = 96, regival = 97, volaval = 98, statval = 99\n"
    "after longjmp:\n"
    "globval = 95, autoval = 96, regival = 97, volaval = 98, statval = 99\n";

// lastwords when every registration takes.
inline constexpr char lastwords[] =
    "main is done\n"
    "first exit handler\n"
    "first exit handler\n"
    "second exit handler\n";

// lastwords when the registration of my_exit2 fails.
inline constexpr char lastwords_without_my_exit2[] =
    "can't register my_exit2main is done\n"
    "first exit handler\n"
    "first exit handler\n";

// process-demos quiz's usage, after a usage error or for --help, at 80
// columns.
inline constexpr char quiz_usage[] =
    "usage: process-demos quiz LESSON [--seed N] [--level L] [--answer]\n"
    "       process-demos quiz LESSON --seeds A-B --handout [--level L]\n"
    "       process-demos quiz --key LESSON --seeds A-B [--level L] [--full]\n"
    "       process-demos quiz LESSON --check FILE [--seed N] [--level L]\n"
    "       process-demos quiz --grade LESSON DIR [--seeds A-B] [--level L]\n"
    "                          [--csv | --summary]\n"
    "LESSON is snapback, lastwords, linewalk or paramdump; L is 1, 2 or 3, and 2 when\n"
    "not given.\n"
    "Each form also takes --class-file FILE, whose first line, a word kept from the\n"
    "students, draws every exercise from the word as well as the seed.\n";

}  // namespace expected_output
