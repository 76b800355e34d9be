// SPDX-License-Identifier: BSD-2-Clause
// A graded lab from process-demos quiz, as an instructor runs it: handouts
// whose forms, filled in with the key's answers, earn full marks, and lose
// exactly one part's points for one part changed; a prediction that cannot
// be read is named with its line, never scored; and the exercise texts of
// a few seeds of each level, held to the golden files checked in.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "escape_cases.h"
#include "expected_output.h"
#include "kit/paths.h"
#include "kit/unique_fd.h"
#include "lessons/exercises.h"
#include "lessons/form_file.h"
#include "lessons/lastwords/lastwords.h"
#include "lessons/linewalk/linewalk.h"
#include "lessons/paramdump/paramdump.h"
#include "lessons/registry.h"
#include "quiz_run.h"
#include "run_program.h"

namespace {

using testing_support::QuizRun;
using testing_support::RunResult;

constexpr std::uint64_t first_seed = 1;
constexpr std::uint64_t last_seed = 30;

// The run whose answers come from real runs: for lastwords, whose answers
// build each variant, the cache the suite keeps, so that each is built
// once for every run of the suite, whichever test asks first; else fresh.
const QuizRun& answering_run(std::string_view lesson, std::optional<QuizRun>& kept,
                             const QuizRun& fresh) {
  if (lesson != "lastwords") return fresh;
  return kept.emplace(std::string(QUIZ_KEPT_CACHE) + "/it's cached");
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> pages_of(const std::string& handout) {
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t feed; (feed = handout.find('\f', start)) != std::string::npos; start = feed + 1)
    pages.push_back(handout.substr(start, feed - start));
  pages.push_back(handout.substr(start));
  return pages;
}

// The blank form at the end of a page: from its seed line on.
std::vector<std::string> form_of(const std::string& page, std::uint64_t seed) {
  const std::size_t at = page.rfind("\nseed: " + std::to_string(seed) + "\n");
  if (at == std::string::npos) return {};
  return testing_support::lines_of(page.substr(at + 1));
}

// Each seed's answer in the key: the lines at the left margin under its
// heading, NAME: VALUE; the exercise's essentials are indented.
std::map<std::uint64_t, std::vector<std::pair<std::string, std::string>>> key_answers(
    const std::string& key, std::string_view lesson, int level) {
  std::map<std::uint64_t, std::vector<std::pair<std::string, std::string>>> answers;
  std::uint64_t seed = 0;
  bool in_block = false;
  const std::string heading = std::string(lesson) + ", seed ";
  for (const std::string& line : testing_support::lines_of(key)) {
    if (line.starts_with(heading)) {
      seed = std::stoull(line.substr(heading.size()));
      EXPECT_EQ(line, heading + std::to_string(seed) + ", level " + std::to_string(level));
      in_block = true;
      continue;
    }
    if (!in_block || line.empty() || line.starts_with("  ")) continue;
    const std::size_t colon = line.find(": ");
    EXPECT_NE(colon, std::string::npos) << line;
    if (colon == std::string::npos) continue;
    answers[seed].emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return answers;
}

// Another value for a part, one its lesson reads, that is surely wrong.
std::string changed(std::string_view lesson, const std::string& name, const std::string& value) {
  if (lesson == "snapback") return value == "indeterminate" ? "1234" : "indeterminate";
  if (lesson == "linewalk") return value + " 0";
  if (lesson == "paramdump")
    return name == "entries" ? std::to_string(std::stoul(value) + 1) : "\"changed\"";
  return value + " changed";
}

struct Case {
  std::string name;
  const lessons::Lesson* lesson;
  int level;
};

std::vector<Case> every_lesson_and_level() {
  std::vector<Case> cases;
  for (const lessons::Lesson& lesson : lessons::registry())
    for (int level = quiz::lowest_level; level <= quiz::highest_level; ++level)
      cases.push_back(
          {std::string(lesson.name) + "_level_" + std::to_string(level), &lesson, level});
  return cases;
}

// The grading table's row, as grade prints it.
std::string table_row(std::uint64_t seed, int score, std::size_t maximum,
                      const std::string& missed) {
  std::ostringstream row;
  row << "  " << (seed < 10 ? " " : "") << seed << "  "
      << std::string(5 - std::to_string(score).size(), ' ') << score << "  "
      << std::string(7 - std::to_string(maximum).size(), ' ') << maximum;
  if (!missed.empty()) row << "  " << missed;
  return row.str() + "\n";
}

// A name as students spell it: as the form has it, capitalised, or in
// capitals, by the seed.
std::string name_as_written(const std::string& name, std::uint64_t seed) {
  std::string written = name;
  if (seed % 3 == 0)
    std::transform(written.begin(), written.end(), written.begin(), [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
  else if (seed % 3 == 1 && !written.empty() && written[0] >= 'a' && written[0] <= 'z')
    written[0] = static_cast<char>(written[0] - 'a' + 'A');
  return written;
}

// A right value as students write it: another word for indeterminate, a
// sign, an editor's curly quotes, another way to say no line is printed.
std::string value_as_written(std::string_view lesson, const std::string& part,
                             const std::string& value, std::uint64_t seed, std::size_t index) {
  const bool odd = seed % 2 == 1;
  const bool number = !value.empty() && value[0] >= '0' && value[0] <= '9';
  if (lesson == "snapback" && value == "indeterminate") return odd ? "Indeterminate." : "UNDEFINED";
  if ((lesson == "snapback" || (lesson == "paramdump" && part == "entries") ||
       lesson == "linewalk") &&
      number && odd)
    return "+" + value;
  if (lesson == "paramdump" && part != "entries" && !odd && value.size() >= 2)
    return "\u201c" + value.substr(1, value.size() - 2) + "\u201d";
  if (lesson == "lastwords" && value == quiz::lastwords_no_line) {
    constexpr std::array<const char*, 4> no_line = {"none", "-", "", "(None)"};
    return no_line[(seed + index) % no_line.size()];
  }
  if (lesson == "lastwords") {
    std::string curly;
    for (const char c : value) curly += c == '\'' ? std::string("\u2019") : std::string(1, c);
    return curly;
  }
  return value;
}

// A grades table as it prints at 80 columns: each row too wide goes on
// under its parts missed, which the heading's column shows. A few rows of
// the lab sheet and of the tests below are held to it as printed.
std::string grades_at_80(const std::string& text) {
  std::string wrapped;
  std::size_t missed_column = std::string::npos;
  for (const std::string& line : testing_support::lines_of(text)) {
    if (missed_column == std::string::npos) missed_column = line.find("parts missed");
    if (missed_column == std::string::npos || line.size() <= 80 || line.size() <= missed_column) {
      wrapped += line + "\n";
      continue;
    }
    std::vector<std::string> words{line.substr(0, missed_column - 1)};
    const std::string missed = line.substr(missed_column);
    for (std::size_t at = 0;;) {
      const std::size_t end = missed.find(' ', at);
      words.push_back(missed.substr(at, end == std::string::npos ? end : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    wrapped += expected_output::filled_words(words, missed_column);
  }
  return wrapped;
}

// UTF-8 as UTF-16, little-endian, with its byte order mark, as a common
// editor saves "Unicode" text; every character here is in the first plane.
std::string as_utf16(std::string_view text) {
  std::string bytes = "\xFF\xFE";
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    unsigned code = length == 1 ? lead : length == 2 ? lead & 0x1FU : lead & 0x0FU;
    for (std::size_t i = 1; i < length; ++i)
      code = (code << 6U) | (static_cast<unsigned char>(text[at + i]) & 0x3FU);
    bytes += static_cast<char>(code & 0xFFU);
    bytes += static_cast<char>(code >> 8U);
    at += length;
  }
  return bytes;
}

class QuizLab : public testing::TestWithParam<Case> {};

TEST_P(QuizLab, KeysAnswersEarnFullMarksAndOnePartChangedLosesItsPoints) {
  const Case& c = GetParam();
  const std::string_view name = c.lesson->name;
  // lastwords' variants are the build machine's programs, run with the
  // target's shim.
  if (EMULATED_BUILD && (name == "paramdump" || name == "lastwords"))
    GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun fresh;
  std::optional<QuizRun> kept;
  const QuizRun& run = answering_run(name, kept, fresh);
  const std::string seeds = std::to_string(first_seed) + "-" + std::to_string(last_seed);
  const std::string level = std::to_string(c.level);

  const RunResult handout =
      fresh.quiz({std::string(name), "--seeds", seeds, "--handout", "--level", level});
  ASSERT_TRUE(testing_support::exited_zero_quietly(handout));
  const std::vector<std::string> pages = pages_of(handout.out);
  ASSERT_EQ(pages.size(), last_seed - first_seed + 1);
  // A handout makes no file, so it names none.
  EXPECT_FALSE(std::filesystem::exists(fresh.cache()));

  const RunResult key = run.quiz({"--key", std::string(name), "--seeds", seeds, "--level", level});
  ASSERT_TRUE(testing_support::exited_zero_quietly(key));
  const auto answers = key_answers(key.out, name, c.level);
  ASSERT_EQ(answers.size(), pages.size());

  const std::string full = run.folder("full");
  const std::string one_off = run.folder("one off");
  const std::string slipped = run.folder("as students write");
  std::string full_table = "seed  score  maximum  parts missed\n";
  std::string one_off_table = full_table;
  std::string slipped_table = "seed  score  maximum  student     parts missed\n";
  std::size_t maximum = 0;
  for (std::uint64_t seed = first_seed; seed <= last_seed; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string& page = pages[seed - first_seed];
    EXPECT_TRUE(page.starts_with(lessons::exercise_heading(*c.lesson, seed, c.level) + "\n\n"));
    for (const char* giveaway : {"--answer", "process-demos fail", "process-demos trace",
                                 "process-demos builds", "/process-demos/quiz"})
      EXPECT_EQ(page.find(giveaway), std::string::npos) << giveaway;

    // The form lists the first parts of the answer, one line each, and is
    // filled in with every line of the key's answer, in the key's order: a
    // lesson may ask for more lines than its form lists (paramdump's
    // entries, whose number is the question).
    const auto& answer = answers.at(seed);
    std::vector<std::string> form;
    for (const std::string& line : form_of(page, seed))
      if (!line.empty()) form.push_back(line);
    ASSERT_GE(answer.size(), form.size()) << page;
    ASSERT_GT(answer.size(), 2U) << page;
    const std::vector<std::string> parts = c.lesson->parts(seed, c.level);
    // The part a line of the answer counts for: its own, or else the last.
    auto part_of = [&](const std::string& line) {
      return std::find(parts.begin(), parts.end(), line) != parts.end() ? line : parts.back();
    };
    std::string filled;
    std::string with_one_changed;
    // Slips an instructor accepts: a name line, names in any case, a
    // reason after each value, another spelling of the same value, CRLF.
    const std::string line_end = seed % 2 == 1 ? "\r\n" : "\n";
    std::string as_written = "Name: Student " + std::to_string(seed) + line_end;
    const std::size_t changed_part = 2 + seed % (answer.size() - 2);
    for (std::size_t i = 0; i < answer.size(); ++i) {
      const auto& [part, value] = answer[i];
      // The seed and level come filled in; the parts are blank.
      const bool given = i < 2;
      if (i < form.size()) EXPECT_EQ(form[i], given ? part + ": " + value : part + ":");
      as_written += name_as_written(part, seed) + ": " +
                    (given ? value : value_as_written(name, part, value, seed, i)) +
                    "   # my reason" + line_end;
      if (given) {
        filled += part + ": " + value + "\n";
        with_one_changed += part + ": " + value + "\n";
        continue;
      }
      filled += part + ": " + value + "\n";
      with_one_changed +=
          part + ": " + (i == changed_part ? changed(name, part, value) : value) + "\n";
    }
    write(full + "/" + std::to_string(seed) + ".txt", filled);
    write(one_off + "/" + std::to_string(seed) + ".txt", with_one_changed);
    write(slipped + "/" + std::to_string(seed) + ".txt", seed == first_seed ? as_utf16(as_written)
                                                         : seed == first_seed + 1
                                                             ? "\xEF\xBB\xBF" + as_written
                                                             : as_written);
    // Every part is worth a point, and every seed of a level has as many.
    if (maximum == 0) maximum = parts.size();
    EXPECT_EQ(parts.size(), maximum);
    full_table += table_row(seed, static_cast<int>(maximum), maximum, "");
    std::string slipped_row = table_row(seed, static_cast<int>(maximum), maximum, "");
    slipped_row.insert(slipped_row.size() - 1, "  Student " + std::to_string(seed));
    slipped_table += slipped_row;
    one_off_table += table_row(seed, static_cast<int>(maximum) - 1, maximum,
                               part_of(answer[changed_part].first));
  }
  const std::string heading =
      "Grades: " + std::string(name) + ", level " + level + ", the predictions in ";
  const RunResult graded = run.quiz({"--grade", std::string(name), full, "--level", level});
  EXPECT_TRUE(testing_support::exited_zero_quietly(graded));
  EXPECT_TRUE(
      testing_support::same_text(grades_at_80(heading + full + "\n" + full_table), graded.out));
  const RunResult one_graded = run.quiz({"--grade", std::string(name), one_off, "--level", level});
  EXPECT_TRUE(testing_support::exited_zero_quietly(one_graded));
  EXPECT_TRUE(testing_support::same_text(grades_at_80(heading + one_off + "\n" + one_off_table),
                                         one_graded.out));
  const RunResult slips_graded =
      run.quiz({"--grade", std::string(name), slipped, "--level", level});
  EXPECT_TRUE(testing_support::exited_zero_quietly(slips_graded));
  EXPECT_TRUE(testing_support::same_text(grades_at_80(heading + slipped + "\n" + slipped_table),
                                         slips_graded.out));
}

INSTANTIATE_TEST_SUITE_P(Lessons, QuizLab, testing::ValuesIn(every_lesson_and_level()),
                         testing_support::CaseName());

// A last line of exactly 4095 bytes without a newline fills fgets' buffer
// once: one piece, which the handout's form and the key both name so.
TEST(QuizForm, ALastLineThatFillsTheBufferIsOnePiece) {
  const QuizRun run;
  const RunResult handout =
      run.quiz({"linewalk", "--handout", "--seeds", "298-298", "--level", "3"});
  ASSERT_TRUE(testing_support::exited_zero_quietly(handout));
  const std::vector<std::string> parts = {"line 1", "line 2", "line 3", "line 4, piece 1"};
  std::vector<std::string> form = {"seed: 298", "level: 3"};
  for (const std::string& part : parts) form.push_back(part + ":");
  EXPECT_EQ(form_of(handout.out, 298), form);
  const RunResult key = run.quiz({"--key", "linewalk", "--seeds", "298-298", "--level", "3"});
  ASSERT_TRUE(testing_support::exited_zero_quietly(key));
  const auto answers = key_answers(key.out, "linewalk", 3);
  std::vector<std::string> named;
  for (const auto& [part, value] : answers.at(298))
    if (part != "seed" && part != "level") named.push_back(part);
  EXPECT_EQ(named, parts);
}

// --- The generators pinned: a change to an exercise shows in review, and
// is made on purpose, with the golden file written again by the command
//   process-demos quiz LESSON --seeds 1-3 --handout --level L > tests/golden/LESSON-level-L.txt

class QuizGolden : public testing::TestWithParam<Case> {};

TEST_P(QuizGolden, HandoutOfSeedsOneToThreeIsTheGoldenText) {
  const Case& c = GetParam();
  const std::string golden = std::string(PROJECT_SOURCE) + "/tests/golden/" +
                             std::string(c.lesson->name) + "-level-" + std::to_string(c.level) +
                             ".txt";
  ASSERT_TRUE(std::filesystem::is_regular_file(golden)) << golden;
  const QuizRun run;
  const RunResult handout = run.quiz({std::string(c.lesson->name), "--seeds", "1-3", "--handout",
                                      "--level", std::to_string(c.level)});
  EXPECT_TRUE(testing_support::exited_zero_quietly(handout));
  EXPECT_TRUE(testing_support::same_text(contents(golden), handout.out)) << golden;
  // A range of one seed is that seed's page alone.
  const std::vector<std::string> pages = pages_of(contents(golden));
  ASSERT_EQ(pages.size(), 3u) << golden;
  for (int seed = 1; seed <= 3; ++seed) {
    const std::string one = std::to_string(seed) + "-" + std::to_string(seed);
    const RunResult page = run.quiz({std::string(c.lesson->name), "--seeds", one, "--handout",
                                     "--level", std::to_string(c.level)});
    EXPECT_TRUE(testing_support::exited_zero_quietly(page)) << one;
    EXPECT_TRUE(testing_support::same_text(pages[static_cast<std::size_t>(seed - 1)], page.out))
        << one;
  }
}

INSTANTIATE_TEST_SUITE_P(Lessons, QuizGolden, testing::ValuesIn(every_lesson_and_level()),
                         testing_support::CaseName());

// --- Every page prints whole: a handout page or a key block within the
// page's width and lines, whatever the seed and level, so that a plain text
// printer gives each its own sheet with the form beside its question; and
// a line of C notation (a string of paramdump, linewalk's line) holds whole
// strings, never one cut across lines.

// Whether the line ends outside a double-quoted string, a backslash taking
// the byte after it.
bool strings_closed(std::string_view line) {
  bool open = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (open && line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      open = !open;
    }
  }
  return !open;
}

// Whether the line is C notation: it starts, after its indent, with a
// string or with a line's name.
bool in_c_notation(std::string_view line) {
  const std::size_t text = line.find_first_not_of(' ');
  return text != std::string_view::npos &&
         (line[text] == '"' || line.substr(text).starts_with("line "));
}

// What is wrong with a page or a key block: its lines over the width, its
// length over the page, a string cut across lines.
std::string off_the_page(const std::string& page) {
  std::string wrong;
  const std::vector<std::string> lines = testing_support::lines_of(page);
  if (lines.size() > quiz::page_lines) wrong += std::to_string(lines.size()) + " lines\n";
  for (const std::string& line : lines) {
    if (line.size() > quiz::page_width) wrong += "too wide: " + line + "\n";
    if (in_c_notation(line) && !strings_closed(line)) wrong += "string cut: " + line + "\n";
  }
  return wrong;
}

// The strings of C notation that lines hold, one after another, as one.
std::string strings_joined(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::string line : lines) {
    line = line.substr(line.find('"'));
    if (line.ends_with(" +")) line.resize(line.size() - 2);
    EXPECT_TRUE(line.size() >= 2 && line.front() == '"' && line.back() == '"') << line;
    joined += line.substr(1, line.size() - 2);
  }
  return joined;
}

class QuizPage : public testing::TestWithParam<Case> {};

TEST_P(QuizPage, EveryHandoutPageAndKeyBlockFitsAPrintedPage) {
  const Case& c = GetParam();
  const std::string seeds = std::to_string(first_seed) + "-" + std::to_string(last_seed);
  const QuizRun run;
  const RunResult handout = run.quiz({std::string(c.lesson->name), "--seeds", seeds, "--handout",
                                      "--level", std::to_string(c.level)});
  ASSERT_TRUE(testing_support::exited_zero_quietly(handout));
  const std::vector<std::string> pages = pages_of(handout.out);
  ASSERT_EQ(pages.size(), last_seed - first_seed + 1);
  for (std::uint64_t seed = first_seed; seed <= last_seed; ++seed) {
    const std::string& page = pages[seed - first_seed];
    EXPECT_EQ(off_the_page(page), "") << page;
    if (c.lesson->name != "paramdump") continue;
    // The command line in C notation: the lines after the paragraph that
    // introduces it, up to the blank line, hold its bytes exactly.
    const std::vector<std::string> lines = testing_support::lines_of(page);
    auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.ends_with("make one line:");
    });
    ASSERT_NE(at, lines.end()) << page;
    const auto end = std::find(at, lines.end(), "");
    EXPECT_EQ(strings_joined({at + 1, end}),
              quiz::c_escaped(quiz::paramdump_exercise(seed, c.level).command_line))
        << page;
  }
  // Their keys are real runs of the build machine's programs.
  if (EMULATED_BUILD && (c.lesson->name == "paramdump" || c.lesson->name == "lastwords")) return;
  std::optional<QuizRun> kept;
  const RunResult key = answering_run(c.lesson->name, kept, run)
                            .quiz({"--key", std::string(c.lesson->name), "--seeds", seeds,
                                   "--level", std::to_string(c.level)});
  ASSERT_TRUE(testing_support::exited_zero_quietly(key));
  std::size_t blocks = 0;
  for (std::size_t start = key.out.find("\n\n"); start != std::string::npos; ++blocks) {
    const std::size_t end = key.out.find("\n\n", start + 2);
    const std::string block =
        key.out.substr(start + 2, end == std::string::npos ? end : end - start - 1);
    EXPECT_EQ(off_the_page(block), "") << block;
    start = end;
  }
  EXPECT_EQ(blocks, last_seed - first_seed + 1);
}

INSTANTIATE_TEST_SUITE_P(Lessons, QuizPage, testing::ValuesIn(every_lesson_and_level()),
                         testing_support::CaseName());

// --- Every string a handout prints in C notation, compiled: the compiler
// reads each as the bytes it stands for, and a hex escape never swallows
// the digit after it.

// The bytes as a C string in which every byte is a three-digit octal
// escape, which ends by itself.
std::string octal_literal(std::string_view bytes) {
  std::string literal = "\"";
  for (const char c : bytes) literal += fmt::format("\\{:03o}", static_cast<unsigned char>(c));
  return literal + "\"";
}

// The notation (strings, N * "b" runs, + between them) as calls that
// gather its bytes, or the reason it cannot be read so.
std::string gathering_calls(std::string_view notation) {
  std::string calls;
  for (std::size_t at = 0; at < notation.size();) {
    const char c = notation[at];
    if (c == ' ' || c == '\n' || c == '+') {
      ++at;
      continue;
    }
    std::string count;
    while (at < notation.size() && notation[at] >= '0' && notation[at] <= '9')
      count += notation[at++];
    if (!count.empty()) {
      if (!notation.substr(at).starts_with(" * \"")) return "#error unread run\n";
      at += 3;
    }
    if (at >= notation.size() || notation[at] != '"') return "#error unread notation\n";
    // The strings up to the next +, as C joins them.
    std::string strings;
    while (at < notation.size() && notation[at] == '"') {
      const std::size_t start = at++;
      while (at < notation.size() && notation[at] != '"') at += notation[at] == '\\' ? 2 : 1;
      strings += std::string(notation.substr(start, ++at - start)) + " ";
      while (at < notation.size() && notation[at] == ' ') ++at;
    }
    calls += count.empty() ? "  got.add(" + strings + ");\n"
                           : "  got.run(" + count + ", " + strings + ");\n";
  }
  return calls;
}

TEST(QuizCNotation, EveryPrintedStringIsTheBytesItShows) {
  std::string source =
      "#include <cstddef>\n"
      "struct Gathered {\n"
      "  char bytes[8192] = {};\n"
      "  std::size_t size = 0;\n"
      "  template <std::size_t N> constexpr void add(const char (&s)[N]) {\n"
      "    for (std::size_t i = 0; i + 1 < N; ++i) bytes[size++] = s[i];\n"
      "  }\n"
      "  constexpr void run(std::size_t count, const char (&s)[2]) {\n"
      "    for (std::size_t i = 0; i < count; ++i) bytes[size++] = s[0];\n"
      "  }\n"
      "  template <std::size_t N> constexpr bool is(const char (&s)[N]) const {\n"
      "    if (size != N - 1) return false;\n"
      "    for (std::size_t i = 0; i < size; ++i) if (bytes[i] != s[i]) return false;\n"
      "    return true;\n"
      "  }\n"
      "};\n";
  std::size_t strings = 0;
  const auto check = [&](const std::string& name, const std::string& notation,
                         std::string_view bytes) {
    source += fmt::format(
        "constexpr bool shows_{}() {{\n  Gathered got;\n{}  return got.is({});\n}}\n"
        "static_assert(shows_{}(), \"{}\");\n",
        strings, gathering_calls(notation), octal_literal(bytes), strings, name);
    ++strings;
  };
  const QuizRun run;
  for (const Case& c : every_lesson_and_level()) {
    if (c.lesson->name != "linewalk" && c.lesson->name != "paramdump") continue;
    const RunResult handout = run.quiz({std::string(c.lesson->name), "--seeds",
                                        fmt::format("{}-{}", first_seed, last_seed), "--handout",
                                        "--level", std::to_string(c.level)});
    ASSERT_TRUE(testing_support::exited_zero_quietly(handout));
    const std::vector<std::string> pages = pages_of(handout.out);
    ASSERT_EQ(pages.size(), last_seed - first_seed + 1);
    for (std::uint64_t seed = first_seed; seed <= last_seed; ++seed) {
      const std::vector<std::string> lines = testing_support::lines_of(pages[seed - first_seed]);
      const std::string where = fmt::format("{} seed {} level {}", c.lesson->name, seed, c.level);
      if (c.lesson->name == "paramdump") {
        auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
          return line.ends_with("make one line:");
        });
        ASSERT_NE(at, lines.end()) << where;
        std::string notation;
        for (++at; at != lines.end() && !at->empty(); ++at) notation += *at + "\n";
        check(where, notation, quiz::paramdump_exercise(seed, c.level).command_line);
        continue;
      }
      const quiz::LinewalkExercise exercise = quiz::linewalk_exercise(seed, c.level);
      for (std::size_t i = 0; i < exercise.lines.size(); ++i) {
        const std::string lead = fmt::format("  line {}: ", i + 1);
        auto at = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.starts_with(lead); });
        ASSERT_NE(at, lines.end()) << where << lead;
        std::string notation = at->substr(lead.size()) + "\n";
        while (at->ends_with(" +") && ++at != lines.end()) notation += *at + "\n";
        check(fmt::format("{} line {}", where, i + 1), notation, exercise.lines[i]);
      }
    }
  }
  const testing_support::ScratchDir scratch("c-notation");
  const std::string file = scratch.path() + "/strings.cpp";
  write(file, source);
  const RunResult compiled =
      testing_support::run_program(CXX_COMPILER, {{CXX_COMPILER, "-std=c++20", "-fsyntax-only",
                                                   "-Wall", "-Werror", "-pedantic-errors", file}});
  EXPECT_TRUE(testing_support::exited_zero_quietly(compiled)) << compiled.err;
}

