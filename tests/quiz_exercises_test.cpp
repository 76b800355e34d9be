// SPDX-License-Identifier: BSD-2-Clause
// The quiz's exercises: made from the seed alone, and within a modest range
// of seeds every case each generator promises turns up. The cases are judged
// by what the real programs make of an exercise (linewalk's own functions,
// the shell and paramdump), not by the generator's own bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kit/escape.h"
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
  // Each call to next() moves the generator on, so the three values match only when drawn in this
  // order from a fresh generator.
  EXPECT_EQ(random.next(), 0xe220a8397b1dcdafu);
  EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4u);
  EXPECT_EQ(random.next(), 0x06c45d188009454fu);
}

// One case a generator promises, and whether the exercise of a seed has it.
struct Case {
  // Used just in the failure message, so it should tell a reader which case is missing.
  std::string name;
  // A std::function, so that lambdas with different captures fit in one vector. It runs after the
  // code that built the case has moved on, so what it captures must still be valid then.
  std::function<bool(std::uint64_t)> holds;
};

// Uses EXPECT and not ASSERT, so one run reports every missing case and not just the first.
void expect_every_case_within_range(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    bool found = false;
    // The loop ends at the first seed that has the case, so a common case costs a few calls and a
    // missing one costs all 200.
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
  // The search for until begins at start, so an earlier occurrence of that text does not count.
  // When from is not found, start is npos and this search fails too, which is why one check after
  // both is enough.
  const std::size_t end = source.find(until, start);
  // An empty part contains no declaration, so a variant without these markers shows up as a case
  // that no seed gives.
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
      cases.push_back(
          {variable + (before ? " set before setjmp" : " set after setjmp"),
           [=](std::uint64_t seed) {
             const std::string s = source(seed);
             // Its second value is the one assigned after its first.
             const std::string first =
                 variable + " = " + std::to_string(quiz::snapback_first_values[index]) + ";\n";
             const std::size_t after_first = s.find(first) + first.size();
             const std::size_t assigned = s.find(variable + " = ", after_first);
             const std::string second = s.substr(assigned, s.find('\n', assigned) - assigned);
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
    exercise.second_values = quiz::snapback_second_values;
    exercise.storage[1] = row.storage;
    exercise.changed_after_setjmp[1] = row.changed_after_setjmp;
    EXPECT_EQ(quiz::snapback_guaranteed(exercise, 1), row.guaranteed);
    EXPECT_TRUE(quiz::snapback_reason(exercise, 1).starts_with(row.reason_starts))
        << quiz::snapback_reason(exercise, 1);
  }
}

// The levels tell understanding from copying: a student who writes the
// handout's line 2 for every variable earns at most 60 % of the points on
// average over the lab's seeds at any level, no more at level 3 than at
// level 2, and the seeds of a level have answers of their own, not a few
// shared by many.
TEST(QuizSnapback, CopyingLineTwoEarnsAboutHalfAndAnswersDiffer) {
  constexpr std::uint64_t class_seeds = 30;
  std::array<double, 3> share{};
  for (int level = quiz::lowest_level; level <= quiz::highest_level; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::size_t right = 0;
    std::set<std::string> answers;
    for (std::uint64_t seed = 1; seed <= class_seeds; ++seed) {
      const quiz::SnapbackExercise exercise = quiz::snapback_exercise(seed, level);
      std::string answer;
      for (std::size_t i = 0; i < quiz::snapback_variable_count; ++i) {
        const std::string value = quiz::snapback_value(exercise, i);
        right += value == std::to_string(exercise.second_values[i]) ? 1 : 0;
        answer += value + " ";
      }
      answers.insert(answer);
    }
    share[static_cast<std::size_t>(level - 1)] =
        static_cast<double>(right) / (class_seeds * quiz::snapback_variable_count);
    EXPECT_LE(share[static_cast<std::size_t>(level - 1)], 0.6);
    EXPECT_GE(answers.size(), 20U);
  }
  EXPECT_LE(share[2], share[1]);
}

// --- lastwords: variants built and run, their answers from the kit.

// The seeds a lab hands out, and the folder their builds stay in between
// runs of the suite, so that each variant is built once.
constexpr std::uint64_t lab_seeds = 30;
// The folder comes from a macro set by the build. AnswerIsTheVariantsOwnRun also lists this folder
// to find the built program, so sources and programs must stay together here.
const std::filesystem::path variant_cache = QUIZ_VARIANT_CACHE;

// The kit's answer to one exercise, its variant written where the quiz
// writes it and built once.
lessons::Answer lastwords_answer(const quiz::LastwordsExercise& exercise) {
  // Does nothing when the folder already exists, so it can run before each answer.
  std::filesystem::create_directories(variant_cache);
  // The level and seed are both in the name, so exercises do not overwrite one another: level 2
  // with seed 7 goes to lastwords-2-7.cpp.
  const auto source = quiz::write_file(
      variant_cache,
      {"lastwords-" + std::to_string(exercise.level) + "-" + std::to_string(exercise.seed) + ".cpp",
       quiz::lastwords_source(exercise)});
  return lessons::lastwords::answer(exercise, source);
}

// What the run printed, as the answer shows it: after its "$ " line, up to
// the blank line before the reasons.
std::string shown_output(const std::string& answer) {
  // The newline in the pattern ties the match to the start of a line, so a "$ " in the middle of a
  // line is not taken for the command.
  const std::size_t command = answer.find("\n$ ");
  if (command == std::string::npos) return {};
  // Searching from command + 1 steps over the newline that begins the match, so the one found ends
  // the command line. The output starts right after it.
  const std::size_t start = answer.find('\n', command + 1) + 1;
  // The + 1 keeps the newline that ends the output: from "ab\n\nwhy" this returns "ab\n". With no
  // blank line, npos + 1 wraps to 0 and the count becomes huge, so substr returns the rest of the
  // text.
  return answer.substr(start, answer.find("\n\n", start) + 1 - start);
}

TEST(QuizLastwords, NoTwoSeedsOfALevelShareAnAnswer) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  for (int level = quiz::lastwords_lowest_level; level <= quiz::lastwords_highest_level; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    // With fewer variants than lab seeds, two seeds would have to share one, and the comparison
    // below could not succeed.
    ASSERT_GE(quiz::lastwords_exercise_count(level), lab_seeds);
    // Made anew for each level, so the same output at two different levels is allowed.
    std::map<std::string, std::uint64_t> seed_of;
    for (std::uint64_t seed = 1; seed <= lab_seeds; ++seed) {
      const lessons::Answer answer = lastwords_answer(quiz::lastwords_exercise(seed, level));
      // Stops the test here, because an answer whose variant did not run has no output worth
      // comparing.
      ASSERT_TRUE(answer.ran) << answer.text;
      // When the output is already present, emplace leaves the old entry alone and returns it, so
      // first->second is the earlier seed and the message can name both.
      const auto [first, added] = seed_of.emplace(shown_output(answer.text), seed);
      EXPECT_TRUE(added) << "seeds " << first->second << " and " << seed << " both print:\n"
                         << first->first;
    }
  }
}

// Past the level's count the seeds start over, and only then.
TEST(QuizLastwords, SeedsRepeatOnlyAfterEveryVariant) {
  for (int level = quiz::lastwords_lowest_level; level <= quiz::lastwords_highest_level; ++level) {
    const std::uint64_t count = quiz::lastwords_exercise_count(level);
    const auto source = [&](std::uint64_t seed) {
      auto exercise = quiz::lastwords_exercise(seed, level);
      // Clears the seed, so that two texts can differ only by what was drawn and not by the number
      // it was drawn from.
      exercise.seed = 0;
      // The failing registrations and the kind of stdout are part of the exercise too, so two
      // seeds with the same program but a different run count as different.
      return quiz::lastwords_source(exercise) + quiz::failure_list(exercise) +
             (exercise.terminal ? "terminal" : "pipe");
    };
    std::map<std::string, std::uint64_t> seen;
    // Covers one full round, seeds 0 to count - 1, in which no two may agree.
    for (std::uint64_t seed = 0; seed < count; ++seed)
      EXPECT_TRUE(seen.emplace(source(seed), seed).second) << "level " << level << " seed " << seed;
    // Samples the next round at one point: with a count of 40, seed 47 must give the same exercise
    // as seed 7.
    EXPECT_EQ(source(count + 7), source(7)) << "level " << level;
  }
}

TEST(QuizLastwords, EveryLevelDrawsWhatItPromises) {
  using quiz::Ending;
  using quiz::LastwordsExercise;
  const auto source_has = [](const char* text) {
    return [=](const LastwordsExercise& e) {
      return quiz::lastwords_source(e).find(text) != std::string::npos;
    };
  };
  // Starts the search at main, so the same statement in a handler written above it does not count.
  // If there is no main, the search starts at npos and finds nothing.
  const auto main_part_has = [](const char* text) {
    return [=](const LastwordsExercise& e) {
      const std::string source = quiz::lastwords_source(e);
      return source.find(text, source.find("int main")) != std::string::npos;
    };
  };
  const auto registrations = [](std::size_t count) {
    return [=](const LastwordsExercise& e) { return e.registrations.size() == count; };
  };
  const auto failing = [](std::size_t count) {
    return [=](const LastwordsExercise& e) { return e.failing.size() == count; };
  };
  // Reads front(), so it relies on each exercise having at least one registration.
  const auto registered_first = [](int handler) {
    return [=](const LastwordsExercise& e) { return e.registrations.front() == handler; };
  };
  const auto terminal = [](bool on) {
    return [=](const LastwordsExercise& e) { return e.terminal == on; };
  };
  const auto inside_a_handler = [](const LastwordsExercise& e) {
    const std::string source = quiz::lastwords_source(e);
    const std::size_t registration = source.find("  if (std::atexit");
    // Handlers stand above main in the source, so a first registration that comes before main must
    // be inside one. With no registration at all, find gives npos, the largest value, and the
    // comparison is false.
    return registration < source.find("int main");
  };
  const auto fails_inside_a_handler = [](const LastwordsExercise& e) {
    // Failing registrations are given by number, and main's own come first. With two registrations
    // in main, a failing number 3 is past them and so belongs to a handler. The cast avoids
    // comparing a signed with an unsigned value.
    return !e.failing.empty() && e.failing.back() > static_cast<int>(e.registrations.size());
  };
  const auto ends_in_a_handler = [](const LastwordsExercise& e) {
    const std::string source = quiz::lastwords_source(e);
    // Works like inside_a_handler: an _exit placed before main is in a handler, and a source
    // without one gives npos and so false.
    return source.find("_exit(0);") < source.find("int main");
  };
  const struct {
    int level;
    // These predicates take the exercise and not a seed, because the loop below draws it at the
    // level of the row.
    std::vector<std::pair<const char*, std::function<bool(const LastwordsExercise&)>>> cases;
  } levels[] = {
      {1,
       {{"two registrations", registrations(2)},
        {"four registrations", registrations(4)},
        {"my_exit1 registered first", registered_first(1)},
        {"my_exit2 registered first", registered_first(2)},
        {"one handler registered twice",
         [](const LastwordsExercise& e) {
           // The size is tested first, which keeps index 1 in range.
           return e.registrations.size() == 2 && e.registrations[0] == e.registrations[1];
         }},
        {"none failing", failing(0)},
        {"one failing", failing(1)},
        {"exit(0)", main_part_has("std::exit(0);")},
        {"return 0", main_part_has("return 0;")}}},
      {2,
       {{"my_exit3", source_has("std::atexit(my_exit3)")},
        {"two failing", failing(2)},
        {"_exit(0) in main", main_part_has("_exit(0);")},
        {"into a pipe", terminal(false)},
        {"on a terminal", terminal(true)},
        {"_exit on a terminal",
         [](const LastwordsExercise& e) {
           // Checked together with the pipe case below, since finding a terminal in one exercise
           // and _exit in another would not show that the two are ever combined.
           return e.terminal && e.ending == Ending::immediate_exit;
         }},
        {"_exit into a pipe",
         [](const LastwordsExercise& e) {
           return !e.terminal && e.ending == Ending::immediate_exit;
         }}}},
      {3,
       {{"a registration inside a handler", inside_a_handler},
        {"that registration failing", fails_inside_a_handler},
        {"_exit in a handler", ends_in_a_handler},
        {"on a terminal", terminal(true)},
        {"return 0", main_part_has("return 0;")}}},
  };
  // Has its own loop instead of expect_every_case_within_range, because the cases must turn up
  // among the 30 seeds a lab uses, counted from 1, and not merely among 200.
  for (const auto& level : levels)
    for (const auto& [name, holds] : level.cases) {
      bool found = false;
      for (std::uint64_t seed = 1; seed <= lab_seeds && !found; ++seed)
        found = holds(quiz::lastwords_exercise(seed, level.level));
      EXPECT_TRUE(found) << "no seed of 1 to " << lab_seeds << " at level " << level.level
                         << " gives: " << name;
    }
}

// The kit's answer is the variant's own output in the run the exercise
// names: the test runs the built variant itself, through the shim it
// preloads and on a terminal of its own, for a seed of each kind.
TEST(QuizLastwords, AnswerIsTheVariantsOwnRun) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  using quiz::LastwordsExercise;
  const struct {
    const char* name;
    int level;
    // Picks the exercise to run: the first lab seed at this level for which it is true.
    std::function<bool(const LastwordsExercise&)> holds;
  } kinds[] = {
      {"a failing registration into a pipe", 1,
       [](const LastwordsExercise& e) { return !e.failing.empty(); }},
      {"_exit in main on a terminal", 2,
       [](const LastwordsExercise& e) {
         return e.terminal && e.ending == quiz::Ending::immediate_exit && !e.failing.empty();
       }},
      {"_exit in main into a pipe", 2,
       [](const LastwordsExercise& e) {
         return !e.terminal && e.ending == quiz::Ending::immediate_exit;
       }},
      {"a handler's registration failing", 3,
       [](const LastwordsExercise& e) {
         return !e.failing.empty() && e.failing.back() > static_cast<int>(e.registrations.size());
       }},
      {"_exit in a handler on a terminal", 3,
       [](const LastwordsExercise& e) { return e.terminal && e.handler_ending_process != 0; }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::uint64_t seed = 1;
    while (seed <= lab_seeds && !kind.holds(quiz::lastwords_exercise(seed, kind.level))) ++seed;
    // The search leaves seed at 31 when nothing matched, so this stops the test before it runs an
    // exercise that is not of the wanted kind.
    ASSERT_LE(seed, lab_seeds);
    const LastwordsExercise exercise = quiz::lastwords_exercise(seed, kind.level);
    const lessons::Answer answer = lastwords_answer(exercise);
    ASSERT_TRUE(answer.ran) << answer.text;
    // The 3 skips the newline, the dollar sign and the space, which leaves the index at the first
    // character of the command.
    const std::size_t command = answer.text.find("\n$ ") + 3;
    const std::string shown =
        answer.text.substr(command, answer.text.find('\n', command) - command);
    // The built variant, named in the answer's command as a shell reads it.
    std::string program;
    // The folder also holds sources and the variants of other seeds, and one name can be the start
    // of another, as lastwords-1-3 is of lastwords-1-30. So the longest path that appears in the
    // command is taken.
    for (const auto& entry : std::filesystem::directory_iterator(variant_cache)) {
      const std::string path = entry.path().string();
      if (shown.find(kit::shell_quoted(path)) != std::string::npos && path.size() > program.size())
        program = path;
    }
    // Without a program there is nothing to run, so the test ends here and prints the command it
    // searched.
    ASSERT_FALSE(program.empty()) << shown;
    EXPECT_EQ(shown, quiz::lastwords_run_command(exercise, kit::shell_quoted(program)))
        << "the command as shown";
    testing_support::Invocation invocation{{program}};
    // The kind of stdout changes the result: stdio normally flushes at each newline on a terminal
    // but holds the text back for a pipe, and _exit drops what has not been flushed.
    invocation.stdout_to =
        exercise.terminal ? testing_support::StdoutTo::terminal : testing_support::StdoutTo::pipe;
    // The shim is preloaded only when a registration has to fail; otherwise the variant runs with
    // the ordinary atexit.
    if (!exercise.failing.empty()) {
      invocation.preload = ATEXIT_FAILURE_SHIM;
      invocation.extra_env = {"FAIL_REGISTRATIONS=" + quiz::failure_list(exercise)};
    }
    const auto real = testing_support::run_program(program, invocation);
    ASSERT_TRUE(testing_support::exited_zero_quietly(real));
    // Puts the raw output in the form the answer uses. Output "bye" becomes "bye\n(no newline
    // after the last line)\n", and output that ends in a newline stays as it is. Empty output is
    // handled first because back() needs at least one character.
    const std::string expected = real.out.empty() ? "(no output)\n"
                                 : real.out.back() != '\n'
                                     ? real.out + "\n(no newline after the last line)\n"
                                     : real.out;
    EXPECT_EQ(shown_output(answer.text), expected) << answer.text;
  }
}

// --- linewalk: judged by linewalk's own do_line and get_token.

struct Fetch {
  int code;
  // Separates the tokens fetched for the add command from those do_line fetches for itself, so
  // that the same code can be checked in both places.
  bool for_add;
  // A copy of the bytes from one pointer up to the other, since the buffer they point into lasts
  // for just one piece of the script.
  std::string bytes;
};
// Shared between recorder, which appends to it, and fetches_of, which empties it before each
// piece. It is global because the recorder's lambda captures nothing.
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
  // Room for 4095 bytes and the closing NUL, the same split fgets makes with a buffer of this
  // size.
  constexpr std::size_t buffer_size = 4096;
  std::vector<Fetch> all;
  for (std::size_t at = 0; at < script.size();) {
    // A line of 5000 bytes, newline included, reaches do_line in two pieces, 4095 bytes and then
    // 905. The length is at least 1 on each pass, so the loop comes to an end.
    std::size_t length = std::min(buffer_size - 1, script.size() - at);
    const std::size_t newline = script.find('\n', at);
    // The + 1 takes the newline along, as fgets does. A newline beyond the limit leaves the length
    // unchanged.
    if (newline != std::string::npos) length = std::min(length, newline - at + 1);
    char buffer[buffer_size];
    // Copies by count and not as a string, so a NUL inside the line reaches the buffer together
    // with the bytes after it.
    std::memcpy(buffer, script.data() + at, length);
    buffer[length] = '\0';
    // Must come before do_line, or the fetches of the previous piece would be added to the result
    // again.
    fetches.clear();
    linewalk_calls::observe(&recorder);
    do_line(buffer);
    // Takes the observer off again, so calls made outside this function are not recorded.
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
  // Covers the same seeds as expect_every_case_within_range. A seed missing here would be added to
  // the maps as an empty entry when a case looks it up, and the last-newline case calls back() on
  // the script.
  for (std::uint64_t seed = 0; seed < seeds_searched; ++seed) {
    scripts[seed] = quiz::linewalk_script(quiz::linewalk_exercise(seed, level));
    traced[seed] = fetches_of(scripts[seed]);
  }
  // Refers to traced without copying it, so the cases that hold this lambda may run only while
  // this test's maps exist.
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
  // Makes two cases for each kind of token, one fetched by do_line itself and one fetched for add.
  for (const auto& kind : kinds) {
    cases.push_back({std::string("do_line fetches ") + kind.name,
                     [=](std::uint64_t seed) { return fetched(seed, kind.code, false); }});
    cases.push_back({std::string("add takes ") + kind.name,
                     [=](std::uint64_t seed) { return fetched(seed, kind.code, true); }});
  }
  cases.push_back({"a comment", [&](std::uint64_t seed) {
                     // A comment has no token of its own: it is recognised by an end-of-line token
                     // whose bytes contain '#'.
                     for (const Fetch& f : traced[seed])
                       if (f.code == linewalk_calls::token::end &&
                           f.bytes.find('#') != std::string::npos)
                         return true;
                     return false;
                   }});
  cases.push_back({"a line longer than 4095 bytes", [&](std::uint64_t seed) {
                     // The length includes a newline, if there is one: 4095 bytes and a newline
                     // make 4096, so a line has to be longer than that to count.
                     for (const std::string& line : quiz::linewalk_exercise(seed, level).lines)
                       if (line.size() > 4096) return true;
                     return false;
                   }});
  cases.push_back({"a NUL with bytes after it", [&](std::uint64_t seed) {
                     for (const std::string& line : quiz::linewalk_exercise(seed, level).lines) {
                       const std::size_t nul = line.find('\0');
                       // The + 2 keeps a newline right after the NUL from counting. In "x\0y\n"
                       // the NUL is at 1 and 3 < 4 holds; in "x\0\n" 3 < 3 does not.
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
      // Traces the scripts again because the map above holds the highest level only. This local
      // fetches hides the global one of the same name.
      const auto fetches = fetches_of(quiz::linewalk_script(quiz::linewalk_exercise(seed, each)));
      EXPECT_TRUE(std::any_of(fetches.begin(), fetches.end(),
                              [](const Fetch& f) { return f.code == linewalk_calls::token::add; }))
          << "seed " << seed << " level " << each;
    }
}

TEST(QuizLinewalk, ShowsEveryLineWhole) {
  const struct {
    // A std::string and not a char pointer, because a line can hold a NUL. The row that does so
    // passes its length, 5, or the string would end after the x.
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
  // The rows pin down where runs are folded: 16 tabs and 20 spaces become a count times the
  // character, while 15 letters are written out. Ordinary text around a run is joined to it with a
  // plus sign.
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
    // Also ends the loop after the last entry, when at equals the size of the output: compare
    // accepts that position and finds nothing there to match.
    if (out.compare(at, tag.size(), tag) != 0) break;
    const std::string next = "\nargv[" + std::to_string(i + 1) + "]: ";
    std::size_t end = out.find(next, at);
    // The last entry has no index after it, so it ends just before the output's final newline.
    if (end == std::string::npos) end = out.size() - 1;
    // With "argv[0]: a\nargv[1]: b\n" the first tag is 9 long and end is 10, so one byte, "a", is
    // taken and at becomes 11. The second entry ends at 21 and gives "b"; at is then 22, the size
    // of the output.
    entries.push_back(out.substr(at + tag.size(), end - at - tag.size()));
    at = end + 1;
  }
  return entries;
}

TEST(QuizParamdump, DrawsEveryQuoteAndEveryAwkwardWord) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  // The shell finds paramdump as a user's would, by its name on PATH.
  const std::string folder = paramdump.substr(0, paramdump.rfind('/'));
  const std::string on_path = "PATH=" + folder + ":" + testing_support::hermetic_path();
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
