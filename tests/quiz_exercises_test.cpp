// SPDX-License-Identifier: BSD-2-Clause
// The quiz's exercises: made from the seed alone, and within a modest range
// of seeds every case each generator promises turns up. The cases are judged
// by what the real programs make of an exercise (linewalk's own functions,
// the shell and paramdump), not by the generator's own bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lessons/exercises.h"
#include "lessons/lastwords/lastwords.h"
#include "lessons/linewalk/linewalk.h"
#include "lessons/paramdump/paramdump.h"
#include "lessons/snapback/snapback.h"
#include "run_program.h"
#include "tracer/linewalk_calls.h"

namespace {

// A modest range: every case must turn up among this many seeds.
constexpr std::uint64_t seeds_searched = 200;

TEST(QuizRandom, GivesTheSameNumbersOnEveryPlatform) {
  // The generator's first outputs from seed 0, fixed by its definition; a
  // change to it would change every exercise a lab has handed out.
  quiz::Random random(0);
  EXPECT_EQ(random.next(), 0xe220a8397b1dcdafu);
  EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4u);
  EXPECT_EQ(random.next(), 0x06c45d188009454fu);
}

// One case a generator promises, and whether the exercise of a seed has it.
struct Case {
  std::string name;
  std::function<bool(std::uint64_t)> holds;
};

void expect_every_case_within_range(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    bool found = false;
    for (std::uint64_t seed = 0; seed < seeds_searched && !found; ++seed) found = c.holds(seed);
    EXPECT_TRUE(found) << "no seed below " << seeds_searched << " gives: " << c.name;
  }
}

// --- snapback: judged by the variant's source text.

// The text of the variant from its first line to the line that starts with
// until (exclusive).
std::string source_part(const std::string& source, const std::string& from,
                        const std::string& until) {
  const std::size_t start = source.find(from);
  const std::size_t end = source.find(until, start);
  if (start == std::string::npos || end == std::string::npos) return {};
  return source.substr(start, end - start);
}

TEST(QuizSnapback, DrawsEveryDeclarationAndPlacement) {
  std::vector<Case> cases;
  auto source = [](std::uint64_t seed) {
    return quiz::snapback_source(quiz::snapback_exercise(seed));
  };
  for (std::size_t index = 0; index < quiz::snapback_variables.size(); ++index) {
    const std::string variable(quiz::snapback_variables[index]);
    // File scope sits between the namespace's start and main; the rest in main.
    const struct {
      const char* storage;
      std::string declaration;
      const char* from;
      const char* until;
    } declarations[] = {
        {"file scope", "\nint " + variable + ";", "namespace {", "int main"},
        {"plain automatic", "\n  int " + variable + ";", "int main", "if (setjmp"},
        {"volatile", "\n  volatile int " + variable + ";", "int main", "if (setjmp"},
        {"static local", "\n  static int " + variable + ";", "int main", "if (setjmp"},
    };
    for (const auto& d : declarations)
      cases.push_back({variable + " " + d.storage, [=](std::uint64_t seed) {
                         return source_part(source(seed), d.from, d.until).find(d.declaration) !=
                                std::string::npos;
                       }});
    for (const bool before : {true, false}) {
      const std::string second =
          variable + " = " + std::to_string(quiz::snapback_second_values[index]) + ";";
      cases.push_back({variable + (before ? " set before setjmp" : " set after setjmp"),
                       [=](std::uint64_t seed) {
                         const std::string s = source(seed);
                         return (s.find(second) < s.find("if (setjmp")) == before;
                       }});
    }
  }
  for (const char* family : {"g++", "clang++"})
    cases.push_back({family, [=](std::uint64_t seed) {
                       return quiz::snapback_exercise(seed).family == family;
                     }});
  for (const char* level : {"-O0", "-O1", "-O2", "-O3", "-Os"})
    cases.push_back(
        {level, [=](std::uint64_t seed) { return quiz::snapback_exercise(seed).level == level; }});
  expect_every_case_within_range(cases);
}