// --- The compact key: a short block a seed, the exercise's essentials in
// its own notation, then the form filled in.

TEST(QuizKey, IsAShortBlockASeed) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string key;
  } rows[] = {
      {"snapback",
       {"--key", "snapback", "--seeds", "4-5"},
       "Answer key: snapback, level 2, seeds 4 to 5\n"
       "\n"
       "snapback, seed 4, level 2\n"
       "  built with g++ at -O0\n"
       "  at file scope: int globval; int autoval; int regival;\n"
       "  in main: static int volaval; int statval;\n"
       "  second value set before setjmp: none\n"
       "  line 2: globval = 74, autoval = 92, regival = 39, volaval = 35, statval = 61\n"
       "seed: 4\nlevel: 2\nglobval: 74\nautoval: 92\nregival: 39\nvolaval: 35\n"
       "statval: indeterminate\n"
       "\n"
       "snapback, seed 5, level 2\n"
       "  built with clang++ at -Os\n"
       "  at file scope: int statval;\n"
       "  in main: int globval; int autoval; int regival; int volaval;\n"
       "  second value set before setjmp: statval\n"
       "  line 2: globval = 73, autoval = 57, regival = 21, volaval = 26, statval = 93\n"
       "seed: 5\nlevel: 2\nglobval: indeterminate\nautoval: indeterminate\n"
       "regival: indeterminate\nvolaval: indeterminate\nstatval: 93\n"},
      {"linewalk",
       {"--key", "linewalk", "--seeds", "1-1", "--level", "3"},
       "Answer key: linewalk, level 3, seeds 1 to 1\n"
       "\n"
       "linewalk, seed 1, level 3\n"
       "  line 1: \"add 1\" + 4087 * \" \" + \"add 12345\\n\"\n"
       "  line 2: \"1\\tgr\\xc3\\xb6\\xc3\\x9f\" \"e  add  a2 #add 1\\n\"\n"
       "  line 3: \")\\n\"\n"
       "  line 4: \"_tmp1\\t1\\t,\\t\\\"say \\\\\\\"hi\\\\\\\"\\\"  ,\\t\\x01\\n\"\n"
       "seed: 1\nlevel: 3\n"
       "line 1, piece 1: 5 [2] 5 [0] 0\n"
       "line 1, piece 2: 2 0\n"
       "line 2: 2 1 5 [1] 0\n"
       "line 3: 4 0\n"
       "line 4: 1 2 4 3 4 -1\n"},
      // An entry that holds a newline keeps it.
      {"paramdump",
       {"--key", "paramdump", "--seeds", "4-4"},
       "Answer key: paramdump, level 2, seeds 4 to 4\n"
       "\n"
       "paramdump, seed 4, level 2\n"
       "  \"paramdump\\t'say \\\"hi\\\"'\\t'back\\\\slash'-n \\\"\\\" 'new\\nline'\\t\" +\n"
       "  \"'back\\\\slash''new\\nline'\"\n"
       "seed: 4\nlevel: 2\nentries: 6\n"
       "argv[0]: \"paramdump\"\n"
       "argv[1]: \"say \\\"hi\\\"\"\n"
       "argv[2]: \"back\\\\slash-n\"\n"
       "argv[3]: \"\"\n"
       "argv[4]: \"new\\nline\"\n"
       "argv[5]: \"back\\\\slashnew\\nline\"\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (EMULATED_BUILD && std::string_view(row.name) == "paramdump")
      GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
    const QuizRun run;
    const RunResult key = run.quiz(row.args);
    EXPECT_TRUE(testing_support::exited_zero_quietly(key));
    EXPECT_TRUE(testing_support::same_text(row.key, key.out));
  }
}

