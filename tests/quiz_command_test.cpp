// SPDX-License-Identifier: BSD-2-Clause
// process-demos quiz, run as a user runs it: the exercise is the generator's
// text, the same in every run; each answer equals a real run that the test
// makes itself, without the quiz; a bad command line is a usage error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "expected_output.h"
#include "kit/paths.h"
#include "lessons/lastwords/lastwords.h"
#include "lessons/linewalk/linewalk.h"
#include "lessons/paramdump/paramdump.h"
#include "lessons/registry.h"
#include "lessons/snapback/snapback.h"
#include "quiz_run.h"
#include "run_program.h"
#include "traced_here.h"

namespace {

using lessons::Lesson;
using testing_support::Invocation;
using testing_support::QuizRun;
using testing_support::RunResult;

const std::string process_demos = testing_support::program_under_test(PROCESS_DEMOS_PATH);

// The registry's lesson of that name.
const Lesson& lesson_named(std::string_view name) {
  const Lesson* lesson = lessons::lesson_named(name);
  if (lesson == nullptr) throw std::invalid_argument(std::string(name));
  return *lesson;
}

constexpr char answer_heading[] = "\nAnswer, from a real run on this machine:\n";

// A path as a POSIX shell reads it back.
std::string shell_quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Where the lastwords answers keep their builds.
const std::string kept_cache = std::string(QUIZ_KEPT_CACHE) + "/it's cached";

// PATH with one g++ and one clang++, where the exercise and its answer are
// the point, not the compilers: the quiz lists two, not every one.
const std::vector<std::string>& one_compiler_of_each_family() {
  static const std::vector<std::string> env = {"PATH=" +
                                               testing_support::hermetic_path({"g++", "clang++"})};
  return env;
}

// What the exercise prints after its text: where its file is, and the
// command that runs or builds it, with the compiler the answer builds with
// (by default the one of the family's own name).
std::string file_note(const Lesson& lesson, std::uint64_t seed, const std::string& path,
                      const std::string& compiler = {}) {
  const std::string where = shell_quoted(path);
  const std::string_view name = lesson.name;
  if (name == "snapback") {
    const auto exercise = quiz::snapback_exercise(seed);
    return "\nThe variant is in " + where + "\nTo build and run it yourself:\n" +
           "  process-demos builds --compiler " + (compiler.empty() ? exercise.family : compiler) +
           " --level " + exercise.level + " " + where + "\n";
  }
  if (name == "lastwords") {
    const std::string built = "lastwords-" + std::to_string(seed);
    return "\nThe variant is in " + where +
           "\nTo build and run it yourself:\n  g++ -std=c++20 -O0 -o " + built + " " + where +
           "\n  " + quiz::lastwords_run_command(quiz::lastwords_exercise(seed), "./" + built) +
           "\n";
  }
  if (name == "linewalk")
    return "\nThe script is in " + where + "\nTo trace it yourself:\n  process-demos trace " +
           where + "\n";
  if (name == "paramdump")
    return "\nThe command line is in " + where + "\nTo run it yourself:\n  sh " + where + "\n";
  return {};
}

const std::vector<std::uint64_t> some_seeds = {0, 1, 2, 3, 17, 4096, 987654321, UINT64_MAX};

class QuizExerciseText : public testing::TestWithParam<Lesson> {};

TEST_P(QuizExerciseText, IsTheGeneratorsTextInEveryRun) {
  const Lesson& lesson = GetParam();
  for (const std::uint64_t seed : some_seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const QuizRun run;
    const std::string expected = lessons::exercise_text(lesson, seed) +
                                 (lessons::exercise_file(lesson, seed)
                                      ? file_note(lesson, seed, run.exercise_path(lesson, seed))
                                      : "");
    for (int attempt = 0; attempt < 2; ++attempt) {
      const RunResult result = run.quiz({std::string(lesson.name), "--seed", std::to_string(seed)},
                                        one_compiler_of_each_family());
      EXPECT_TRUE(testing_support::exited_zero_quietly(result));
      EXPECT_TRUE(testing_support::same_text(expected, result.out));
    }
    if (const auto file = lessons::exercise_file(lesson, seed))
      EXPECT_EQ(contents(run.exercise_path(lesson, seed)), file->bytes);
  }
}

// A student's notes in the exercise's file are theirs, and so is a link
// put in its place, even to the exercise's own bytes: the quiz leaves the
// file as it is, puts the exercise's own bytes beside it, and says where,
// in every run after, and the answer comes from the exercise's own file.
TEST_P(QuizExerciseText, LeavesAChangedFileAloneAndNamesTheFreshCopy) {
  const Lesson& lesson = GetParam();
  constexpr std::uint64_t seed = 3;
  const auto file = lessons::exercise_file(lesson, seed);
  ASSERT_TRUE(file.has_value());
  const std::string notes = file->bytes + "\n# my notes: the second handler runs first\n";
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a link to the same bytes" : "notes added");
    const QuizRun run;
    const std::string path = run.exercise_path(lesson, seed);
    const std::string stem = path.substr(0, path.rfind('.'));
    const std::string fresh = stem + ".fresh" + path.substr(stem.size());
    const std::vector<std::string> args = {std::string(lesson.name), "--seed",
                                           std::to_string(seed)};
    ASSERT_TRUE(
        testing_support::exited_zero_quietly(run.quiz(args, one_compiler_of_each_family())));
    const std::string kept = linked ? file->bytes : notes;
    if (linked) {
      const std::string elsewhere = run.folder("elsewhere") + "/copy";
      std::ofstream(elsewhere, std::ios::binary) << kept;
      std::filesystem::remove(path);
      std::filesystem::create_symlink(elsewhere, path);
    } else {
      std::ofstream(path, std::ios::binary) << kept;
    }
    const std::string expected = lessons::exercise_text(lesson, seed) + "\n" + shell_quoted(path) +
                                 " holds your changes, and is left as it is; the exercise's own "
                                 "file is\n" +
                                 shell_quoted(fresh) + "\n" + file_note(lesson, seed, fresh);
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      const RunResult result = run.quiz(args, one_compiler_of_each_family());
      EXPECT_TRUE(testing_support::exited_zero_quietly(result))
          << testing_support::describe(result);
      EXPECT_TRUE(testing_support::same_text(expected, result.out));
      EXPECT_EQ(std::filesystem::is_symlink(path), linked);
      EXPECT_EQ(contents(path), kept);
      EXPECT_EQ(contents(fresh), file->bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lessons, QuizExerciseText, testing::ValuesIn(lessons::registry()),
                         [](const auto& info) { return std::string(info.param.name); });

// An exercise of a level other than the default names that level in the
// command of its answer, and keeps its file apart from the other levels'
// files of its seed.
TEST(QuizExerciseText, NamesItsLevelInItsAnswerCommandAndItsFile) {
  const QuizRun run;
  const struct {
    int level;
    std::string command;
    std::string file;
  } rows[] = {
      {1, "process-demos quiz linewalk --seed 7 --level 1 --answer", "linewalk-7-level-1.txt"},
      {2, "process-demos quiz linewalk --seed 7 --answer", "linewalk-7.txt"},
      {3, "process-demos quiz linewalk --seed 7 --level 3 --answer", "linewalk-7-level-3.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    const RunResult result =
        run.quiz({"linewalk", "--seed", "7", "--level", std::to_string(row.level)});
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    // The command whole, on the line of its lead or, too wide for it, on
    // its own.
    const bool beside = result.out.find("\nThe answer, from a real run: " + row.command + "\n") !=
                        std::string::npos;
    const bool under = result.out.find("\nThe answer, from a real run:\n" + row.command + "\n") !=
                       std::string::npos;
    EXPECT_TRUE(beside != under) << result.out;
    EXPECT_EQ(under, ("The answer, from a real run: " + row.command).size() > 80) << result.out;
  }
  for (const auto& row : rows)
    EXPECT_EQ(contents(run.cache() + "/process-demos/quiz/" + row.file),
              quiz::linewalk_script(quiz::linewalk_exercise(7, row.level)))
        << row.file;
}

TEST(QuizExerciseText, WithoutASeedNamesTheOneItDrew) {
  const QuizRun run;
  const RunResult result = run.quiz({"lastwords"});
  ASSERT_TRUE(testing_support::exited_zero_quietly(result));
  const std::string heading = "lastwords, seed ";
  ASSERT_TRUE(result.out.starts_with(heading)) << result.out;
  const std::string seed =
      result.out.substr(heading.size(), result.out.find('\n') - heading.size());
  // A drawn seed is short enough to type: six digits at most.
  EXPECT_LT(std::stoull(seed), 1'000'000U) << seed;
  EXPECT_TRUE(testing_support::same_text(
      lessons::exercise_text(lesson_named("lastwords"), std::stoull(seed)) +
          file_note(lesson_named("lastwords"), std::stoull(seed),
                    run.exercise_path(lesson_named("lastwords"), std::stoull(seed))),
      result.out));
}

// Without a cache folder the exercise still goes on: its file goes in a
// private folder made under TMPDIR, one line on standard error says so,
// and the folder goes when the command is done.
TEST(QuizExerciseText, WithoutACacheFolderUsesAPrivateOne) {
  const testing_support::ScratchDir scratch("quiz-no-cache");
  const std::string plain_file = scratch.path() + "/a plain file";
  std::ofstream(plain_file) << "not a folder\n";
  const std::string tmpdir = scratch.path() + "/it's tmp";
  std::filesystem::create_directory(tmpdir);
  namespace fs = std::filesystem;
  const std::string real = fs::canonical(scratch.path()).string();
  // Folders another user could change, each as a cache or above one: the
  // cache root, a folder above it without the sticky bit, the quiz folder.
  auto open_folder = [&](const std::string& name, fs::perms perms) {
    const std::string path = scratch.path() + "/" + name;
    fs::create_directories(path);
    fs::permissions(path, perms);
    return path;
  };
  const std::string open_root = open_folder("open to all", fs::perms::all);
  const std::string group_root =
      open_folder("open to the group", fs::perms::owner_all | fs::perms::group_all);
  open_folder("open above/cache", fs::perms::owner_all);
  open_folder("open above", fs::perms::all);
  open_folder("open quiz/process-demos/quiz", fs::perms::all);
  const std::string sticky_root =
      open_folder("sticky cache", fs::perms::all | fs::perms::sticky_bit);
  // A link whose target lies in a folder open to all is judged by its target.
  open_folder("open elsewhere/cache", fs::perms::owner_all);
  open_folder("open elsewhere", fs::perms::all);
  fs::create_directory_symlink("open elsewhere/cache", scratch.path() + "/linked cache");
  struct Row {
    const char* name;
    std::vector<std::string> env;
    std::string why;
    std::string never_made;  // a folder the run must not make
  };
  std::vector<Row> rows = {
      {"home_cannot_hold_a_cache",
       {"HOME=" + plain_file, "XDG_CACHE_HOME="},
       "cannot make " + plain_file + "/.cache/process-demos/quiz: Not a directory",
       ""},
      {"no_home",
       {"HOME=", "XDG_CACHE_HOME="},
       "neither XDG_CACHE_HOME nor HOME names a folder",
       ""},
      // A HOME that is not there is not made, not even as root.
      {"home_does_not_exist",
       {"HOME=" + scratch.path() + "/no home", "XDG_CACHE_HOME="},
       "HOME, " + scratch.path() + "/no home, does not exist",
       scratch.path() + "/no home"},
      // A relative XDG_CACHE_HOME is ignored, as the XDG rules say.
      {"relative_cache_and_no_home",
       {"HOME=", "XDG_CACHE_HOME=it's relative"},
       "neither XDG_CACHE_HOME nor HOME names a folder",
       "it's relative"},
      {"cache_open_to_all",
       {"XDG_CACHE_HOME=" + open_root},
       "another user can write " + real + "/open to all (mode 0777)",
       open_root + "/process-demos"},
      {"cache_open_to_the_group",
       {"XDG_CACHE_HOME=" + group_root},
       "another user can write " + real + "/open to the group (mode 0770)",
       group_root + "/process-demos"},
      {"above_the_cache_open_to_all",
       {"XDG_CACHE_HOME=" + scratch.path() + "/open above/cache"},
       "another user can write " + real + "/open above (mode 0777)",
       scratch.path() + "/open above/cache/process-demos"},
      // The sticky bit protects a folder above the cache, not the cache's own.
      {"cache_sticky_and_open_to_all",
       {"XDG_CACHE_HOME=" + sticky_root},
       "another user can write " + real + "/sticky cache (mode 1777)",
       sticky_root + "/process-demos"},
      // The folder that would hold a missing cache is checked before the
      // cache is made in it.
      {"cache_missing_in_a_folder_open_to_all",
       {"XDG_CACHE_HOME=" + open_root + "/new cache"},
       "another user can write " + real + "/open to all (mode 0777)",
       open_root + "/new cache"},
      {"cache_linked_into_a_folder_open_to_all",
       {"XDG_CACHE_HOME=" + scratch.path() + "/linked cache"},
       "another user can write " + real + "/open elsewhere (mode 0777)",
       scratch.path() + "/open elsewhere/cache/process-demos"},
      {"quiz_folder_open_to_all",
       {"XDG_CACHE_HOME=" + scratch.path() + "/open quiz"},
       "another user can write " + real + "/open quiz/process-demos/quiz (mode 0777)",
       ""},
  };
  // Root's own folders are another user's to anyone else: one that root
  // owns on every Linux system, taken as the cache root.
  if (geteuid() != 0)
    rows.push_back({"cache_of_root",
                    {"XDG_CACHE_HOME=/proc"},
                    "/proc belongs to another user (uid 0)",
                    "/proc/process-demos"});
  // Only root can give a folder to another user.
  if (geteuid() == 0) {
    const std::string theirs = open_folder("theirs", fs::perms::owner_all);
    EXPECT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    rows.push_back({"cache_of_another_user",
                    {"XDG_CACHE_HOME=" + theirs},
                    "" + real + "/theirs belongs to another user (uid 65534)",
                    theirs + "/process-demos"});
  }
  constexpr std::uint64_t seed = 3;
  const auto file = lessons::exercise_file(lesson_named("linewalk"), seed);
  ASSERT_TRUE(file.has_value());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Invocation invocation{{"process-demos", "quiz", "linewalk", "--seed", std::to_string(seed)}};
    invocation.extra_env = row.env;
    invocation.extra_env.push_back("TMPDIR=" + tmpdir);
    const RunResult result = testing_support::run_program(process_demos, invocation);
    // The folder is the run's alone, and goes with it.
    EXPECT_TRUE(std::filesystem::is_empty(tmpdir)) << result.err;
    const std::string said = "process-demos quiz: " + row.why + "; the exercise's file goes in ";
    const std::string removed = ", removed when this command is done\n";
    // The message as one line: each of its breaks stands for a space.
    std::string err = result.err;
    for (std::size_t at = err.find("\n  "); at != std::string::npos; at = err.find("\n  ", at))
      err.replace(at, 3, " ");
    const std::string folder =
        err.starts_with(said) && err.ends_with(removed)
            ? err.substr(said.size(), err.size() - said.size() - removed.size())
            : std::string();
    EXPECT_TRUE(folder.starts_with(tmpdir + "/process-demos-quiz.")) << result.err;
    EXPECT_EQ(folder.find('/', tmpdir.size() + 1), std::string::npos) << folder;
    EXPECT_FALSE(fs::exists(folder + "/" + file->name));
    EXPECT_TRUE(result.exited && result.exit_status == 0) << testing_support::describe(result);
    // The file is gone once the command is done: no command to run it later.
    EXPECT_TRUE(testing_support::same_text(
        lessons::exercise_text(lesson_named("linewalk"), seed) +
            "\nIts file is removed when this command is done: with a cache folder of your own\n"
            "(XDG_CACHE_HOME) it is kept, to run yourself.\n",
        result.out));
    if (!row.never_made.empty()) EXPECT_FALSE(fs::exists(row.never_made)) << row.never_made;
  }
}

// A cache that only the user can change is used, and every folder of it
// from the root down ends private: one made, one named with a trailing
// slash, one an older run left open to read, one under a sticky folder open
// to all (as /tmp is). The exercise's file is readable by all, even under a
// umask that would keep it from them.
TEST(QuizExerciseText, UsesACacheOnlyTheUserCanChangeAndKeepsItPrivate) {
  namespace fs = std::filesystem;
  const testing_support::ScratchDir scratch("quiz-cache");
  const std::string tmpdir = scratch.path() + "/it's tmp";
  fs::create_directory(tmpdir);
  const std::string sticky = scratch.path() + "/sticky folder";
  fs::create_directory(sticky);
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  const std::string older = scratch.path() + "/older cache";
  fs::create_directories(older + "/process-demos/quiz");
  fs::permissions(older, fs::perms::owner_all);
  fs::permissions(older + "/process-demos", fs::perms::owner_all);
  fs::permissions(older + "/process-demos/quiz",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  struct Row {
    const char* name;
    std::string cache;
  };
  constexpr std::uint64_t seed = 3;
  const Lesson& linewalk = lesson_named("linewalk");
  const auto file = lessons::exercise_file(linewalk, seed);
  ASSERT_TRUE(file.has_value());
  const mode_t umask_before = umask(077);
  for (const Row& row :
       std::vector<Row>{{"made", scratch.path() + "/new cache"},
                        {"made_with_a_trailing_slash", scratch.path() + "/slashed cache/"},
                        {"older_quiz_folder_open_to_read", older},
                        {"under_a_sticky_folder", sticky + "/cache"}}) {
    SCOPED_TRACE(row.name);
    Invocation invocation{{"process-demos", "quiz", "linewalk", "--seed", std::to_string(seed)}};
    invocation.extra_env = {"XDG_CACHE_HOME=" + row.cache, "TMPDIR=" + tmpdir};
    const RunResult result = testing_support::run_program(process_demos, invocation);
    const fs::path quiz = fs::path(row.cache) / "process-demos" / "quiz";
    const std::string path = quiz / file->name;
    EXPECT_TRUE(testing_support::exited_zero_quietly(result)) << testing_support::describe(result);
    EXPECT_TRUE(testing_support::same_text(
        lessons::exercise_text(linewalk, seed) + file_note(linewalk, seed, path), result.out));
    EXPECT_EQ(contents(path), file->bytes);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    for (const fs::path& folder : {fs::path(row.cache), quiz.parent_path(), quiz})
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    EXPECT_TRUE(fs::is_empty(tmpdir));
  }
  umask(umask_before);
}

// An interrupt while the exercise's file is put in place leaves no part of
// it in the cache: the command ends by the signal, and the folder is as it
// was before.
TEST(QuizExerciseText, AnInterruptedWriteLeavesNothingBehind) {
  if (EMULATED_BUILD) GTEST_SKIP() << "the library would be preloaded into the emulator";
  const QuizRun run;
  const std::string folder = run.cache() + "/process-demos/quiz";
  Invocation invocation{{"process-demos", "quiz", "linewalk", "--seed", "9"}};
  invocation.extra_env = {"XDG_CACHE_HOME=" + run.cache()};
  invocation.preload = INTERRUPTED_RENAME;
  const RunResult result = testing_support::run_program(process_demos, invocation);
  EXPECT_EQ(result.signal, SIGINT) << testing_support::describe(result);
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    left += entry.path().filename().string() + "\n";
  EXPECT_EQ(left, "");
}

// --- Answers, each against a run the test makes itself.

const std::string lastwords = testing_support::program_under_test(LASTWORDS_PATH);
const std::string paramdump = testing_support::program_under_test(PARAMDUMP_PATH);

// A run's output as an answer shows it: what would otherwise be unseen is
// said.
std::string shown_output(const std::string& out) {
  if (out.empty()) return "(no output)\n";
  if (!out.ends_with('\n')) return out + "\n(no newline after the last line)\n";
  return out;
}

// The answer after its heading: the compiler, the command that ran the
// variant it built, and that run's output, which the test takes from a run
// of its own of the same program, through the shim, into a pipe or on a
// terminal as the exercise says.
void expect_lastwords_answer(const QuizRun& run, std::uint64_t seed, const std::string& answer) {
  const auto exercise = quiz::lastwords_exercise(seed);
  const std::string source = run.exercise_path(lesson_named("lastwords"), seed);
  ASSERT_EQ(contents(source), quiz::lastwords_source(exercise));
  // The build, beside its source: its name, then 16 hex digits.
  std::string program;
  const std::string stem = "lastwords-" + std::to_string(seed) + "-";
  for (const auto& entry : std::filesystem::directory_iterator(folder_of(source))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(stem) && name.size() == stem.size() + 16 &&
        answer.find(shell_quoted(entry.path().string())) != std::string::npos)
      program = entry.path().string();
  }
  ASSERT_FALSE(program.empty()) << answer;
  Invocation invocation{{program}};
  invocation.preload = ATEXIT_FAILURE_SHIM;
  invocation.extra_env = {"FAIL_REGISTRATIONS=" + quiz::failure_list(exercise)};
  if (exercise.terminal) invocation.stdout_to = testing_support::StdoutTo::terminal;
  const RunResult real = testing_support::run_program(program, invocation);
  ASSERT_TRUE(testing_support::exited_zero_quietly(real));
  // The g++ of the quiz's PATH.
  const std::string compiler = testing_support::hermetic_path({"g++", "clang++"}) + "/g++";
  ASSERT_TRUE(std::filesystem::exists(compiler));
  const std::string expected = "Built with " + compiler +
                               (exercise.terminal ? ", run on a terminal" : "") + ":\n$ " +
                               quiz::lastwords_run_command(exercise, shell_quoted(program)) + "\n" +
                               shown_output(real.out) + "\n";
  EXPECT_TRUE(testing_support::same_text(expected, answer.substr(0, expected.size())));
}

TEST(QuizAnswer, LastwordsIsTheRealRunOfTheBuiltVariant) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run(kept_cache);
  for (std::uint64_t seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RunResult result = run.quiz({"lastwords", "--seed", std::to_string(seed), "--answer"});
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    EXPECT_TRUE(run.tmp_as_it_was());
    const std::string exercise = lessons::exercise_text(lesson_named("lastwords"), seed) +
                                 file_note(lesson_named("lastwords"), seed,
                                           run.exercise_path(lesson_named("lastwords"), seed)) +
                                 answer_heading;
    EXPECT_TRUE(testing_support::same_text(exercise, result.out.substr(0, exercise.size())));
    expect_lastwords_answer(run, seed, result.out.substr(exercise.size()));
  }
}

// The build beside its source is checked before its output is an answer:
// one copied over by another seed's, cut short or no longer executable is
// built again, and the answer is the seed's own; so is one when the student
// changed the source.
TEST(QuizAnswer, LastwordsBuildThatIsNotAsBuiltIsBuiltAgain) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  if (!kit::find_on_path("g++")) GTEST_SKIP() << "needs g++";
  const QuizRun run;
  const Lesson& lastwords = lesson_named("lastwords");
  auto answer_of = [&](std::uint64_t seed) {
    const RunResult result = run.quiz({"lastwords", "--seed", std::to_string(seed), "--answer"});
    EXPECT_TRUE(testing_support::exited_zero_quietly(result)) << testing_support::describe(result);
    return result.out;
  };
  // The build of a seed: its source's stem, then 16 hex digits.
  auto build_of = [&](std::uint64_t seed) {
    const std::string source = run.exercise_path(lastwords, seed);
    const std::string stem = "lastwords-" + std::to_string(seed) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(folder_of(source))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(stem) && name.size() == stem.size() + 16) return entry.path().string();
    }
    return std::string();
  };
  // Seeds 0 and 1 print other lines.
  const std::string first = answer_of(0);
  const std::string second = answer_of(1);
  ASSERT_FALSE(build_of(0).empty());
  ASSERT_FALSE(build_of(1).empty());
  const struct {
    const char* name;
    std::function<void()> spoil;
  } rows[] = {
      {"copied over by another seed's",
       [&] {
         std::filesystem::copy_file(build_of(1), build_of(0),
                                    std::filesystem::copy_options::overwrite_existing);
       }},
      {"cut short",
       [&] {
         const std::string program = build_of(0);
         std::filesystem::resize_file(program, std::filesystem::file_size(program) / 2);
       }},
      {"emptied", [&] { std::filesystem::resize_file(build_of(0), 0); }},
      {"no longer executable",
       [&] {
         std::filesystem::permissions(
             build_of(0), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.spoil();
    EXPECT_TRUE(testing_support::same_text(first, answer_of(0)));
  }
  EXPECT_TRUE(testing_support::same_text(second, answer_of(1)));
}

// The answer's reasons follow what the variant does: a handler registered
// inside another, return from main, a failed registration, and _exit into
// a pipe or on a terminal.
TEST(QuizAnswer, LastwordsReasonsFollowTheVariant) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run(kept_cache);
  const std::string at_exit = "\nThe handlers run at exit, last registered first";
  const std::string exits_at_once =
      "_exit ends the process at once: no handler after it runs, and the C library does\n"
      "not flush its output. ";
  const struct {
    std::uint64_t seed;
    int level;
    std::string reasons;
  } rows[] = {
      {1, 3,
       at_exit + "; one registered inside a handler\nruns next.\n" + exits_at_once +
           "Into a pipe the output waits in its buffer until exit\n"
           "flushes it, so what was written before it is lost.\n"},
      {9, 2,
       at_exit + ".\nReturning from main calls exit, so the handlers run as after exit(0).\n"},
      {5, 2,
       "\nA failed registration's message has no newline, so it runs on into the next\n"
       "text, and the handler it was for runs once less at exit.\n" +
           exits_at_once +
           "On a terminal each line went out at its newline, so every\n"
           "whole line written before it shows.\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("seed " + std::to_string(row.seed) + ", level " + std::to_string(row.level));
    const RunResult result = run.quiz({"lastwords", "--seed", std::to_string(row.seed), "--level",
                                       std::to_string(row.level), "--answer"});
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    EXPECT_TRUE(result.out.ends_with("\n" + row.reasons)) << result.out;
  }
}

// The variant is built once for its source and compiler: asked again, the
// answer runs the build it has; after the compiler changes (an upgrade),
// it builds again. The exercise names clang++ where that is the one there.
TEST(QuizAnswer, LastwordsBuildsOnceForEachCompiler) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run;
  const testing_support::ScratchDir compilers("counting-compiler");
  const std::string builds = compilers.path() + "/builds";
  // A version is a comment: a change of the compiler's file.
  auto install = [&](const std::string& version) {
    return testing_support::g_plus_plus_after(
        compilers.path(), "# " + version + "\necho built >> " + shell_quoted(builds) + "\n");
  };
  if (!install("1")) GTEST_SKIP() << "needs g++";
  const std::vector<std::string> env = {"PATH=" + compilers.path() + ":" +
                                        testing_support::hermetic_path({"g++"})};
  const struct {
    const char* name;
    std::string upgrade;
    std::string builds;
  } rows[] = {
      {"first answer", "", "built\n"},
      {"asked again", "", "built\n"},
      {"after an upgrade", "1.1", "built\nbuilt\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.upgrade.empty()) install(row.upgrade);
    const RunResult result = run.quiz({"lastwords", "--seed", "0", "--answer"}, env);
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    EXPECT_EQ(contents(builds), row.builds);
  }

  const auto clang = kit::find_on_path("clang++");
  if (!clang) return;
  const testing_support::ScratchDir only_clang("only-clang");
  std::filesystem::create_symlink(*clang, only_clang.path() + "/clang++");
  const RunResult exercise = run.quiz({"lastwords", "--seed", "0"}, {"PATH=" + only_clang.path()});
  EXPECT_TRUE(testing_support::exited_zero_quietly(exercise));
  EXPECT_NE(exercise.out.find("\n  clang++ -std=c++20 -O0 -o lastwords-0 " +
                              shell_quoted(run.exercise_path(lesson_named("lastwords"), 0)) + "\n"),
            std::string::npos)
      << exercise.out;
}

TEST(QuizAnswer, ParamdumpIsTheRealRunThroughTheShell) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const std::string on_path =
      "PATH=" + folder_of(paramdump) + ":" + testing_support::hermetic_path();
  for (std::uint64_t seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const QuizRun run;
    const std::string line = quiz::paramdump_exercise(seed).command_line;
    const RunResult real = testing_support::run_program(
        "/bin/sh", {{"sh", "-c", line}, "", testing_support::StdoutTo::pipe, {on_path}});
    ASSERT_TRUE(testing_support::exited_zero_quietly(real));
    const RunResult result = run.quiz({"paramdump", "--seed", std::to_string(seed), "--answer"});
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    EXPECT_TRUE(run.tmp_as_it_was());
    EXPECT_TRUE(testing_support::same_text(
        lessons::exercise_text(lesson_named("paramdump"), seed) +
            file_note(lesson_named("paramdump"), seed,
                      run.exercise_path(lesson_named("paramdump"), seed)) +
            answer_heading + "$ " + line + "\n" + real.out,
        result.out));
  }
}

// The answer runs the kit's own paramdump, whatever program of that name
// comes first on the learner's PATH.
TEST(QuizAnswer, ParamdumpIsTheKitsOwnWhateverPathHolds) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run;
  const RunResult own = run.quiz({"paramdump", "--seed", "4", "--answer"});
  ASSERT_TRUE(testing_support::exited_zero_quietly(own));
  const testing_support::ScratchDir impostors("another-paramdump");
  const std::string impostor = impostors.path() + "/paramdump";
  std::ofstream(impostor) << "#!/bin/sh\necho 'argv[0]: not the one'\n";
  std::filesystem::permissions(impostor, std::filesystem::perms::owner_all);
  const RunResult result =
      run.quiz({"paramdump", "--seed", "4", "--answer"},
               {"PATH=" + impostors.path() + ":" + testing_support::hermetic_path()});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_TRUE(testing_support::same_text(own.out, result.out));
}