// A variable is guaranteed after the jump when it has static storage, is
// volatile, or keeps the value it had at setjmp; a table of the four ways.
TEST(QuizSnapback, GuaranteeFollowsTheDeclaration) {
  const struct {
    quiz::Storage storage;
    bool changed_after_setjmp;
    bool guaranteed;
    const char* reason_starts;
  } rows[] = {
      {quiz::Storage::automatic, true, false, "indeterminate: a plain automatic changed"},
      {quiz::Storage::automatic, false, true, "guaranteed 96: a plain automatic, but not"},
      {quiz::Storage::volatile_automatic, true, true, "guaranteed 96: volatile"},
      {quiz::Storage::static_local, true, true, "guaranteed 96: a static local"},
      {quiz::Storage::file_scope, true, true, "guaranteed 96: declared at file scope"},
  };
  for (const auto& row : rows) {
    quiz::SnapbackExercise exercise = quiz::snapback_exercise(0);
    exercise.storage[1] = row.storage;
    exercise.changed_after_setjmp[1] = row.changed_after_setjmp;
    EXPECT_EQ(quiz::snapback_guaranteed(exercise, 1), row.guaranteed);
    EXPECT_TRUE(quiz::snapback_reason(exercise, 1).starts_with(row.reason_starts))
        << quiz::snapback_reason(exercise, 1);
  }
}

// --- lastwords: every non-empty set of failing registrations.

TEST(QuizLastwords, DrawsEverySetOfFailures) {
  std::vector<Case> cases;
  for (const char* list : {"1", "2", "3", "1,2", "1,3", "2,3", "1,2,3"})
    cases.push_back({list, [=](std::uint64_t seed) {
                       return quiz::failure_list(quiz::lastwords_exercise(seed)) == list;
                     }});
  expect_every_case_within_range(cases);
}

// --- linewalk: judged by linewalk's own do_line and get_token.

struct Fetch {
  int code;
  bool for_add;
  std::string bytes;
};
std::vector<Fetch> fetches;
const linewalk_calls::Observer recorder{
    .token =
        [](int code, const char* from, const char* to, bool for_add) {
          fetches.push_back({code, for_add, std::string(from, to)});
        },
};

// Every fetch of every piece the script reaches do_line in, read as fgets
// reads it: up to and with a newline, at most 4095 bytes.
std::vector<Fetch> fetches_of(const std::string& script) {
  constexpr std::size_t buffer_size = 4096;
  std::vector<Fetch> all;
  for (std::size_t at = 0; at < script.size();) {
    std::size_t length = std::min(buffer_size - 1, script.size() - at);
    const std::size_t newline = script.find('\n', at);
    if (newline != std::string::npos) length = std::min(length, newline - at + 1);
    char buffer[buffer_size];
    std::memcpy(buffer, script.data() + at, length);
    buffer[length] = '\0';
    fetches.clear();
    linewalk_calls::observe(&recorder);
    do_line(buffer);
    linewalk_calls::observe(nullptr);
    all.insert(all.end(), fetches.begin(), fetches.end());
    at += length;
  }
  return all;
}

// Level 3 draws every trap; the lower levels leave some out.
TEST(QuizLinewalk, DrawsEveryTokenOperandAndTrap) {
  const int level = quiz::highest_level;
  std::map<std::uint64_t, std::vector<Fetch>> traced;
  std::map<std::uint64_t, std::string> scripts;
  for (std::uint64_t seed = 0; seed < seeds_searched; ++seed) {
    scripts[seed] = quiz::linewalk_script(quiz::linewalk_exercise(seed, level));
    traced[seed] = fetches_of(scripts[seed]);
  }
  auto fetched = [&](std::uint64_t seed, int code, bool for_add) {
    for (const Fetch& f : traced[seed])
      if (f.code == code && f.for_add == for_add) return true;
    return false;
  };
  const struct {
    const char* name;
    int code;
  } kinds[] = {
      {"name", linewalk_calls::token::word},     {"number", linewalk_calls::token::number},
      {"string", linewalk_calls::token::string}, {"punctuation", linewalk_calls::token::punct},
      {"add", linewalk_calls::token::add},       {"end of line", linewalk_calls::token::end},
      {"error", linewalk_calls::token::error}};
  std::vector<Case> cases;
  for (const auto& kind : kinds) {
    cases.push_back({std::string("do_line fetches ") + kind.name,
                     [=](std::uint64_t seed) { return fetched(seed, kind.code, false); }});
    cases.push_back({std::string("add takes ") + kind.name,
                     [=](std::uint64_t seed) { return fetched(seed, kind.code, true); }});
  }
  cases.push_back({"a comment", [&](std::uint64_t seed) {
                     for (const Fetch& f : traced[seed])
                       if (f.code == linewalk_calls::token::end &&
                           f.bytes.find('#') != std::string::npos)
                         return true;
                     return false;
                   }});
  cases.push_back({"a line longer than 4095 bytes", [&](std::uint64_t seed) {
                     for (const std::string& line : quiz::linewalk_exercise(seed, level).lines)
                       if (line.size() > 4096) return true;
                     return false;
                   }});
  cases.push_back({"a NUL with bytes after it", [&](std::uint64_t seed) {
                     for (const std::string& line : quiz::linewalk_exercise(seed, level).lines) {
                       const std::size_t nul = line.find('\0');
                       if (nul != std::string::npos && nul + 2 < line.size()) return true;
                     }
                     return false;
                   }});
  cases.push_back({"a last line with no newline",
                   [&](std::uint64_t seed) { return scripts[seed].back() != '\n'; }});
  expect_every_case_within_range(cases);

  // Whatever else it draws, every script of every level exercises the add
  // command.
  for (int each = quiz::lowest_level; each <= quiz::highest_level; ++each)
    for (std::uint64_t seed = 0; seed < seeds_searched; ++seed) {
      const auto fetches = fetches_of(quiz::linewalk_script(quiz::linewalk_exercise(seed, each)));
      EXPECT_TRUE(std::any_of(fetches.begin(), fetches.end(),
                              [](const Fetch& f) { return f.code == linewalk_calls::token::add; }))
          << "seed " << seed << " level " << each;
    }
}