// --- One prediction checked: each part marked with the answer's reason.

// The prediction written to the file and checked as the lesson's seed.
RunResult checked(const QuizRun& run, const std::string& file, const std::string& prediction,
                  const std::string& lesson, const std::string& seed) {
  write(file, prediction);
  return run.quiz({lesson, "--seed", seed, "--check", file});
}

TEST(QuizCheck, MarksEachPartWithItsReasonAndScoresOutOfTheMaximum) {
  const QuizRun run;
  const std::string file = run.folder("class") + "/ada's.txt";
  // Right, blank, wrong in value (with a leading zero), wrong in kind,
  // right in another spelling; a comment and blank lines are skipped.
  const RunResult result =
      checked(run, file,
              "# seed 6, as handed out\n\nseed: 6\nlevel: 2\nglobval: indeterminate\nautoval:\n"
              "regival: 084\nvolaval: 98\n  statval :  Indeterminate. \r\n",
              "snapback", "6");
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  const std::string indeterminate =
      "       indeterminate: a plain automatic changed between setjmp and longjmp, so\n"
      "       the program may not rely on its value (reading it is undefined)\n";
  EXPECT_TRUE(testing_support::same_text(
      "snapback, seed 6, level 2: the prediction in " + file + "\n" +
          "right  globval: indeterminate\n" + indeterminate +
          "wrong  autoval: nothing predicted; the answer is 47\n"
          "       guaranteed 47: volatile, and volatile objects are excepted from the\n"
          "       indeterminate rule\n"
          "wrong  regival: 84 predicted; the answer is 83\n"
          "       guaranteed 83: declared at file scope, so of static storage\n"
          "wrong  volaval: 98 predicted; the answer is indeterminate\n" +
          indeterminate + "right  statval: indeterminate\n" + indeterminate + "Score: 2 of 5\n",
      result.out));
}

// A part left blank is nothing predicted, whatever its reader would make
// of an empty value.
TEST(QuizCheck, ABlankPartIsNothingPredicted) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run;
  const std::string file = run.folder("class") + "/4.txt";
  const RunResult result =
      checked(run, file, "seed: 4\nentries:\nargv[0]: \"paramdump\"\n", "paramdump", "4");
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_TRUE(result.out.starts_with(
      "paramdump, seed 4, level 2: the prediction in " + file +
      "\n"
      "wrong  entries: nothing predicted; the answer is 6\n"
      "       the shell splits the line into words at the blanks that no quote or\n"
      "       backslash protects; each word is an entry\n"
      "right  argv[0]: \"paramdump\"\n"))
      << result.out;
  EXPECT_TRUE(result.out.ends_with("\nScore: 1 of 7\n")) << result.out;
}

// An entry may be written as strings side by side, as C joins them and as
// the handout shows an escape that a digit follows ("\x9f" "e").
TEST(QuizCheck, AParamdumpEntryMayBeStringsSideBySide) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run;
  const std::string file = run.folder("class") + "/4.txt";
  // A string left open after the one beside it is no entry, either way.
  const std::string open_string = "argv[2]: \"back\" \"\n";
  const RunResult one_string_each = checked(
      run, file,
      "seed: 4\nentries: 6\nargv[0]: \"paramdump\"\nargv[1]: \"say \\\"hi\\\"\"\n" + open_string,
      "paramdump", "4");
  EXPECT_TRUE(one_string_each.out.ends_with(
      "\nright  argv[1]: \"say \\\"hi\\\"\"\n"
      "       the word with its quotes and quoting backslashes removed\n"
      "wrong  argv[2]: nothing predicted; the answer is \"back\\\\slash-n\"\n"
      "       the word with its quotes and quoting backslashes removed\n"
      "wrong  argv[3]: nothing predicted; the answer is \"\"\n"
      "       the word with its quotes and quoting backslashes removed\n"
      "wrong  argv[4]: nothing predicted; the answer is \"new\\nline\"\n"
      "       the word with its quotes and quoting backslashes removed\n"
      "wrong  the rest: (none) predicted; the answer is argv[5]: \"back\\\\slashnew\\nline\"\n"
      "       every entry after argv[4], each word with its quotes and quoting\n"
      "       backslashes removed, and no line past the last\n"
      "Not read, so these lines earn nothing:\n"
      "  line 5: argv[2] is \"back\" \": write the entry in double quotes, in C notation,\n"
      "    as in \"a\\tb\"\n"
      "Score: 3 of 7\n"))
      << one_string_each.out;
  const RunResult side_by_side = checked(
      run, file,
      "seed: 4\nentries: 6\nargv[0]: \"param\" \"dump\"\nargv[1]: \"say \\\"hi\"\"\\\"\"\n" +
          open_string,
      "paramdump", "4");
  EXPECT_TRUE(testing_support::exited_zero_quietly(side_by_side));
  EXPECT_TRUE(testing_support::same_text(one_string_each.out, side_by_side.out));
}

// Codes may be parted by tabs as well as spaces, as a student types them:
// the check is that of the same prediction with spaces, which is right.
TEST(QuizCheck, LinewalkCodesMayBePartedByTabs) {
  const QuizRun run;
  const std::string file = run.folder("class") + "/4.txt";
  // Parts the answer does not have are named, and worth nothing.
  const std::string rest = "line 2: 0\nline 3: 3 5 [0] 0\nline 4: 2 2 1 2 0\nline 9: 0\nline 8:\n";
  write(file, "seed: 4\nline 1: 3 2 2 5 [-1] 0\n" + rest);
  const RunResult spaced = run.quiz({"linewalk", "--seed", "4", "--check", file});
  EXPECT_TRUE(testing_support::exited_zero_quietly(spaced));
  EXPECT_TRUE(spaced.out.ends_with(
      "\nNot in the answer, so worth nothing: line 9, line 8\nScore: 4 of 4\n"))
      << spaced.out;
  write(file, "seed: 4\nline 1:\t3 2\t2  5\t[-1] 0\n" + rest);
  const RunResult tabbed = run.quiz({"linewalk", "--seed", "4", "--check", file});
  EXPECT_TRUE(testing_support::exited_zero_quietly(tabbed));
  EXPECT_TRUE(testing_support::same_text(spaced.out, tabbed.out));
}

// A line that _exit leaves out has the reason of where the output went:
// into a pipe the buffer is lost, on a terminal each line went out whole.
TEST(QuizCheck, LastwordsGivesTheReasonOfWhereItsOutputWent) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run(std::string(QUIZ_KEPT_CACHE) + "/it's cached");
  const std::string pipe_lost =
      "       _exit ends the process at once, and into a pipe what waited in the buffer\n"
      "       is lost\n";
  const std::string no_handler =
      "       _exit ends the process at once: no handler after it runs\n";
  const struct {
    const char* name;
    std::uint64_t seed;
    std::string prediction;
    std::string marks;
  } rows[] = {
      {"_exit into a pipe", 2, "line 1: main is done\n",
       "wrong  line 1: main is done predicted; the answer is (none)\n" + pipe_lost +
           "wrong  line 2: nothing predicted; the answer is (none)\n" + pipe_lost +
           "wrong  line 3: nothing predicted; the answer is (none)\n" + pipe_lost +
           "wrong  line 4: nothing predicted; the answer is (none)\n" + pipe_lost +
           "Score: 0 of 4\n"},
      {"_exit on a terminal", 5, "line 1: main is done\nline 2: (none)\n",
       "wrong  line 1: main is done predicted; the answer is\n"
       "       can't register my_exit3main is done\n"
       "       main's registrations and its line come first; a failed registration's\n"
       "       message has no newline, so it runs on into the next text\n"
       "right  line 2: (none)\n" +
           no_handler + "wrong  line 3: nothing predicted; the answer is (none)\n" + no_handler +
           "wrong  line 4: nothing predicted; the answer is (none)\n" + no_handler +
           "Score: 1 of 4\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string seed = std::to_string(row.seed);
    const std::string file = run.folder("class") + "/" + seed + ".txt";
    write(file, "seed: " + seed + "\n" + row.prediction);
    const RunResult result = run.quiz({"lastwords", "--seed", seed, "--check", file});
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    EXPECT_TRUE(testing_support::same_text(
        "lastwords, seed " + seed + ", level 2: the prediction in " + file + "\n" + row.marks,
        result.out));
  }
}

// A predicted line is shown as the table shows outside bytes: every class
// of byte of the kit's escape table, C1 controls, raw 0x9b and the bidi
// controls among them, escaped; a plain one as written.
class QuizCheckBytes : public testing::TestWithParam<escape_cases::EscapeCase> {};