TEST(QuizAnswer, LinewalkIsTheTraceOfTheScript) {
  for (std::uint64_t seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const QuizRun run;
    const RunResult result = run.quiz({"linewalk", "--seed", std::to_string(seed), "--answer"});
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    EXPECT_TRUE(run.tmp_as_it_was());
    // The trace of the script the student is given, by the tracer alone.
    const std::string script = run.exercise_path(lesson_named("linewalk"), seed);
    ASSERT_EQ(contents(script), quiz::linewalk_script(quiz::linewalk_exercise(seed)));
    const RunResult trace =
        testing_support::run_program(process_demos, {{"process-demos", "trace"}, contents(script)});
    ASSERT_TRUE(testing_support::exited_zero_quietly(trace));
    EXPECT_TRUE(testing_support::same_text(lessons::exercise_text(lesson_named("linewalk"), seed) +
                                               file_note(lesson_named("linewalk"), seed, script) +
                                               answer_heading + "$ process-demos trace " +
                                               shell_quoted(script) + "\n" + trace.out,
                                           result.out));
  }
}

// The line that follows the first line starting with heading, or "".
std::string line_after(const std::string& text, const std::string& heading) {
  const std::size_t at = text.find("\n" + heading);
  if (at == std::string::npos) return {};
  const std::size_t start = text.find('\n', at + 1) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// A run of a command found on PATH, as a shell starts it.
RunResult run_on_path(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"sh", "-c", "exec \"$0\" \"$@\""});
  return testing_support::run_program("/bin/sh", {argv});
}