TEST(QuizLinewalk, ShowsEveryLineWhole) {
  const struct {
    std::string line;
    const char* shown;
  } rows[] = {
      {"add 1\n", R"("add 1\n")"},
      {std::string("x\0y\x01\n", 5), R"("x\0y\x01\n")"},
      {"say \"hi\" \\\n", R"("say \"hi\" \\\n")"},
      {"a" + std::string(20, ' ') + "b\n", R"("a" + 20 * " " + "b\n")"},
      {std::string(16, '\t'), R"(16 * "\t")"},
      {std::string(15, 'x'), R"("xxxxxxxxxxxxxxx")"},
      {"", R"("")"},
  };
  for (const auto& row : rows) EXPECT_EQ(quiz::shown_line(row.line), row.shown);
}

// --- paramdump: judged by what the shell hands the real paramdump.

const std::string paramdump = testing_support::program_under_test(PARAMDUMP_PATH);

// The entries paramdump lists; an entry may hold newlines, so each ends
// where the next index begins.
std::vector<std::string> entries_of(const std::string& out) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  for (int i = 0;; ++i) {
    const std::string tag = "argv[" + std::to_string(i) + "]: ";
    if (out.compare(at, tag.size(), tag) != 0) break;
    const std::string next = "\nargv[" + std::to_string(i + 1) + "]: ";
    std::size_t end = out.find(next, at);
    if (end == std::string::npos) end = out.size() - 1;
    entries.push_back(out.substr(at + tag.size(), end - at - tag.size()));
    at = end + 1;
  }
  return entries;
}

TEST(QuizParamdump, DrawsEveryQuoteAndEveryAwkwardWord) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  // The shell finds paramdump as a user's would, by its name on PATH.
  const std::string folder = paramdump.substr(0, paramdump.rfind('/'));
  const std::string on_path = "PATH=" + folder + ":" + std::getenv("PATH");
  std::map<std::uint64_t, std::vector<std::string>> arguments;
  for (std::uint64_t seed = 0; seed < seeds_searched; ++seed) {
    const std::string line = quiz::paramdump_exercise(seed).command_line;
    const auto result = testing_support::run_program(
        "/bin/sh", {{"sh", "-c", line}, "", testing_support::StdoutTo::pipe, {on_path}});
    ASSERT_TRUE(testing_support::exited_zero_quietly(result)) << line;
    arguments[seed] = entries_of(result.out);
    ASSERT_FALSE(arguments[seed].empty()) << line;
    arguments[seed].erase(arguments[seed].begin());
  }
  auto text_has = [](char c) {
    return [=](std::uint64_t seed) {
      return quiz::paramdump_exercise(seed).command_line.find(c) != std::string::npos;
    };
  };
  auto some_argument = [&](std::function<bool(const std::string&)> test) {
    return [&arguments, test](std::uint64_t seed) {
      for (const std::string& argument : arguments[seed])
        if (test(argument)) return true;
      return false;
    };
  };
  auto argument_has = [&](char c) {
    return some_argument([=](const std::string& a) { return a.find(c) != std::string::npos; });
  };
  expect_every_case_within_range({
      {"single quotes", text_has('\'')},
      {"double quotes", text_has('"')},
      {"an empty word", some_argument([](const std::string& a) { return a.empty(); })},
      {"a space inside a word", argument_has(' ')},
      {"a tab inside a word", argument_has('\t')},
      {"a newline inside a word", argument_has('\n')},
      {"a % inside a word", argument_has('%')},
      {"a backslash that stays", argument_has('\\')},
      {"a quote that stays", argument_has('"')},
      {"an apostrophe that stays", argument_has('\'')},
  });
}

}  // namespace