TEST_P(QuizCheckBytes, ShowsAPredictedLineEscapedAsTheTableDoes) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const escape_cases::EscapeCase& c = GetParam();
  const QuizRun run(std::string(QUIZ_KEPT_CACHE) + "/it's cached");
  // Seed 2 ends by _exit into a pipe: every line of the answer is (none).
  const std::string file = run.folder("class") + "/2.txt";
  write(file, "seed: 2\nline 1: " + std::string(c.bytes) + "\n");
  const RunResult result = run.quiz({"lastwords", "--seed", "2", "--check", file});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  const std::vector<std::string> lines = testing_support::lines_of(result.out);
  ASSERT_GE(lines.size(), 2U) << result.out;
  // Text that needs no escape is shown as the student wrote it, its
  // backslashes as they are.
  const bool plain = c.for_terminal == c.bytes || std::string_view(c.name) == "backslash_and_quote";
  EXPECT_EQ(lines[1], "wrong  line 1: " + std::string(plain ? c.bytes : c.for_terminal) +
                          " predicted; the answer is (none)");
}

INSTANTIATE_TEST_SUITE_P(Classes, QuizCheckBytes, testing::ValuesIn(escape_cases::cases),
                         testing_support::CaseName());

// The same form as editors save it: with CRLF line ends, a UTF-8 byte
// order mark, blanks around names and values, no newline at the end; each
// is graded as the plain form is.
struct SpellingCase {
  const char* name;
  std::string prediction;
};

class QuizFormSpelling : public testing::TestWithParam<SpellingCase> {};

TEST_P(QuizFormSpelling, IsGradedAsThePlainForm) {
  const QuizRun run;
  const std::string file = run.folder("class") + "/6.txt";
  write(file, GetParam().prediction);
  const RunResult result = run.quiz({"snapback", "--seed", "6", "--check", file});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  const std::string indeterminate =
      "       indeterminate: a plain automatic changed between setjmp and longjmp, so\n"
      "       the program may not rely on its value (reading it is undefined)\n";
  EXPECT_TRUE(testing_support::same_text(
      "snapback, seed 6, level 2: the prediction in " + file + "\n" +
          "right  globval: indeterminate\n" + indeterminate +
          "right  autoval: 47\n"
          "       guaranteed 47: volatile, and volatile objects are excepted from the\n"
          "       indeterminate rule\n"
          "wrong  regival: nothing predicted; the answer is 83\n"
          "       guaranteed 83: declared at file scope, so of static storage\n"
          "wrong  volaval: nothing predicted; the answer is indeterminate\n" +
          indeterminate + "wrong  statval: nothing predicted; the answer is indeterminate\n" +
          indeterminate + "Score: 2 of 5\n",
      result.out));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, QuizFormSpelling,
    testing::Values(
        SpellingCase{"plain", "seed: 6\nlevel: 2\nglobval: indeterminate\nautoval: 47\n"},
        SpellingCase{"crlf", "seed: 6\r\nlevel: 2\r\nglobval: indeterminate\r\nautoval: 47\r\n"},
        SpellingCase{"byte_order_mark",
                     "\xEF\xBB\xBFseed: 6\nlevel: 2\nglobval: indeterminate\nautoval: 47\n"},
        SpellingCase{
            "byte_order_mark_and_crlf",
            "\xEF\xBB\xBFseed: 6\r\nlevel: 2\r\nglobval: indeterminate\r\nautoval: 47\r\n"},
        SpellingCase{"blanks_everywhere",
                     "  seed :\t6 \n\n level:2\t\n\tglobval  :  indeterminate  \nautoval: 47 \n\n"},
        SpellingCase{"no_final_newline", "seed: 6\nlevel: 2\nglobval: indeterminate\nautoval: 47"},
        SpellingCase{"reason_after_a_tab",
                     "seed: 6\nlevel: 2\nglobval: indeterminate\t# changed\nautoval: 47\n"},
        SpellingCase{"seed_with_a_plus_sign",
                     "seed: +6\nlevel: 2\nglobval: indeterminate\nautoval: 47\n"}),
    testing_support::CaseName());

// --- Lines that cannot be read: each named with its line, costing its own
// part alone, while the rest of the form is graded; a form for another
// exercise, or none at all, is not graded.

struct UnreadableCase {
  const char* name;
  std::string lesson;
  std::string prediction;
  std::vector<std::string> errors;
  // The score line of a form that is graded; empty for one that is not.
  std::string score = {};
};

class QuizUnreadable : public testing::TestWithParam<UnreadableCase> {};

TEST_P(QuizUnreadable, IsNamedWithItsLineAndCostsItsPartAlone) {
  const UnreadableCase& c = GetParam();
  // A graded form needs the key, a real run of the build machine's
  // programs for these.
  if (EMULATED_BUILD && (c.lesson == "paramdump" || (c.lesson == "lastwords" && !c.score.empty())))
    GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run;
  const std::string file = run.folder("class") + "/4.txt";
  write(file, c.prediction);
  const RunResult result = run.quiz({c.lesson, "--seed", "4", "--level", "2", "--check", file});
  EXPECT_EQ(result.err, "");
  const std::string heading = c.lesson + ", seed 4, level 2: the prediction in " + file + "\n";
  if (c.score.empty()) {
    std::string expected = heading + "Not graded: ";
    if (c.errors.front().starts_with("line ")) {
      expected +=
          c.errors.size() == 1 ? "a line cannot be read.\n" : "these lines cannot be read.\n";
      for (const std::string& error : c.errors)
        expected += expected_output::filled_text(error, 4, 2);
    } else {
      expected += c.errors.front() + ".\n";
    }
    EXPECT_TRUE(result.exited && result.exit_status == 1) << testing_support::describe(result);
    EXPECT_TRUE(testing_support::same_text(expected, result.out));
    return;
  }
  std::string tail = "Not read, so these lines earn nothing:\n";
  for (const std::string& error : c.errors) tail += expected_output::filled_text(error, 4, 2);
  tail += c.score + "\n";
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_TRUE(result.out.starts_with(heading)) << result.out;
  EXPECT_TRUE(result.out.ends_with(tail)) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Predictions, QuizUnreadable,
    testing::Values(
        UnreadableCase{"no_colon",
                       "snapback",
                       "seed: 4\nglobval: 74\nautoval 92\n",
                       {"line 3: 'autoval 92' has no colon: write NAME: VALUE"},
                       "Score: 1 of 5"},
        // An odd last byte of UTF-16 is half a character: named, not dropped.
        UnreadableCase{"utf16_odd_last_byte",
                       "snapback",
                       as_utf16("seed: 4\nglobval: 74\n") + "A",
                       {"line 3: '\xEF\xBF\xBD' has no colon: write NAME: VALUE"},
                       "Score: 1 of 5"},
        UnreadableCase{"unknown_variable",
                       "snapback",
                       "globvar: 95\n",
                       {"line 1: no variable 'globvar' in snapback: give globval, autoval, "
                        "regival, volaval or statval"},
                       "Score: 0 of 5"},
        UnreadableCase{"control_byte_in_a_name",
                       "snapback",
                       "glob\x1bval: 95\n",
                       {"line 1: no variable 'glob\\x1bval' in snapback: give globval, autoval, "
                        "regival, volaval or statval"},
                       "Score: 0 of 5"},
        UnreadableCase{"given_twice",
                       "snapback",
                       "autoval: 96\n\nautoval: 2\n",
                       {"line 3: autoval is given twice, first on line 1, so neither counts"},
                       "Score: 0 of 5"},
        UnreadableCase{"another_level",
                       "lastwords",
                       "seed: 4\nlevel: 3\n",
                       {"line 2: this prediction is for level 3, not level 2"}},
        UnreadableCase{"empty", "snapback", "", {"the file is empty: nothing was handed in"}},
        UnreadableCase{"only_blanks",
                       "lastwords",
                       " \r\n\n\t\n",
                       {"the file is empty: nothing was handed in"}},
        UnreadableCase{"seed_in_words",
                       "snapback",
                       "seed: four\n",
                       {"line 1: the seed is 'four', not a whole number"}},
        UnreadableCase{"snapback_value_with_a_mark",
                       "snapback",
                       "statval: 99!\n",
                       {"line 1: statval is '99!': give a whole number, or indeterminate"},
                       "Score: 0 of 5"},
        UnreadableCase{"lastwords_line_zero",
                       "lastwords",
                       "line 0: main is done\n",
                       {"line 1: no part 'line 0' in lastwords: give line 1, line 2 ..."},
                       "Score: 0 of 4"},
        UnreadableCase{
            "linewalk_code_and_part",
            "linewalk",
            "line 1: 5 [x] 0\nrow 1: 1\n",
            {"line 1: line 1 has 'x', not a code: write the codes in order, the operand of add "
             "in brackets, as in 5 [2] 0",
             "line 2: no part 'row 1' in linewalk: give line N, or line N, piece K for a long "
             "line's pieces"},
            "Score: 0 of 4"},
        UnreadableCase{"linewalk_line_zero",
                       "linewalk",
                       "line 0: 5 0\n",
                       {"line 1: no part 'line 0' in linewalk: give line N, or line N, piece K "
                        "for a long line's pieces"},
                       "Score: 0 of 4"},
        UnreadableCase{"linewalk_empty_brackets",
                       "linewalk",
                       "line 1: 5 []\n",
                       {"line 1: line 1 has '[]', not a code: write the codes in order, the "
                        "operand of add in brackets, as in 5 [2] 0"},
                       "Score: 0 of 4"},
        UnreadableCase{"paramdump_index_and_more",
                       "paramdump",
                       "argv[1]x: \"a\"\n",
                       {"line 1: no part 'argv[1]x' in paramdump: give entries, or argv[N] for "
                        "an entry"},
                       "Score: 0 of 7"},
        // One spelling of an index: a leading zero names no part.
        UnreadableCase{"paramdump_index_with_a_leading_zero",
                       "paramdump",
                       "argv[01]: \"a\"\n",
                       {"line 1: no part 'argv[01]' in paramdump: give entries, or argv[N] for "
                        "an entry"},
                       "Score: 0 of 7"},
        UnreadableCase{"paramdump_unquoted",
                       "paramdump",
                       "argv[1]: hello\n",
                       {"line 1: argv[1] is hello: write the entry in double quotes, in C "
                        "notation, as in \"a\\tb\""},
                       "Score: 0 of 7"},
        UnreadableCase{"paramdump_unknown_escape",
                       "paramdump",
                       "entries: 6\nargv[1]: \"a\\qb\"\n",
                       {"line 2: argv[1] is \"a\\\\qb\": write the entry in double quotes, in "
                        "C notation, as in \"a\\tb\""},
                       "Score: 1 of 7"},
        // A quote inside the entry must be escaped, as in C.
        UnreadableCase{"paramdump_unescaped_quote_inside",
                       "paramdump",
                       "argv[1]: \"a\"b\"\n",
                       {"line 1: argv[1] is \"a\"b\": write the entry in double quotes, in C "
                        "notation, as in \"a\\tb\""},
                       "Score: 0 of 7"},
        // An opening curly quote alone does not quote the entry.
        UnreadableCase{"paramdump_curly_opening_quote_alone",
                       "paramdump",
                       "argv[1]: \xE2\x80\x9Chello\"\n",
                       {"line 1: argv[1] is \xE2\x80\x9Chello\": write the entry in double "
                        "quotes, in C notation, as in \"a\\tb\""},
                       "Score: 0 of 7"},
        UnreadableCase{"paramdump_count_in_words",
                       "paramdump",
                       "entries: six\n",
                       {"line 1: entries is 'six': give a whole number"},
                       "Score: 0 of 7"}),
    testing_support::CaseName());

// A snapback folder's grading: its status, its standard error, and its
// table under the heading that names the folder.
void expect_grades(const QuizRun& run, const std::string& folder, int status,
                   const std::string& err, const std::string& table) {
  const RunResult result = run.quiz({"--grade", "snapback", folder});
  EXPECT_TRUE(result.exited && result.exit_status == status) << testing_support::describe(result);
  EXPECT_EQ(result.err, err);
  EXPECT_TRUE(testing_support::same_text(
      grades_at_80("Grades: snapback, level 2, the predictions in " + folder + "\n" + table),
      result.out));
}