TEST(QuizAnswer, SnapbackIsTheRealBuildOfTheVariant) {
  // Seeds of both families, at -O0 and above.
  for (const std::uint64_t seed : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto exercise = quiz::snapback_exercise(seed);
    const QuizRun run;
    const RunResult result = run.quiz({"snapback", "--seed", std::to_string(seed), "--answer"},
                                      one_compiler_of_each_family());
    ASSERT_TRUE(testing_support::exited_zero_quietly(result));
    EXPECT_TRUE(run.tmp_as_it_was());
    // "Built and run by COMMAND:", then "NAME VERSION at LEVEL, line 4 reads:"
    const std::string built = "Built and run by ";
    const std::string named = line_after(result.out, built);
    ASSERT_NE(named, "") << result.out;
    const std::string compiler = named.substr(0, named.find(' '));
    EXPECT_TRUE(compiler.starts_with(exercise.family)) << compiler;

    // The same variant, built and run by the test with that compiler.
    const testing_support::ScratchDir work("quiz-snapback");
    const RunResult build =
        run_on_path({compiler, "-std=c++20", exercise.level, "-o", work.path() + "/variant",
                     run.exercise_path(lesson_named("snapback"), seed)});
    ASSERT_TRUE(testing_support::exited_zero(build)) << build.err;
    const RunResult real = testing_support::run_program(work.path() + "/variant", {{"variant"}});
    ASSERT_TRUE(testing_support::exited_zero_quietly(real));
    const auto lines = testing_support::lines_of(real.out);
    ASSERT_EQ(lines.size(), 4u) << real.out;
    EXPECT_EQ(line_after(result.out, named), lines[3]);

    // Each value's mark agrees with what the exercise says the language
    // guarantees: ! only for a guaranteed value that changed, * only for
    // an indeterminate one.
    for (std::size_t i = 0; i < quiz::snapback_variable_count; ++i) {
      const std::string variable(quiz::snapback_variables[i]);
      const std::string second = std::to_string(exercise.second_values[i]);
      const std::size_t from = lines[3].find(variable + " = ") + variable.size() + 3;
      const std::string shown = lines[3].substr(from, lines[3].find(',', from) - from);
      // Where the run is not traced, an automatic's mark is unknown.
      const std::string mark = shown == second                              ? ""
                               : quiz::snapback_guaranteed(exercise, i)     ? "!"
                               : testing_support::untraced_reason().empty() ? "*"
                                                                            : "?";
      const std::string row = "  " + variable + " = " + shown + mark + " ";
      EXPECT_NE(result.out.find(row), std::string::npos) << row << "\n" << result.out;
    }
  }
}

// With only a compiler of another name on PATH, the command the exercise
// shows names that compiler, the one its answer builds with; the exercise
// text itself stays the generator's.
TEST(QuizExerciseText, SnapbackNamesTheCompilerOnThisMachine) {
  struct Row {
    std::string family;
    std::string stand_in;
  };
  for (const Row& row : {Row{"clang++", "clang++-16"}, Row{"g++", "g++-12"}}) {
    SCOPED_TRACE(row.stand_in);
    const std::string real = "/usr/bin/" + row.family;
    if (!std::filesystem::exists(real)) GTEST_SKIP() << "needs " << real;
    std::uint64_t seed = 0;
    while (quiz::snapback_exercise(seed).family != row.family) ++seed;
    const testing_support::ScratchDir compilers("one-compiler");
    std::filesystem::create_symlink(real, compilers.path() + "/" + row.stand_in);
    const QuizRun run;
    Invocation invocation{{"process-demos", "quiz", "snapback", "--seed", std::to_string(seed)}};
    invocation.extra_env = {"PATH=" + compilers.path(), "XDG_CACHE_HOME=" + run.cache()};
    const RunResult result = testing_support::run_program(process_demos, invocation);
    EXPECT_TRUE(testing_support::exited_zero_quietly(result)) << testing_support::describe(result);
    EXPECT_TRUE(testing_support::same_text(
        lessons::exercise_text(lesson_named("snapback"), seed) +
            file_note(lesson_named("snapback"), seed,
                      run.exercise_path(lesson_named("snapback"), seed), row.stand_in),
        result.out));
  }
}