// A folder graded whole: an unreadable file is a row that says why, and so
// is a file not named SEED.txt, and the status says that not every
// prediction was graded; a quote in a CSV field is doubled.
TEST(QuizGrade, NamesWhatItCouldNotGrade) {
  const QuizRun run;
  const std::string folder = run.folder("class");
  write(folder + "/6.txt", "seed: 6\nglobval: indeterminate\nautoval: 47\nregival: 83\n");
  write(folder + "/10.txt", "seed: 10\nautoval \"96\"\n");
  write(folder + "/notes.md", "");
  // Neither a folder nor a pipe is a prediction; a pipe that no one writes
  // would never end.
  ASSERT_EQ(mkdir((folder + "/7.txt").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((folder + "/8.txt").c_str(), 0600), 0);
  expect_grades(
      run, folder, 1, "",
      "seed  score  maximum  parts missed\n"
      "   6      3        5  volaval, statval\n"
      "   7      -        5  cannot read " +
          folder +
          "/7.txt: a folder, not a regular file\n"
          "   8      -        5  cannot read " +
          folder +
          "/8.txt: a FIFO, not a regular file\n"
          "  10      0        5  globval, autoval, regival, volaval, statval; not read: line 2: "
          "'autoval \"96\"' has no colon: write NAME: VALUE\n"
          "   -      -        -  notes.md is not named SEED.txt, so it is not graded\n");
  const RunResult csv = run.quiz({"--grade", "snapback", folder, "--csv"});
  EXPECT_TRUE(testing_support::same_text(
      "seed,score,maximum,parts missed,student\n"
      "6,3,5,\"volaval, statval\",\n"
      "7,,5,\"cannot read " +
          folder +
          "/7.txt: a folder, not a regular file\",\n"
          "8,,5,\"cannot read " +
          folder +
          "/8.txt: a FIFO, not a regular file\",\n"
          "10,0,5,\"globval, autoval, regival, volaval, statval; not "
          "read: line 2: 'autoval \"\"96\"\"' has no colon: write NAME: "
          "VALUE\",\n"
          ",,,\"notes.md is not named SEED.txt, so it is not graded\",\n",
      csv.out));
  // A folder that holds no prediction says so under the heading, and
  // fails: nothing graded is no success.
  const std::string empty = run.folder("empty");
  const RunResult none = run.quiz({"--grade", "snapback", empty});
  EXPECT_TRUE(none.exited && none.exit_status == 1) << testing_support::describe(none);
  EXPECT_EQ(none.err, "");
  EXPECT_TRUE(testing_support::same_text("Grades: snapback, level 2, the predictions in " + empty +
                                             "\nseed  score  maximum  parts missed\n"
                                             "no SEED.txt in the folder\n",
                                         none.out));
}

// A seed whose variant cannot be built has no answer: the key, a check and
// the grading table say why for that seed, still give the others, and exit
// 1, since not every answer could be had.
TEST(QuizGrade, SaysWhichSeedHasNoAnswer) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run;
  // A g++ that fails for seed 1's variant alone.
  const testing_support::ScratchDir compilers("failing-for-one-seed");
  const auto failing = testing_support::g_plus_plus_after(
      compilers.path(),
      "case \"$5\" in */lastwords-1.cpp)\n"
      "  echo 'g++: fatal error: out of order' >&2; exit 1;;\nesac\n");
  if (!failing) GTEST_SKIP() << "needs g++";
  const std::vector<std::string> env = {"PATH=" + compilers.path() + ":" +
                                        testing_support::hermetic_path({"g++"})};
  const std::string why = "No answer: the variant could not be built: " + *failing + " " +
                          run.exercise_path(*lessons::lesson_named("lastwords"), 1) +
                          ": exit status 1, saying: g++: fatal error: out of order";

  // Seed 2's key block, as the key of it alone gives it.
  const RunResult alone = run.quiz({"--key", "lastwords", "--seeds", "2-2"}, env);
  ASSERT_TRUE(testing_support::exited_zero_quietly(alone));
  const std::string second_block = alone.out.substr(alone.out.find('\n') + 1);
  const std::string essentials =
      "  main registers my_exit1, my_exit2, my_exit1, then ends with std::exit(0);\n"
      "  standard output: a terminal; registrations failing: 2\n";
  const RunResult key = run.quiz({"--key", "lastwords", "--seeds", "1-2"}, env);
  EXPECT_TRUE(key.exited && key.exit_status == 1) << testing_support::describe(key);
  EXPECT_TRUE(
      testing_support::same_text("Answer key: lastwords, level 2, seeds 1 to 2\n"
                                 "\nlastwords, seed 1, level 2\n" +
                                     essentials + why + "\n" + second_block,
                                 key.out));

  // A check of seed 1 is not graded, and says why.
  const std::string folder = run.folder("class");
  write(folder + "/1.txt", "seed: 1\nline 1: main is done\n");
  const RunResult check = run.quiz({"lastwords", "--seed", "1", "--check", folder + "/1.txt"}, env);
  EXPECT_TRUE(check.exited && check.exit_status == 1) << testing_support::describe(check);
  EXPECT_TRUE(testing_support::same_text("lastwords, seed 1, level 2: the prediction in " + folder +
                                             "/1.txt\nNot graded: " + why + "\n",
                                         check.out));

  // Seed 2's prediction is the key's answer, which earns every point.
  std::string filled;
  const auto answers = key_answers(alone.out, "lastwords", 2);
  for (const auto& [part, value] : answers.at(2)) filled += part + ": " + value + "\n";
  write(folder + "/2.txt", filled);
  // Level 2's form has four lines.
  ASSERT_EQ(quiz::lastwords_parts(1, 2).size(), 4U);
  const RunResult table = run.quiz({"--grade", "lastwords", folder}, env);
  EXPECT_TRUE(table.exited && table.exit_status == 1) << testing_support::describe(table);
  EXPECT_EQ(table.err, "");
  EXPECT_TRUE(testing_support::same_text(
      grades_at_80("Grades: lastwords, level 2, the predictions in " + folder +
                   "\nseed  score  maximum  parts missed\n   1      -        4  " + why + "\n" +
                   table_row(2, 4, 4, "")),
      table.out));
}

// The table's seed column is as wide as its widest seed; a file that is
// not a prediction, or a prediction that cannot be read, makes the status
// 1 even when the others are graded; a name that only looks like SEED.txt
// is named, and a folder without one says so.
TEST(QuizGrade, TableFitsItsSeedsAndSaysWhatItFound) {
  const QuizRun run;
  const std::string folder = run.folder("class");
  ASSERT_EQ(mkdir((folder + "/3.txt").c_str(), 0700), 0);
  write(folder + "/12345.txt", "seed: 12345\nglobval: 92\n");
  write(folder + "/7.txt", "seed: 7\nautoval: indeterminate\n");
  expect_grades(run, folder, 1, "",
                " seed  score  maximum  parts missed\n"
                "    3      -        5  cannot read " +
                    folder +
                    "/3.txt: a folder, not a regular file\n"
                    "    7      1        5  globval, regival, volaval, statval\n"
                    "12345      1        5  autoval, regival, volaval, statval\n");

  const std::string unreadable = run.folder("unreadable");
  // A line the grader cannot read costs its part, and fails the run, so
  // that a script sees a form to look at.
  write(unreadable + "/7.txt", "seed: 7\nautoval: indeterminate\n");
  write(unreadable + "/8.txt", "seed: 8\nautoval 96\n");
  expect_grades(run, unreadable, 1, "",
                "seed  score  maximum  parts missed\n"
                "   7      1        5  globval, regival, volaval, statval\n"
                "   8      0        5  globval, autoval, regival, volaval, statval; not read: line "
                "2: 'autoval 96' has no colon: write NAME: VALUE\n");

  const std::string other = run.folder("other");
  write(other + "/12.bak", "seed: 12\n");
  expect_grades(run, other, 1, "",
                "seed  score  maximum  parts missed\n"
                "   -      -        -  12.bak is not named SEED.txt, so it is not graded\n");
}

// What a student writes is shown as the table escapes it: in the CSV too,
// where a name that starts as a formula would also be run by a
// spreadsheet, so it is kept as text. A file of junk is named by its first
// few lines not read, and how many more there are.
TEST(QuizGrade, AStudentsOwnTextIsShownSafely) {
  const QuizRun run;
  const std::string folder = run.folder("class");
  write(folder + "/1.txt",
        "name: \xE2\x80\xAE"
        "evil\x1b[2J\nglobval: indeterminate\n");
  write(folder + "/2.txt", "name: =HYPERLINK(\"http://x.example\",\"click\")\n" +
                               std::string("no colon here\n") +
                               "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\n");
  write(folder + "/3.txt", "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\n");
  const RunResult csv = run.quiz({"--grade", "snapback", folder, "--csv"});
  EXPECT_TRUE(csv.exited && csv.exit_status == 1) << testing_support::describe(csv);
  const std::string give = " in snapback: give globval, autoval, regival, volaval or statval";
  EXPECT_TRUE(testing_support::same_text(
      "seed,score,maximum,parts missed,student\n"
      "1,1,5,\"autoval, regival, volaval, statval\",\\xe2\\x80\\xaeevil\\x1b[2J\n"
      "2,0,5,\"globval, autoval, regival, volaval, statval; not read: line 2: 'no colon here' "
      "has no colon: write NAME: VALUE; line 3: no variable 'a'" +
          give + "; line 4: no variable 'b'" + give + "; line 5: no variable 'c'" + give +
          "; line 6: no variable 'd'" + give +
          "; and 2 more lines that cannot be "
          "read\",\"'=HYPERLINK(\"\"http://x.example\"\",\"\"click\"\")\"\n"
          "3,0,5,\"globval, autoval, regival, volaval, statval; not read: line 1: no variable "
          "'a'" +
          give + "; line 2: no variable 'b'" + give + "; line 3: no variable 'c'" + give +
          "; line 4: no variable 'd'" + give + "; line 5: no variable 'e'" + give +
          "; and 1 more line that cannot be read\",\n",
      csv.out));
}

// With --seeds, every seed of the class has a row: a file of any case of
// .txt, a student's own folder holding one SEED.txt (shown under the
// folder's name; a name given twice is its first), a seed with no file, a seed not of the class, a
// name that is no seed, and a folder with no prediction in it.
TEST(QuizGrade, ARosterGivesEverySeedARow) {
  const QuizRun run;
  const std::string folder = run.folder("class");
  write(folder + "/1.txt", "seed: 1\nname: Ann Lee\nstudent: A. Lee\nglobval: indeterminate\n");
  write(folder + "/3.TXT", "seed: 3\n");
  ASSERT_EQ(mkdir((folder + "/Bo Chen").c_str(), 0700), 0);
  write(folder + "/Bo Chen/4.txt", "seed: 4\nglobval: 74\n");
  ASSERT_EQ(mkdir((folder + "/Cy").c_str(), 0700), 0);
  write(folder + "/Cy/notes.md", "");
  write(folder + "/seed29.txt", "seed: 29\n");
  write(folder + "/40.txt", "seed: 40\n");
  const RunResult result = run.quiz({"--grade", "snapback", folder, "--seeds", "1-5"});
  EXPECT_TRUE(result.exited && result.exit_status == 1) << testing_support::describe(result);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(testing_support::same_text(
      "Grades: snapback, level 2, the predictions in " + folder +
          "\n"
          "seed  score  maximum  student  parts missed\n"
          "   1      1        5  Ann Lee  autoval, regival, volaval, statval\n"
          "   2      -        5           no file for this seed\n"
          "   3      0        5           globval, autoval, regival, volaval, statval\n"
          "   4      1        5  Bo Chen  autoval, regival, volaval, statval\n"
          "   5      -        5           no file for this seed\n"
          "  40      -        5           seed 40 is not one of --seeds 1-5, so it is not\n"
          "                               graded\n"
          "   -      -        -           Cy/ holds no SEED.txt, so nothing in it is graded\n"
          "   -      -        -           seed29.txt is not named SEED.txt, so it is not\n"
          "                               graded\n",
      result.out));
  const RunResult csv = run.quiz({"--grade", "snapback", folder, "--seeds", "1-2", "--csv"});
  EXPECT_TRUE(csv.exited && csv.exit_status == 1) << testing_support::describe(csv);
  EXPECT_TRUE(testing_support::same_text(
      "seed,score,maximum,parts missed,student\n"
      "1,1,5,\"autoval, regival, volaval, statval\",Ann Lee\n"
      "2,,5,no file for this seed,\n"
      "3,,5,\"seed 3 is not one of --seeds 1-2, so it is not graded\",\n"
      "4,,5,\"seed 4 is not one of --seeds 1-2, so it is not graded\",\n"
      "40,,5,\"seed 40 is not one of --seeds 1-2, so it is not graded\",\n"
      ",,,\"Cy/ holds no SEED.txt, so nothing in it is graded\",\n"
      ",,,\"seed29.txt is not named SEED.txt, so it is not graded\",\n",
      csv.out));
  // The whole class there, each once: the roster is met.
  const std::string whole = run.folder("whole");
  write(whole + "/1.txt", "seed: 1\n");
  write(whole + "/2.txt", "seed: 2\n");
  const RunResult met = run.quiz({"--grade", "snapback", whole, "--seeds", "1-2"});
  EXPECT_TRUE(testing_support::exited_zero_quietly(met));
}