// The answer reads the builder's rows as the builder writes them: a
// compiler in a folder whose name holds a carriage return (written \r in
// the row) is built with from that folder, not from one missing the byte.
TEST(QuizAnswer, SnapbackBuildsWithACompilerWhosePathNeedsEscaping) {
  const std::string real = "/usr/bin/g++";
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "needs " << real;
  std::uint64_t seed = 0;
  while (quiz::snapback_exercise(seed).family != "g++") ++seed;
  const testing_support::ScratchDir scratch("odd-compiler-folder");
  const std::string folder = scratch.path() + "/cr\rdir";
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(real, folder + "/g++");
  const QuizRun run;
  Invocation invocation{
      {"process-demos", "quiz", "snapback", "--seed", std::to_string(seed), "--answer"}};
  invocation.extra_env = {"PATH=" + folder + ":" + testing_support::hermetic_path({"as", "ld"}),
                          "XDG_CACHE_HOME=" + run.cache()};
  const RunResult result = testing_support::run_program(process_demos, invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(result)) << testing_support::describe(result);
  const std::string built = answer_heading +
                            std::string(
                                "Built and run by process-demos builds "
                                "--compiler g++ --level ") +
                            quiz::snapback_exercise(seed).level + " ";
  EXPECT_NE(result.out.find(built), std::string::npos) << result.out;
}