// Two files that name one seed (5.txt and 05.txt) are one row that names
// both and grades neither, since which one counts is the student's call;
// the folder's other predictions are still graded.
TEST(QuizGrade, TwoFilesForOneSeedAreOneRowGradedOnNeither) {
  const QuizRun run;
  const std::string folder = run.folder("class");
  write(folder + "/5.txt", "seed: 5\n");
  write(folder + "/05.txt", "seed: 5\n");
  write(folder + "/6.txt", "seed: 6\nglobval: indeterminate\nautoval: 47\nregival: 83\n");
  expect_grades(run, folder, 1, "",
                "seed  score  maximum  parts missed\n"
                "   5      -        5  2 files for seed 5: 05.txt, 5.txt; keep one\n"
                "   6      3        5  volaval, statval\n");
  const RunResult csv = run.quiz({"--grade", "snapback", folder, "--csv"});
  EXPECT_TRUE(
      testing_support::same_text("seed,score,maximum,parts missed,student\n"
                                 "5,,5,\"2 files for seed 5: 05.txt, 5.txt; keep one\",\n"
                                 "6,3,5,\"volaval, statval\",\n",
                                 csv.out));
}

// --- What the grader reads: a regular file of the folder, of at most 64 KiB.

// A secret outside the class folder, as another user's key or /etc/shadow
// would be: a line with no colon, which a reader would quote.
constexpr std::string_view secret_marker = "TOPSECRET-hunter2-of-another-user";
constexpr std::size_t most_form_bytes = std::size_t{64} << 10;
constexpr off_t sparse_size = off_t{2} << 30;

std::string secret_file(const QuizRun& run) {
  const std::string path = run.folder("elsewhere") + "/secret";
  write(path, std::string(secret_marker) + "\n");
  return path;
}

// A file of exactly size bytes: comment lines, then the last line given.
std::string padded_form(std::size_t size, const std::string& last) {
  const std::string comment = "# a note of the student's\n";
  std::string form;
  while (form.size() + comment.size() + last.size() <= size) form += comment;
  form += std::string(size - form.size() - last.size() - 1, '#') + "\n" + last;
  return form;
}

struct FolderFileCase {
  const char* name;
  // Makes the file at path; secret is a file outside the folder.
  std::function<void(const std::string& path, const std::string& secret)> plant;
  // Its row's missed column, PATH for the file's path.
  std::string missed;
  std::string score = "-";
};

std::string repeated(std::string_view text, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += text;
  return all;
}

std::string with_path(std::string text, const std::string& path) {
  if (const std::size_t at = text.find("PATH"); at != std::string::npos)
    text.replace(at, std::string_view("PATH").size(), path);
  return text;
}

const std::vector<FolderFileCase>& folder_file_cases() {
  static const std::vector<FolderFileCase> cases = {
      {"symlink_to_a_secret",
       [](const std::string& path, const std::string& secret) {
         ASSERT_EQ(symlink(secret.c_str(), path.c_str()), 0);
       },
       "cannot read PATH: a symbolic link, which is not followed"},
      {"symlink_to_a_form",
       [](const std::string& path, const std::string&) {
         const std::string real = path + ".real";
         write(real, "globval: 95\n");
         ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
       },
       "cannot read PATH: a symbolic link, which is not followed"},
      {"fifo",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       "cannot read PATH: a FIFO, not a regular file"},
      {"folder",
       [](const std::string& path, const std::string&) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       "cannot read PATH: a folder, not a regular file"},
      {"sparse_2_gib",
       [](const std::string& path, const std::string&) {
         write(path, std::string(secret_marker) + "\n");
         ASSERT_EQ(truncate(path.c_str(), sparse_size), 0);
       },
       "cannot read PATH: larger than 64 KiB, the most a form holds"},
      {"one_byte_past_the_bound",
       [](const std::string& path, const std::string&) {
         write(path, padded_form(most_form_bytes + 1, "globval: 95\n"));
       },
       "cannot read PATH: larger than 64 KiB, the most a form holds"},
      {"exactly_the_bound",
       [](const std::string& path, const std::string&) {
         write(path, padded_form(most_form_bytes, "globval: 95\n"));
       },
       "globval, autoval, regival, volaval, statval", "0"},
      {"long_line_cut_at_40_bytes",
       [](const std::string& path, const std::string&) {
         write(path, "globval: 95\n" + std::string(200, 'A') + "\n");
       },
       "globval, autoval, regival, volaval, statval; not read: line 2: '" + std::string(37, 'A') +
           "...' has no colon: write NAME: VALUE",
       "0"},
      {"long_escapes_cut_whole",
       [](const std::string& path, const std::string&) {
         write(path, std::string(100, '\x1b') + "\n");
       },
       "globval, autoval, regival, volaval, statval; not read: line 1: '" +
           repeated("\\x1b", 36 / 4) + "...' has no colon: write NAME: VALUE",
       "0"},
      {"long_characters_cut_whole",
       [](const std::string& path, const std::string&) {
         write(path, repeated("\xc3\xa9", 100) + "\n");
       },
       "globval, autoval, regival, volaval, statval; not read: line 1: '" +
           repeated("\xc3\xa9", 36 / 2) + "...' has no colon: write NAME: VALUE",
       "0"},
      {"long_name_cut",
       [](const std::string& path, const std::string&) {
         write(path, std::string(300, 'v') + ": 95\n");
       },
       "globval, autoval, regival, volaval, statval; not read: line 1: no variable '" +
           std::string(37, 'v') +
           "...' in snapback: give globval, autoval, regival, volaval or "
           "statval",
       "0"},
  };
  return cases;
}

// A folder of one student's prediction beside a file of each case, graded
// whole: each case is its own row, the student is graded, the run ends well
// inside its bound, and no byte of the secret is in any output.
void expect_rows_of(const std::vector<FolderFileCase>& cases) {
  const QuizRun run;
  const std::string secret = secret_file(run);
  const std::string folder = run.folder("class");
  write(folder + "/1.txt", "seed: 1\nglobval: indeterminate\nautoval: indeterminate\n");
  std::string table =
      "seed  score  maximum  parts missed\n   1      2        5  regival, volaval, statval\n";
  std::vector<std::string> not_seeds;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string name = std::to_string(i + 2) + ".txt";
    cases[i].plant(folder + "/" + name, secret);
    table += fmt::format("{:>4}  {:>5}  {:>7}  {}\n", i + 2, cases[i].score, 5,
                         with_path(cases[i].missed, folder + "/" + name));
    // A link's own target, named .real, is no SEED.txt.
    if (std::filesystem::exists(folder + "/" + name + ".real")) not_seeds.push_back(name + ".real");
  }
  std::sort(not_seeds.begin(), not_seeds.end());
  for (const std::string& name : not_seeds)
    table += "   -      -        -  " + name + " is not named SEED.txt, so it is not graded\n";
  const std::string err;
  constexpr int bound_seconds = 60;
  const RunResult result = run.quiz({"--grade", "snapback", folder}, {}, bound_seconds);
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.exited && result.exit_status == 1) << testing_support::describe(result);
  EXPECT_EQ(result.err, err);
  EXPECT_TRUE(testing_support::same_text(
      grades_at_80("Grades: snapback, level 2, the predictions in " + folder + "\n" + table),
      result.out));
  EXPECT_EQ(result.out.find(secret_marker), std::string::npos);
  EXPECT_EQ(result.err.find(secret_marker), std::string::npos);
}

// Every file of a folder that is not a form, or not one to read whole, is
// a row of its own that shows no byte of it: a link is never followed, a
// FIFO never waited on, a 2 GiB sparse file never read.
TEST(QuizGrade, ReadsOnlyTheFolderOwnRegularFilesOfAtMost64KiB) {
  expect_rows_of(folder_file_cases());
}

// A device is a row of its own, never read: this one would give zeros
// without end.
TEST(QuizGrade, ADeviceIsARowOfItsOwn) {
  constexpr unsigned zero_major = 1;
  constexpr unsigned zero_minor = 5;
  const testing_support::ScratchDir scratch("device-node");
  const std::string probe = scratch.path() + "/zero";
  if (mknod(probe.c_str(), S_IFCHR | 0600, makedev(zero_major, zero_minor)) != 0)
    GTEST_SKIP() << "making a device node needs CAP_MKNOD: " << std::strerror(errno);
  expect_rows_of({{"device",
                   [](const std::string& path, const std::string&) {
                     ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(zero_major, zero_minor)),
                               0);
                   },
                   "cannot read PATH: a device, not a regular file"}});
}

// --check reads the file it is given as the grader reads a folder's: a
// link is not followed, nothing is waited on, nothing larger than a form
// is read, and one that is not there is named by its errno.
TEST(QuizCheck, ReadsOnlyARegularFileOfAtMost64KiB) {
  const QuizRun run;
  const std::string secret = secret_file(run);
  const std::string folder = run.folder("class");
  const struct {
    const char* name;
    std::function<void(const std::string& path)> plant;
    std::string why;
  } rows[] = {
      {"symlink_to_a_secret",
       [&](const std::string& path) { ASSERT_EQ(symlink(secret.c_str(), path.c_str()), 0); },
       "a symbolic link, which is not followed"},
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "a FIFO, not a regular file"},
      {"folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       "a folder, not a regular file"},
      {"sparse_2_gib",
       [](const std::string& path) {
         write(path, std::string(secret_marker) + "\n");
         ASSERT_EQ(truncate(path.c_str(), sparse_size), 0);
       },
       "larger than 64 KiB, the most a form holds"},
      {"not_there", [](const std::string&) {}, "No such file or directory"},
  };
  constexpr int bound_seconds = 60;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder + "/" + row.name + ".txt";
    row.plant(path);
    const RunResult result =
        run.quiz({"snapback", "--seed", "4", "--check", path}, {}, bound_seconds);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exited && result.exit_status == 1) << testing_support::describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, expected_output::reported("process-demos quiz: cannot read " + path +
                                                    ": " + row.why));
  }
  // A student's folder that is a link to one of another user's: the file
  // in it is a regular one, and still not read.
  const std::string elsewhere = run.folder("elsewhere");
  write(elsewhere + "/4.txt", "globval: " + std::string(secret_marker) + "\n");
  ASSERT_EQ(symlink(elsewhere.c_str(), (folder + "/Bob").c_str()), 0);
  const std::string through = folder + "/Bob/4.txt";
  const RunResult result = run.quiz({"snapback", "--seed", "4", "--check", through});
  EXPECT_TRUE(result.exited && result.exit_status == 1) << testing_support::describe(result);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            expected_output::reported("process-demos quiz: cannot read " + through +
                                      ": a path through a symbolic link, which is not followed"));
}

// A form that goes between the listing and its reading (as a student's
// swap does) is named by its errno, never as a file of another kind.
TEST(QuizForm, AVanishedFormIsNamedByItsErrno) {
  const testing_support::ScratchDir scratch("vanished-form");
  const kit::UniqueFd folder(open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  write(scratch.path() + "/5.txt", "globval: 95\n");
  ASSERT_EQ(lessons::read_form_at(folder.get(), "5.txt").text, "globval: 95\n");
  ASSERT_EQ(unlink((scratch.path() + "/5.txt").c_str()), 0);
  const lessons::FormFile gone = lessons::read_form_at(folder.get(), "5.txt");
  EXPECT_EQ(gone.text, "");
  EXPECT_EQ(gone.refusal, "No such file or directory");
}

// How many entries the run's exercise folder in the cache holds.
std::size_t cached_exercises(const QuizRun& run) {
  std::error_code none;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator(run.cache() + "/process-demos/quiz", none);
       it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

// A grading run leaves the cache as it found it for every file that
// predicts nothing, however many; a file that predicts a part adds its
// exercise's file alone.
TEST(QuizGrade, AddsToTheCacheOnlyWhatAPredictionNeeds) {
  const QuizRun run;
  const std::string folder = run.folder("class");
  constexpr std::uint64_t empty_files = 300;
  std::string table = "seed  score  maximum  parts missed\n";
  // Half of them empty, which fails the run; half blank forms, which
  // score 0 with no real run.
  for (std::uint64_t seed = 0; seed < empty_files; ++seed) {
    const bool empty = seed % 2 == 0;
    write(folder + "/" + std::to_string(seed) + ".txt",
          empty ? "" : "seed: " + std::to_string(seed) + "\nline 1:\n");
    table += fmt::format(
        "{:>4}  {:>5}  {:>7}  {}\n", seed, empty ? "-" : "0", 4,
        empty ? "the file is empty: nothing was handed in" : "line 1, line 2, line 3, line 4");
  }
  auto entries = [&] { return cached_exercises(run); };
  const RunResult result = run.quiz({"--grade", "linewalk", folder});
  EXPECT_TRUE(result.exited && result.exit_status == 1) << testing_support::describe(result);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(testing_support::same_text(
      grades_at_80("Grades: linewalk, level 2, the predictions in " + folder + "\n" + table),
      result.out));
  EXPECT_EQ(entries(), 0U);
  write(folder + "/1.txt", "line 1: 5\n");
  const RunResult one = run.quiz({"--grade", "linewalk", folder});
  EXPECT_TRUE(one.exited && one.exit_status == 1) << testing_support::describe(one);
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(entries(), 1U);
  EXPECT_TRUE(run.tmp_as_it_was());
}

// Without --seeds, a folder of more seeds than a class has runs the first
// 100 alone: each seed past them is a row that says how to grade it, and
// adds nothing to the cache; a form that predicts nothing needs no run and
// is graded still. With --seeds, every seed of them is graded.
TEST(QuizGrade, RunsAtMostAHundredSeedsUnasked) {
  const QuizRun run;
  const std::string folder = run.folder("class");
  constexpr std::uint64_t seeds_run = 100;
  for (std::uint64_t seed = 1; seed <= seeds_run + 1; ++seed)
    write(folder + "/" + std::to_string(seed) + ".txt", "globval: 1\n");
  write(folder + "/" + std::to_string(seeds_run + 2) + ".txt", "globval:\n");
  auto entries = [&] { return cached_exercises(run); };
  const RunResult unasked = run.quiz({"--grade", "snapback", folder});
  EXPECT_EQ(entries(), seeds_run);
  const RunResult roster =
      run.quiz({"--grade", "snapback", folder, "--seeds", fmt::format("1-{}", seeds_run + 2)});
  EXPECT_TRUE(testing_support::exited_zero_quietly(roster));
  EXPECT_EQ(entries(), seeds_run + 1);
  // The roster's table, with the row of the seed past the hundred as the
  // run without --seeds gives it.
  std::vector<std::string> lines = testing_support::lines_of(roster.out);
  const std::string past = fmt::format("{:>4}  ", seeds_run + 1);
  const auto row = std::find_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.starts_with(past); });
  ASSERT_NE(row, lines.end()) << roster.out;
  // Its words wrap under the column of the parts missed.
  std::string filled = expected_output::filled_text(
      past +
          "    -        5  the folder holds more than 100 seeds, the most graded without "
          "--seeds, so it is not graded: give the class's --seeds A-B",
      past.size() + 16);
  filled.pop_back();
  *row = filled;
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  EXPECT_TRUE(unasked.exited && unasked.exit_status == 1) << testing_support::describe(unasked);
  EXPECT_EQ(unasked.err, "");
  EXPECT_TRUE(testing_support::same_text(expected, unasked.out));
}