TEST(QuizAnswer, SnapbackWithoutTheFamilySaysSo) {
  const QuizRun run;
  const testing_support::ScratchDir empty("no-compilers");
  testing_support::Invocation invocation{
      {process_demos, "quiz", "snapback", "--seed", "0", "--answer"}};
  invocation.extra_env = {"PATH=" + empty.path(), "XDG_CACHE_HOME=" + run.cache()};
  const RunResult result = testing_support::run_program(process_demos, invocation);
  EXPECT_TRUE(result.exited && result.exit_status == 1) << testing_support::describe(result);
  const std::string family = quiz::snapback_exercise(0).family;
  EXPECT_TRUE(testing_support::same_text(
      lessons::exercise_text(lesson_named("snapback"), 0) +
          file_note(lesson_named("snapback"), 0, run.exercise_path(lesson_named("snapback"), 0)) +
          answer_heading + "No answer: this machine has no " + family +
          " (process-demos builds --list finds none), and the answer\nneeds a real build. "
          "Install one (on Debian: apt install " +
          (family == "g++" ? "g++" : "clang") + ") and ask again.\n",
      result.out));
}

// Without a compiler, or with one that fails, there is no answer, and the
// quiz says why and exits 1.
TEST(QuizAnswer, LastwordsWithoutABuildSaysWhy) {
  const QuizRun run;
  const testing_support::ScratchDir compilers("broken-compiler");
  const std::string broken = compilers.path() + "/g++";
  std::ofstream(broken) << "#!/bin/sh\necho 'g++: fatal error: out of order' >&2\nexit 1\n";
  std::filesystem::permissions(broken, std::filesystem::perms::owner_all);
  const testing_support::ScratchDir empty("no-compilers");
  const std::string source = run.exercise_path(lesson_named("lastwords"), 0);
  const struct {
    const char* name;
    std::string path;
    std::string answer;
  } rows[] = {
      {"no compiler", empty.path(),
       "No answer: this machine has no C++ compiler (g++ or clang++) on PATH, and the answer\n"
       "needs a real build. Install one (on Debian: apt install g++) and ask again.\n"},
      {"a failing compiler", compilers.path(),
       "No answer: the variant could not be built: " + broken + " " + source +
           ": exit status 1, saying: g++: fatal error: out of order\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Invocation invocation{{process_demos, "quiz", "lastwords", "--seed", "0", "--answer"}};
    invocation.extra_env = {"PATH=" + row.path, "XDG_CACHE_HOME=" + run.cache()};
    const RunResult result = testing_support::run_program(process_demos, invocation);
    EXPECT_TRUE(result.exited && result.exit_status == 1) << testing_support::describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(testing_support::same_text(lessons::exercise_text(lesson_named("lastwords"), 0) +
                                               file_note(lesson_named("lastwords"), 0, source) +
                                               answer_heading + row.answer,
                                           result.out));
  }
}

// An interrupt while the variant is built leaves no part of the build in
// the cache, only the source: the command ends by the signal.
TEST(QuizAnswer, LastwordsInterruptedBuildLeavesNothingBehind) {
  if (EMULATED_BUILD) GTEST_SKIP() << "the signal would reach the emulator, not the command";
  const QuizRun run;
  const testing_support::ScratchDir compilers("interrupting-compiler");
  // It starts its output, then interrupts the quiz that runs it.
  const std::string compiler = compilers.path() + "/g++";
  std::ofstream(compiler) << "#!/bin/sh\n: > \"$4\"\nkill -INT $PPID\nsleep 10\n";
  std::filesystem::permissions(compiler, std::filesystem::perms::owner_all);
  Invocation invocation{{process_demos, "quiz", "lastwords", "--seed", "0", "--answer"}};
  invocation.extra_env = {
      "PATH=" + compilers.path() + ":" + testing_support::hermetic_path({"g++"}),
      "XDG_CACHE_HOME=" + run.cache(), "TMPDIR=" + run.tmp()};
  const RunResult result = testing_support::run_program(process_demos, invocation);
  EXPECT_EQ(result.signal, SIGINT) << testing_support::describe(result);
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(run.cache() + "/process-demos/quiz"))
    left += entry.path().filename().string() + "\n";
  EXPECT_EQ(left, "lastwords-0.cpp\n");
}

// Each seed of a full key is that seed's exercise and answer as the quiz
// prints them one at a time.
TEST(QuizAnswer, FullKeyHoldsEverySeedsExerciseAndAnswer) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run(kept_cache);
  const RunResult result = run.quiz({"--key", "lastwords", "--seeds", "5-8", "--full"});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  std::string expected = "Answer key: lastwords, level 2, seeds 5 to 8\n";
  for (std::uint64_t seed = 5; seed <= 8; ++seed) {
    const RunResult alone = run.quiz({"lastwords", "--seed", std::to_string(seed), "--answer"});
    ASSERT_TRUE(testing_support::exited_zero_quietly(alone));
    expected += "\n==== lastwords, seed " + std::to_string(seed) + ", level 2 ====\n\n" + alone.out;
  }
  EXPECT_TRUE(testing_support::same_text(expected, result.out));
  // The lesson may also stand on its own, with --key alone, or be --key's
  // value after '='.
  EXPECT_TRUE(testing_support::same_text(
      expected, run.quiz({"lastwords", "--key", "--seeds", "5-8", "--full"}).out));
  EXPECT_TRUE(testing_support::same_text(
      expected, run.quiz({"--key=lastwords", "--seeds=5-8", "--full"}).out));
}