// A key that cannot be had from a real run (here no compiler is on PATH)
// is a row that gives the first line of why, and fails the status.
TEST(QuizGrade, AKeyThatCannotBeHadIsARowOfItsFirstLine) {
  const QuizRun run;
  const std::string no_compilers = run.folder("no-compilers");
  const std::string folder = run.folder("class");
  write(folder + "/0.txt", "seed: 0\nline 1: main is done\n");
  const RunResult table = run.quiz({"--grade", "lastwords", folder}, {"PATH=" + no_compilers});
  EXPECT_TRUE(table.exited && table.exit_status == 1) << testing_support::describe(table);
  EXPECT_TRUE(testing_support::same_text(
      "Grades: lastwords, level 2, the predictions in " + folder +
          "\n"
          "seed  score  maximum  parts missed\n"
          "   0      -        4  No answer: this machine has no C++ compiler (g++ or\n"
          "                      clang++) on PATH, and the answer\n",
      table.out));
}

// A file with no seed or level line is graded as the seed its name or
// --seed gives, at the level --level gives: the same as with those lines.
TEST(QuizCheck, AFileWithoutSeedAndLevelIsGradedAsItsNameAndLevelSay) {
  const QuizRun run;
  const std::string parts = "globval: 95\nautoval: 96\nregival: indeterminate\n";
  const std::string headed = run.folder("headed");
  const std::string bare = run.folder("bare");
  write(headed + "/4.txt", "seed: 4\nlevel: 1\n" + parts);
  write(bare + "/4.txt", parts);
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"snapback", "--seed", "4", "--level", "1", "--check"},
        std::vector<std::string>{"--grade", "snapback", "--level", "1"}}) {
    SCOPED_TRACE(how.front());
    auto with = [&](const std::string& folder) {
      std::vector<std::string> args = how;
      args.push_back(how.front() == "snapback" ? folder + "/4.txt" : folder);
      const RunResult result = run.quiz(args);
      EXPECT_TRUE(testing_support::exited_zero_quietly(result));
      return result.out;
    };
    std::string expected = with(headed);
    expected.replace(expected.find(headed), headed.size(), bare);
    EXPECT_NE(expected.find("level 1"), std::string::npos) << expected;
    EXPECT_TRUE(testing_support::same_text(expected, with(bare)));
  }
}

// The summary counts each miss against the idea its part tests: a class
// that writes line 2's value for every variable misses exactly the plain
// automatics changed between setjmp and longjmp, and nothing else.
TEST(QuizGrade, TheSummaryCountsEachMissByItsIdea) {
  const QuizRun run;
  const RunResult key = run.quiz({"--key", "snapback", "--seeds", "1-30"});
  ASSERT_TRUE(testing_support::exited_zero_quietly(key));
  const std::string folder = run.folder("line two copied");
  const std::map<std::string, std::string> line_two = {{"globval", "95"},
                                                       {"autoval", "96"},
                                                       {"regival", "97"},
                                                       {"volaval", "98"},
                                                       {"statval", "99"}};
  std::size_t indeterminate = 0;
  for (const auto& [seed, answer] : key_answers(key.out, "snapback", quiz::default_level)) {
    std::string form;
    for (const auto& [part, value] : answer) {
      const bool copied = value == "indeterminate";
      indeterminate += copied ? 1 : 0;
      form += part + ": " + (copied ? line_two.at(part) : value) + "\n";
    }
    write(folder + "/" + std::to_string(seed) + ".txt", form);
  }
  ASSERT_GT(indeterminate, 0U);
  const RunResult graded = run.quiz({"--grade", "snapback", folder, "--summary"});
  EXPECT_TRUE(testing_support::exited_zero_quietly(graded));
  const std::size_t at = graded.out.find("\nParts missed, by what they test:\n");
  ASSERT_NE(at, std::string::npos) << graded.out;
  // Seeds 1 to 30 as their exercises stand (the golden handouts hold the
  // generator still): a static built with clang at -O0 is a plain static.
  EXPECT_TRUE(testing_support::same_text(
      "\nParts missed, by what they test:\n"
      "  a plain automatic changed between setjmp and longjmp  81 of 81 missed\n"
      "  a static                                              0 of 31 missed\n"
      "  a volatile automatic                                  0 of 19 missed\n"
      "  a static, built where clang's fault shows             0 of 9 missed\n"
      "  a plain automatic not changed between them            0 of 10 missed\n",
      graded.out.substr(at)));
  std::size_t missed = 0;
  std::size_t graded_parts = 0;
  for (const std::string& line : testing_support::lines_of(graded.out.substr(at + 2))) {
    if (!line.starts_with("  ")) continue;
    const std::size_t of = line.rfind(" of ");
    const std::size_t count = line.rfind("  ", of) + 2;
    const std::size_t wrong = std::stoul(line.substr(count, of - count));
    const std::size_t total = std::stoul(line.substr(of + 4));
    const bool changed =
        line.find("a plain automatic changed between setjmp and longjmp") != std::string::npos;
    EXPECT_EQ(wrong, changed ? total : 0U) << line;
    missed += wrong;
    graded_parts += total;
  }
  EXPECT_EQ(missed, indeterminate);
  EXPECT_EQ(graded_parts, 30U * 5U);
}

// A class word draws every exercise, key and grade from the word as well
// as the seed: the same word gives the same ones, another word others, and
// a student with the seed alone gets neither. The word's file must be the
// instructor's alone, and a word.
TEST(QuizClass, AWordDrawsItsOwnExercisesAndKeepsThemFromTheSeed) {
  const QuizRun run;
  const std::string words = run.folder("words");
  auto word_file = [&](const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = words + "/" + name;
    write(path, text);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  };
  const std::string ours = word_file("ours", "  winter sparrow 7\nnot part of it\n", 0600);
  const std::string same = word_file("same", "winter sparrow 7", 0400);
  // The same word as an editor saves it, behind a byte order mark.
  const std::string marked = word_file("marked", "\xEF\xBB\xBFwinter sparrow 7\r\n", 0600);
  const std::string theirs = word_file("theirs", "summer heron 2\n", 0600);
  for (const char* lesson : {"snapback", "lastwords", "linewalk", "paramdump"}) {
    SCOPED_TRACE(lesson);
    if (EMULATED_BUILD && std::string_view(lesson) != "snapback") continue;
    auto handout = [&](const std::vector<std::string>& more) {
      std::vector<std::string> args = {lesson, "--seeds", "1-4", "--handout"};
      args.insert(args.end(), more.begin(), more.end());
      const RunResult result = run.quiz(args);
      EXPECT_TRUE(testing_support::exited_zero_quietly(result));
      return result.out;
    };
    const std::string plain = handout({});
    const std::string with_ours = handout({"--class-file", ours});
    EXPECT_NE(with_ours, plain);
    EXPECT_EQ(handout({"--class-file", same}), with_ours);
    EXPECT_EQ(handout({"--class-file", marked}), with_ours);
    EXPECT_NE(handout({"--class-file", theirs}), with_ours);
    // The class's key is not the plain one, and its answers earn full
    // marks when graded for the class, and not when graded by seed alone.
    const RunResult key = run.quiz({"--key", lesson, "--seeds", "1-4", "--class-file", ours});
    ASSERT_TRUE(testing_support::exited_zero_quietly(key));
    const RunResult plain_key = run.quiz({"--key", lesson, "--seeds", "1-4"});
    EXPECT_NE(key.out, plain_key.out);
    if (std::string_view(lesson) != "snapback") continue;
    const std::string answers = run.folder("class answers");
    for (const auto& [seed, answer] : key_answers(key.out, lesson, quiz::default_level)) {
      std::string form;
      for (const auto& [part, value] : answer) form += part + ": " + value + "\n";
      write(answers + "/" + std::to_string(seed) + ".txt", form);
    }
    const RunResult for_class =
        run.quiz({"--grade", lesson, answers, "--class-file", ours, "--csv"});
    EXPECT_TRUE(testing_support::exited_zero_quietly(for_class));
    EXPECT_EQ(for_class.out,
              "seed,score,maximum,parts missed,student\n1,5,5,,\n2,5,5,,\n3,5,5,,\n4,5,5,,\n");
    const RunResult by_seed = run.quiz({"--grade", lesson, answers, "--csv"});
    EXPECT_NE(by_seed.out, for_class.out);
  }
  // The exercise names the option that gives it again, and its file is
  // kept apart from the plain seed's.
  const RunResult exercise = run.quiz({"lastwords", "--seed", "3", "--class-file", ours});
  if (!EMULATED_BUILD) {
    EXPECT_TRUE(testing_support::exited_zero_quietly(exercise));
    EXPECT_NE(exercise.out.find("process-demos quiz lastwords --seed 3 --class-file " + ours +
                                " --answer"),
              std::string::npos)
        << exercise.out;
    EXPECT_NE(exercise.out.find("/lastwords-3-class-"), std::string::npos) << exercise.out;
  }

  const struct {
    const char* name;
    std::string path;
    std::string error;
  } refused[] = {
      {"read by others", word_file("shared", "winter\n", 0644),
       "process-demos quiz: the class file " + words +
           "/shared can be read by others, so its word is no secret: chmod 600 it\n"},
      {"read by the group", word_file("group", "winter\n", 0640),
       "process-demos quiz: the class file " + words +
           "/group can be read by others, so its word is no secret: chmod 600 it\n"},
      {"no word", word_file("blank", "  \nwinter\n", 0600),
       "process-demos quiz: the class file " + words + "/blank has no word on its first line\n"},
      {"missing", words + "/missing",
       "process-demos quiz: cannot read the class file " + words +
           "/missing: No such file or directory\n"},
      {"a folder", words,
       "process-demos quiz: the class file " + words + " is not a regular file\n"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    const RunResult result = run.quiz({"snapback", "--seed", "1", "--class-file", row.path});
    EXPECT_TRUE(result.exited && result.exit_status == 1) << testing_support::describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, expected_output::reported_lines(row.error));
  }
}

// --check reads the level from the file's own line unless --level is
// given, so a level-3 form needs no --level 3 typed again; --level given
// still wins, and a level line that names another one is then an error.
TEST(QuizCheck, TakesTheLevelFromTheFilesOwnLine) {
  const QuizRun run;
  const std::string file = run.folder("class") + "/4.txt";
  write(file, "seed: 4\nLevel: 3\nglobval: 95\n");
  const RunResult asked = run.quiz({"snapback", "--seed", "4", "--level", "3", "--check", file});
  EXPECT_TRUE(testing_support::exited_zero_quietly(asked));
  EXPECT_TRUE(asked.out.starts_with("snapback, seed 4, level 3: ")) << asked.out;
  const RunResult from_file = run.quiz({"snapback", "--seed", "4", "--check", file});
  EXPECT_TRUE(testing_support::exited_zero_quietly(from_file));
  EXPECT_TRUE(testing_support::same_text(asked.out, from_file.out));
  const RunResult other = run.quiz({"snapback", "--seed", "4", "--level", "2", "--check", file});
  EXPECT_TRUE(other.exited && other.exit_status == 1) << testing_support::describe(other);
  EXPECT_NE(other.out.find("line 2: this prediction is for level 3, not level 2"),
            std::string::npos)
      << other.out;
  // A level line naming no level is graded at the default one, and named.
  write(file, "seed: 4\nlevel: 0\nglobval: 95\n");
  const RunResult no_level = run.quiz({"snapback", "--seed", "4", "--check", file});
  EXPECT_TRUE(no_level.exited && no_level.exit_status == 1) << testing_support::describe(no_level);
  EXPECT_TRUE(
      testing_support::same_text("snapback, seed 4, level 2: the prediction in " + file +
                                     "\nNot graded: a line cannot be read.\n"
                                     "  line 2: this prediction is for level 0, not level 2\n",
                                 no_level.out));
}