// A key puts each seed's file where the exercise of that seed puts it, so
// every command it shows runs as typed, and two runs of a key are the same.
TEST(QuizAnswer, FullKeyPointsAtEachSeedsFileAsItsExerciseDoes) {
  const QuizRun run;
  const RunResult result = run.quiz({"--key", "linewalk", "--seeds", "0-3", "--full"});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  std::string expected = "Answer key: linewalk, level 2, seeds 0 to 3\n";
  for (std::uint64_t seed = 0; seed <= 3; ++seed) {
    const std::string script = quiz::linewalk_script(quiz::linewalk_exercise(seed));
    const RunResult trace =
        testing_support::run_program(process_demos, {{"process-demos", "trace"}, script});
    ASSERT_TRUE(testing_support::exited_zero_quietly(trace));
    const std::string path = run.exercise_path(lesson_named("linewalk"), seed);
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    expected += "\n==== linewalk, seed " + std::to_string(seed) + ", level 2 ====\n\n" +
                lessons::exercise_text(lesson_named("linewalk"), seed) +
                file_note(lesson_named("linewalk"), seed, path) + answer_heading +
                "$ process-demos trace " + shell_quoted(path) + "\n" + trace.out;
  }
  EXPECT_TRUE(testing_support::same_text(expected, result.out));
  EXPECT_TRUE(testing_support::same_text(
      result.out, run.quiz({"--key", "linewalk", "--seeds", "0-3", "--full"}).out));
}

// Runs that make the same exercises at once in one cache (a lab's shared
// home) each find every file whole.
TEST(QuizAnswer, RunsAtOnceInOneCacheEachSucceed) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run;
  const std::string script =
      "for round in 1 2 3 4 5 6 7 8 9 10; do\n"
      "  for run in 1 2 3 4; do \"$0\" quiz --key linewalk --seeds 0-9 >/dev/null || echo failed & "
      "done\n"
      "  wait\n"
      "done\n";
  Invocation invocation{{"sh", "-c", script, process_demos}};
  invocation.extra_env = {"XDG_CACHE_HOME=" + run.cache()};
  const RunResult result = testing_support::run_program("/bin/sh", invocation);
  EXPECT_TRUE(testing_support::exited_zero_quietly(result)) << testing_support::describe(result);
  for (std::uint64_t seed = 0; seed <= 9; ++seed) {
    const auto file = lessons::exercise_file(lesson_named("linewalk"), seed);
    EXPECT_EQ(contents(run.exercise_path(lesson_named("linewalk"), seed)), file->bytes) << seed;
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(run.cache() + "/process-demos/quiz"))
    ++entries;
  EXPECT_EQ(entries, 10u) << "a partial file was left behind";
}

// A key read only in part (`| head`) stops when its reader goes, leaves
// nothing in TMPDIR, and ends by SIGPIPE as a command whose reader left.
TEST(QuizAnswer, KeyReadInPartLeavesNothingBehind) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const testing_support::ScratchDir scratch("key-read-in-part");
  const std::string script =
      "cd \"$1\" && mkdir tmp && TMPDIR=\"$1/tmp\" && export TMPDIR && "
      "{ \"$2\" quiz --key lastwords --seeds 0-999; echo $? > status; } | head -n 1 && "
      "ls tmp && cat status";
  const RunResult result = testing_support::run_program(
      "/bin/sh", {{"sh", "-c", script, "sh", scratch.path(), process_demos}});
  EXPECT_TRUE(testing_support::exited_zero_quietly(result));
  EXPECT_TRUE(testing_support::same_text("Answer key: lastwords, level 2, seeds 0 to 999\n141\n",
                                         result.out));
}

// A key of more seeds than the lesson has exercises with different
// answers says so at its head; one of as many says nothing.
TEST(QuizAnswer, KeySaysWhenItsSeedsOutnumberTheExercises) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  const QuizRun run(kept_cache);
  const std::uint64_t count = quiz::lastwords_exercise_count(quiz::lastwords_default_level);
  const struct {
    std::uint64_t last;
    std::string second_line;
  } rows[] = {
      {count - 1, "\n"},
      {count, "lastwords has " + std::to_string(count) +
                  " exercises with different answers, fewer than this key's seeds: seeds " +
                  std::to_string(count) + " apart share one.\n"},
  };
  for (const auto& row : rows) {
    const std::string range = "0-" + std::to_string(row.last);
    Invocation invocation{{"sh", "-c", "\"$0\" quiz --key lastwords --seeds \"$1\" | head -n 2",
                           process_demos, range}};
    invocation.extra_env = {"XDG_CACHE_HOME=" + run.cache()};
    const RunResult result = testing_support::run_program("/bin/sh", invocation);
    EXPECT_TRUE(testing_support::exited_zero_quietly(result));
    EXPECT_EQ(result.out, "Answer key: lastwords, level 2, seeds 0 to " + std::to_string(row.last) +
                              "\n" + row.second_line);
  }
}