// The seed is --seed's or else the file's own seed line's; a seed line
// that names another seed than --seed is an error, and a file with no
// seed to go by needs --seed.
TEST(QuizCheck, TakesTheSeedFromTheFilesOwnLine) {
  const QuizRun run;
  const std::string file = run.folder("class") + "/ada.txt";
  const std::string prediction = "globval: 74\nautoval: indeterminate\n";
  write(file, prediction);
  const RunResult seed_four = run.quiz({"snapback", "--seed", "4", "--check", file});
  ASSERT_TRUE(testing_support::exited_zero_quietly(seed_four));
  ASSERT_TRUE(seed_four.out.starts_with("snapback, seed 4, level 2: ")) << seed_four.out;
  const std::string no_seed =
      expected_output::reported(
          "process-demos quiz: --check needs the seed it was predicted for: " + file +
          " has no seed line with a whole number, so give --seed N") +
      expected_output::quiz_usage;
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> seed;
    std::string out;
    std::string err;
    int status;
  } rows[] = {
      {"seed_line_alone", "seed: 4\n" + prediction, {}, seed_four.out, "", 0},
      {"both_alike", "Seed: 4\n" + prediction, {"--seed", "4"}, seed_four.out, "", 0},
      {"both_differ",
       "seed: 4\n" + prediction,
       {"--seed", "5"},
       "",
       expected_output::reported(
           "process-demos quiz: " + file +
           " is a prediction for seed 4, not for the seed 5 that --seed gives"),
       1},
      {"neither", prediction, {}, "", no_seed, 2},
      {"seed_line_of_no_number", "seed: four\n" + prediction, {}, "", no_seed, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write(file, row.text);
    std::vector<std::string> args = {"snapback", "--check", file};
    args.insert(args.end(), row.seed.begin(), row.seed.end());
    const RunResult result = run.quiz(args);
    EXPECT_TRUE(result.exited && result.exit_status == row.status)
        << testing_support::describe(result);
    EXPECT_TRUE(testing_support::same_text(row.out, result.out));
    EXPECT_TRUE(testing_support::same_text(row.err, result.err));
  }
}

// --- paramdump: the form and the maximum say nothing of the count.

// Each seed's entries in the key, as its lines argv[N]: VALUE.
std::map<std::uint64_t, std::vector<std::string>> paramdump_entries(const QuizRun& run,
                                                                    const std::string& seeds,
                                                                    int level) {
  const RunResult key =
      run.quiz({"--key", "paramdump", "--seeds", seeds, "--level", std::to_string(level)});
  EXPECT_TRUE(testing_support::exited_zero_quietly(key));
  std::map<std::uint64_t, std::vector<std::string>> entries;
  for (const auto& [seed, answer] : key_answers(key.out, "paramdump", level))
    for (const auto& [part, value] : answer)
      if (part.starts_with("argv[")) entries[seed].push_back(part + ": " + value);
  return entries;
}

// A handout's form sent back as it was printed earns nothing, in every
// lesson and level, whatever a seed's answer.
class QuizBlankForm : public testing::TestWithParam<Case> {};

TEST_P(QuizBlankForm, EarnsNoPoint) {
  const Case& c = GetParam();
  const std::string_view name = c.lesson->name;
  if (EMULATED_BUILD && (name == "paramdump" || name == "lastwords"))
    GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun fresh;
  std::optional<QuizRun> kept;
  const QuizRun& run = answering_run(name, kept, fresh);
  const std::string level = std::to_string(c.level);
  const RunResult handout =
      run.quiz({std::string(name), "--seeds", "1-6", "--handout", "--level", level});
  ASSERT_TRUE(testing_support::exited_zero_quietly(handout));
  const std::vector<std::string> pages = pages_of(handout.out);
  ASSERT_EQ(pages.size(), 6U);
  const std::string folder = run.folder("class");
  for (std::uint64_t seed = 1; seed <= pages.size(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string form;
    for (const std::string& line : form_of(pages[seed - 1], seed)) form += line + "\n";
    ASSERT_FALSE(form.empty());
    const std::string file = folder + "/" + std::to_string(seed) + ".txt";
    write(file, form);
    const RunResult checked = run.quiz(
        {std::string(name), "--seed", std::to_string(seed), "--level", level, "--check", file});
    EXPECT_TRUE(testing_support::exited_zero_quietly(checked));
    const std::vector<std::string> lines = testing_support::lines_of(checked.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("Score: 0 of ")) << checked.out;
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("right")) << checked.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Lessons, QuizBlankForm, testing::ValuesIn(every_lesson_and_level()),
                         [](const auto& info) { return info.param.name; });

TEST(QuizParamdump, FormsOfALevelAreAlikeWhateverTheirCounts) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run;
  for (int level = quiz::lowest_level; level <= quiz::highest_level; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string seeds = std::to_string(first_seed) + "-" + std::to_string(last_seed);
    const RunResult handout =
        run.quiz({"paramdump", "--seeds", seeds, "--handout", "--level", std::to_string(level)});
    ASSERT_TRUE(testing_support::exited_zero_quietly(handout));
    const std::vector<std::string> pages = pages_of(handout.out);
    ASSERT_EQ(pages.size(), last_seed - first_seed + 1);
    std::map<std::size_t, std::uint64_t> seed_of_count;
    const auto entries = paramdump_entries(run, seeds, level);
    for (const auto& [seed, lines] : entries) seed_of_count.emplace(lines.size(), seed);
    // Else this would prove nothing.
    ASSERT_GE(seed_of_count.size(), 2U);
    // The form, from its seed line on, with that line's number taken out.
    auto form = [&](std::uint64_t seed) {
      const std::string& page = pages[seed - first_seed];
      const std::size_t at = page.rfind("\nseed: " + std::to_string(seed) + "\n");
      return at == std::string::npos ? page : page.substr(page.find('\n', at + 1));
    };
    const std::uint64_t fewest = seed_of_count.begin()->second;
    const std::uint64_t most = seed_of_count.rbegin()->second;
    EXPECT_TRUE(testing_support::same_text(form(fewest), form(most)));
    for (std::uint64_t seed = first_seed; seed <= last_seed; ++seed)
      EXPECT_EQ(form(seed), form(fewest)) << "seed " << seed;
  }
}

// The rest, every entry after argv[2] at level 1, as one part: right only
// when the lines from argv[3] on are the program's, in any order.
struct RestCase {
  std::string name;
  bool with_more;  // a seed with entries after argv[2], or one with none
  std::vector<std::string> (*lines)(std::vector<std::string> rest);
  bool right;
  // false: the form given holds the rest's lines alone, no count and none
  // of the entries graded alone, which are then nothing predicted.
  bool with_the_others = true;
};

std::string renumbered(const std::string& line, std::size_t index) {
  return "argv[" + std::to_string(index) + "]" + line.substr(line.find(']') + 1);
}

class QuizParamdumpRest : public testing::TestWithParam<RestCase> {};

// A verdict's later lines stand under its part's name.
constexpr std::size_t verdict_indent = 7;

TEST_P(QuizParamdumpRest, IsRightOnlyForExactlyTheProgramsLines) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const RestCase& c = GetParam();
  constexpr int level = 1;
  constexpr std::size_t alone = 3;
  const QuizRun run;
  const auto entries = paramdump_entries(run, "1-10", level);
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& seed_lines) {
    return c.with_more ? seed_lines.second.size() >= alone + 2 : seed_lines.second.size() == alone;
  });
  ASSERT_NE(found, entries.end());
  // Named, not bound, so that the lambdas below may use them.
  const std::uint64_t seed = found->first;
  const std::vector<std::string>& lines = found->second;
  const std::vector<std::string> rest(lines.begin() + alone, lines.end());
  const std::vector<std::string> predicted = c.lines(rest);
  auto form = [&](const std::vector<std::string>& tail) {
    std::string text = "entries: " + std::to_string(lines.size()) + "\n";
    for (std::size_t i = 0; i < alone; ++i) text += lines[i] + "\n";
    for (const std::string& line : tail) text += line + "\n";
    return text;
  };
  const std::string folder = run.folder("class");
  write(folder + "/key.txt", form(rest));
  std::string given_form;
  for (const std::string& line : predicted) given_form += line + "\n";
  write(folder + "/given.txt", c.with_the_others ? form(predicted) : given_form);
  auto check = [&](const std::string& file) {
    const RunResult result = run.quiz({"paramdump", "--seed", std::to_string(seed), "--level",
                                       std::to_string(level), "--check", folder + "/" + file});
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    return result.out;
  };
  std::string expected = check("key.txt");
  expected.replace(expected.find("key.txt"), 7, "given.txt");
  if (!c.with_the_others) {
    // Each part but the rest, right in the key's check, is not predicted.
    std::string unpredicted;
    for (const std::string& line : testing_support::lines_of(expected)) {
      const std::size_t colon = line.find(": ");
      if (line.starts_with("right  ") && !line.starts_with("right  the rest: "))
        unpredicted += "wrong  " + line.substr(7, colon - 7) +
                       ": nothing predicted; the answer is " + line.substr(colon + 2) + "\n";
      else
        unpredicted += line + "\n";
    }
    expected = unpredicted;
    expected.replace(expected.find("Score: 5 of 5"), 13, "Score: 1 of 5");
  }
  if (!c.right) {
    auto shown = [](const std::vector<std::string>& rest_lines) {
      std::vector<std::string> given;
      for (const std::string& line : rest_lines)
        if (!line.ends_with(":")) given.push_back(line);
      if (given.empty()) return std::string("(none)");
      std::sort(given.begin(), given.end(), [](const std::string& a, const std::string& b) {
        return std::stoul(a.substr(5)) < std::stoul(b.substr(5));
      });
      std::string text;
      for (const std::string& line : given) text += (text.empty() ? "" : ", ") + line;
      return text;
    };
    const std::string answer = shown(rest);
    const std::string right = "right  the rest: " + answer + "\n";
    ASSERT_NE(expected.find(right), std::string::npos) << expected;
    // Each value whole, however the verdict wraps.
    expected.replace(expected.find(right), right.size(),
                     expected_output::filled_words({"wrong", "", "the", "rest:", shown(predicted),
                                                    "predicted;", "the", "answer", "is", answer},
                                                   verdict_indent));
    expected.replace(expected.find("Score: 5 of 5"), 13, "Score: 4 of 5");
  }
  EXPECT_TRUE(testing_support::same_text(expected, check("given.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuizParamdumpRest,
    testing::Values(RestCase{"the_programs_lines", true,
                             [](std::vector<std::string> rest) { return rest; }, true},
                    RestCase{"in_another_order", true,
                             [](std::vector<std::string> rest) {
                               std::reverse(rest.begin(), rest.end());
                               return rest;
                             },
                             true},
                    RestCase{"with_a_blank_line_after", true,
                             [](std::vector<std::string> rest) {
                               rest.push_back("argv[" + std::to_string(3 + rest.size()) + "]:");
                               return rest;
                             },
                             true},
                    RestCase{"alone", true, [](std::vector<std::string> rest) { return rest; },
                             true, false},
                    RestCase{"the_last_missing", true,
                             [](std::vector<std::string> rest) {
                               rest.pop_back();
                               return rest;
                             },
                             false},
                    RestCase{"one_more", true,
                             [](std::vector<std::string> rest) {
                               rest.push_back("argv[" + std::to_string(3 + rest.size()) +
                                              "]: \"x\"");
                               return rest;
                             },
                             false},
                    RestCase{"one_changed", true,
                             [](std::vector<std::string> rest) {
                               rest.back() = renumbered("argv[0]: \"changed\"", 2 + rest.size());
                               return rest;
                             },
                             false},
                    RestCase{"one_a_place_too_far", true,
                             [](std::vector<std::string> rest) {
                               rest.back() = renumbered(rest.back(), 3 + rest.size());
                               return rest;
                             },
                             false},
                    RestCase{"none_where_there_are_none", false,
                             [](std::vector<std::string> rest) { return rest; }, true},
                    RestCase{"one_where_there_are_none", false,
                             [](std::vector<std::string> /*rest*/) {
                               return std::vector<std::string>{"argv[3]: \"x\""};
                             },
                             false}),
    testing_support::CaseName());

}  // namespace