// A key that takes more than a second says how far it is on standard
// error when that is a terminal and the key goes elsewhere, and wipes it at
// the end; a key written onto the terminal shows that itself, and nothing
// comes between its lines.
TEST(QuizAnswer, KeyShowsHowFarItIsOnlyWhenItsOutputGoesElsewhere) {
  if (EMULATED_BUILD) GTEST_SKIP() << testing_support::shell_cannot_start_target_programs;
  // Each variant's build takes more than the second the key keeps quiet.
  const testing_support::ScratchDir compilers("slow-compiler");
  if (!testing_support::g_plus_plus_after(compilers.path(), "sleep 1.2\n"))
    GTEST_SKIP() << "needs g++";
  const std::string wipe = "\r\x1b[K";
  const struct {
    const char* name;
    std::string script;
    bool to_file;
  } rows[] = {
      {"into a file", "\"$0\" quiz --key lastwords --seeds 1-3 2>&1 >\"$1/key.txt\"", true},
      {"onto the terminal", "exec \"$0\" quiz --key lastwords --seeds 1-3 2>&1", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A cache of its own, so that every variant is built, slowly.
    const QuizRun run;
    Invocation invocation{{"sh", "-c", row.script, process_demos, run.folder("out")}};
    invocation.stdout_to = testing_support::StdoutTo::terminal;
    invocation.extra_env = {
        "XDG_CACHE_HOME=" + run.cache(), "TMPDIR=" + run.tmp(),
        "PATH=" + compilers.path() + ":" + testing_support::hermetic_path({"g++"})};
    const RunResult result = testing_support::run_program("/bin/sh", invocation);
    EXPECT_TRUE(testing_support::exited_zero_quietly(result)) << testing_support::describe(result);
    const RunResult key = run.quiz({"--key", "lastwords", "--seeds", "1-3"});
    ASSERT_TRUE(testing_support::exited_zero_quietly(key));
    if (!row.to_file) {
      EXPECT_TRUE(testing_support::same_text(key.out, result.out));
      continue;
    }
    EXPECT_EQ(contents(run.folder("out") + "/key.txt"), key.out);
    // The first seed starts within the quiet second, unless the machine
    // stalled.
    const std::string later = wipe + "seed 2 of 3" + wipe + "seed 3 of 3" + wipe;
    EXPECT_TRUE(result.out == later || result.out == wipe + "seed 1 of 3" + later)
        << testing_support::describe(result);
  }
}

// --- Usage errors.

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

constexpr const char* usage_text = expected_output::quiz_usage;

class QuizUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(QuizUsage, IsRefusedWithItsReason) {
  const QuizRun run;
  const RunResult result = run.quiz(GetParam().args);
  EXPECT_TRUE(result.exited && result.exit_status == 2) << testing_support::describe(result);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(testing_support::same_text(
      expected_output::reported("process-demos quiz: " + GetParam().message) + usage_text,
      result.err));
}

const std::string lessons = "snapback, lastwords, linewalk or paramdump";
const std::string seed_range = "give a whole number from 0 to 18446744073709551615";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, QuizUsage,
    testing::Values(
        UsageCase{"no_lesson", {}, "which lesson? give " + lessons},
        UsageCase{"only_a_seed", {"--seed", "3"}, "which lesson? give " + lessons},
        UsageCase{"unknown_lesson", {"snapbak"}, "unknown lesson 'snapbak': give " + lessons},
        UsageCase{
            "lesson_with_control_byte", {"x\x1b"}, "unknown lesson 'x\\x1b': give " + lessons},
        UsageCase{"two_lessons",
                  {"snapback", "linewalk"},
                  "one lesson at a time: 'linewalk' is one too many"},
        UsageCase{"unknown_option", {"linewalk", "--seed3"}, "unknown option --seed3"},
        // After --, --key=WORD is a word, not the option.
        UsageCase{"key_spelling_after_double_dash",
                  {"--", "--key=snapback"},
                  "unknown lesson '--key=snapback': give snapback, lastwords, linewalk or "
                  "paramdump"},
        UsageCase{"seed_without_value", {"linewalk", "--seed"}, "--seed needs a value"},
        UsageCase{"negative_seed", {"linewalk", "--seed", "-1"}, "bad seed '-1': " + seed_range},
        UsageCase{"signed_seed", {"linewalk", "--seed=+1"}, "bad seed '+1': " + seed_range},
        UsageCase{"empty_seed", {"linewalk", "--seed="}, "bad seed '': " + seed_range},
        UsageCase{"word_seed", {"linewalk", "--seed", "ten"}, "bad seed 'ten': " + seed_range},
        UsageCase{"hex_seed", {"linewalk", "--seed", "0x10"}, "bad seed '0x10': " + seed_range},
        UsageCase{"fraction_seed", {"linewalk", "--seed", "1.5"}, "bad seed '1.5': " + seed_range},
        UsageCase{"seed_too_big",
                  {"linewalk", "--seed", "18446744073709551616"},
                  "bad seed '18446744073709551616': " + seed_range},
        UsageCase{
            "seed_twice", {"linewalk", "--seed", "1", "--seed", "2"}, "--seed is given twice"},
        UsageCase{"seeds_without_key",
                  {"linewalk", "--seeds", "0-3"},
                  "--seeds is for a key or a handout: --key LESSON --seeds A-B, or LESSON --seeds "
                  "A-B --handout"},
        UsageCase{"key_without_seeds", {"--key", "linewalk"}, "--key needs --seeds A-B"},
        UsageCase{"key_without_lesson",
                  {"--key"},
                  "which lesson? give snapback, lastwords, linewalk or paramdump"},
        UsageCase{"key_and_another_lesson",
                  {"linewalk", "--key", "lastwords", "--seeds", "0-1"},
                  "one lesson at a time: 'lastwords' is one too many"},
        UsageCase{"key_unknown_lesson",
                  {"--key", "nosuch", "--seeds", "0-1"},
                  "unknown lesson 'nosuch': give " + lessons},
        UsageCase{"key_with_answer",
                  {"--key", "linewalk", "--seeds", "0-1", "--answer"},
                  "--key gives every answer of its --seeds; it takes no --seed or --answer"},
        UsageCase{"range_one_seed",
                  {"--key", "linewalk", "--seeds", "3"},
                  "bad range '3': give two seeds as A-B, such as 0-19"},
        UsageCase{"range_open",
                  {"--key", "linewalk", "--seeds", "3-"},
                  "bad range '3-': give two seeds as A-B, such as 0-19"},
        UsageCase{"range_three",
                  {"--key", "linewalk", "--seeds", "1-2-3"},
                  "bad range '1-2-3': give two seeds as A-B, such as 0-19"},
        UsageCase{"range_backwards",
                  {"--key", "linewalk", "--seeds", "5-3"},
                  "bad range '5-3': its first seed is above its last"},
        UsageCase{"range_too_long",
                  {"--key", "linewalk", "--seeds", "0-1000"},
                  "range '0-1000' holds more than 1000 seeds, the most a key covers"},
        UsageCase{"level_four",
                  {"linewalk", "--level", "4"},
                  "bad level '4': give 1 to 3 (2 when none is given)"},
        UsageCase{"level_zero_padded",
                  {"linewalk", "--level=02"},
                  "bad level '02': give 1 to 3 (2 when none is given)"},
        UsageCase{
            "handout_without_seeds", {"linewalk", "--handout"}, "--handout needs --seeds A-B"},
        UsageCase{"handout_with_a_seed",
                  {"linewalk", "--handout", "--seeds", "1-2", "--seed", "1"},
                  "a handout has one page a seed of its --seeds, and no answers"},
        UsageCase{"key_and_handout",
                  {"--key", "linewalk", "--seeds", "1-2", "--handout"},
                  "--key gives every answer of its --seeds; it takes no --seed or --answer"},
        UsageCase{"handout_with_answers",
                  {"linewalk", "--handout", "--seeds", "1-2", "--answer"},
                  "a handout has one page a seed of its --seeds, and no answers"},
        UsageCase{"full_without_key",
                  {"linewalk", "--seed", "1", "--full"},
                  "--full is for a key: --key LESSON --seeds A-B --full"},
        UsageCase{"check_with_answer",
                  {"linewalk", "--seed", "1", "--check", "1.txt", "--answer"},
                  "--check grades a prediction; it takes no --answer"},
        UsageCase{"grade_without_folder",
                  {"--grade", "linewalk"},
                  "--grade needs the folder: --grade LESSON DIR"},
        UsageCase{"grade_with_a_seed",
                  {"--grade", "linewalk", "class", "--seed", "1"},
                  "--grade grades every SEED.txt of its folder: --grade LESSON DIR [--seeds A-B]"},
        UsageCase{"grade_of_two_folders",
                  {"--grade", "linewalk", "class", "more"},
                  "--grade grades one folder: 'more' is one too many"},
        UsageCase{"csv_without_grade",
                  {"--key", "linewalk", "--seeds", "1-2", "--csv"},
                  "--csv is for a grading table: --grade LESSON DIR --csv"},
        UsageCase{"range_whole_space",
                  {"--key", "linewalk", "--seeds", "0-18446744073709551615"},
                  "range '0-18446744073709551615' holds more than 1000 seeds, the most a key "
                  "covers"}),
    testing_support::CaseName());

}  // namespace
