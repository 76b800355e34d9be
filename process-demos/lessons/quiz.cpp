// SPDX-License-Identifier: BSD-2-Clause
// process-demos quiz: prints an exercise made from a seed and, on request,
// its answer, which always comes from a real run of the real program here:
// the kit's own subcommands run it, so the quiz, the demo and the tests
// share one implementation of each experiment.
#include "lessons/quiz.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/kit.h"
#include "lessons/exercises.h"

namespace {

namespace fs = std::filesystem;
using quiz::Lesson;

constexpr std::string_view usage_text =
    "usage: process-demos quiz LESSON [--seed N] [--answer]\n"
    "       process-demos quiz --key LESSON --seeds A-B\n"
    "LESSON is snapback, lastwords, linewalk or paramdump.\n";

// A key longer than this is a mistake, not a lab.
constexpr std::uint64_t most_seeds_in_a_key = 1000;
// Without --seed the quiz draws one this small, so that it is easy to type.
constexpr std::uint64_t drawn_seeds = 1'000'000;
// The answers run real programs; a build takes the longest.
constexpr std::chrono::seconds answer_time_limit{120};
// The status when an answer could not be had from a real run.
constexpr int no_answer_status = 1;

struct UsageError {
  std::string message;
};

struct Request {
  Lesson lesson = Lesson::snapback;
  std::uint64_t first_seed = 0;
  std::uint64_t last_seed = 0;
  bool answer = false;
  bool key = false;
};

// A seed is a non-negative decimal integer that fits in 64 bits.
std::optional<std::uint64_t> parsed_seed(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string lesson_list() { return "snapback, lastwords, linewalk or paramdump"; }

Lesson parsed_lesson(std::string_view word) {
  if (const auto lesson = quiz::lesson_named(word)) return *lesson;
  throw UsageError{fmt::format("unknown lesson '{}': give {}", kit::escaped(word), lesson_list())};
}

std::uint64_t seed_argument(std::string_view text) {
  if (const auto seed = parsed_seed(text)) return *seed;
  throw UsageError{fmt::format("bad seed '{}': give a whole number from 0 to {}",
                               kit::escaped(text), UINT64_MAX)};
}

void parse_range(std::string_view text, Request& request) {
  const std::size_t dash = text.find('-');
  const auto first =
      dash == std::string_view::npos ? std::nullopt : parsed_seed(text.substr(0, dash));
  const auto last =
      dash == std::string_view::npos ? std::nullopt : parsed_seed(text.substr(dash + 1));
  if (!first || !last)
    throw UsageError{
        fmt::format("bad range '{}': give two seeds as A-B, such as 0-19", kit::escaped(text))};
  if (*first > *last)
    throw UsageError{
        fmt::format("bad range '{}': its first seed is above its last", kit::escaped(text))};
  if (*last - *first >= most_seeds_in_a_key)
    throw UsageError{fmt::format("range '{}' holds more than {} seeds, the most a key covers",
                                 kit::escaped(text), most_seeds_in_a_key)};
  request.first_seed = *first;
  request.last_seed = *last;
}

std::uint64_t drawn_seed() {
  std::random_device device;
  return ((std::uint64_t{device()} << 32) | device()) % drawn_seeds;
}

Request parsed_request(std::span<const std::string> args) {
  Request request;
  std::optional<std::string> lesson, seed, seeds;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // The value of an option, as its next word or after '='.
    auto value = [&](std::string_view option) -> std::string {
      if (word.size() > option.size() && word[option.size()] == '=')
        return word.substr(option.size() + 1);
      if (i + 1 == args.size()) throw UsageError{fmt::format("{} needs a value", option)};
      return args[++i];
    };
    auto once = [&](std::optional<std::string>& slot, std::string_view option) {
      if (slot) throw UsageError{fmt::format("{} is given twice", option)};
      slot = value(option);
    };
    auto is_option = [&](std::string_view option) {
      return word == option || word.starts_with(std::string(option) + "=");
    };
    if (word == "--answer") {
      request.answer = true;
    } else if (is_option("--seeds")) {
      once(seeds, "--seeds");
    } else if (is_option("--seed")) {
      once(seed, "--seed");
    } else if (is_option("--key")) {
      if (request.key) throw UsageError{"--key is given twice"};
      request.key = true;
      // --key LESSON, or --key alone beside a LESSON given on its own.
      if (word != "--key" || (i + 1 < args.size() && !args[i + 1].starts_with("-"))) {
        const std::string named = value("--key");
        if (lesson)
          throw UsageError{
              fmt::format("one lesson at a time: '{}' is one too many", kit::escaped(named))};
        lesson = named;
      }
    } else if (word.starts_with("-")) {
      throw UsageError{fmt::format("unknown option '{}'", kit::escaped(word))};
    } else if (lesson) {
      throw UsageError{
          fmt::format("one lesson at a time: '{}' is one too many", kit::escaped(word))};
    } else {
      lesson = word;
    }
  }
  if (!lesson) throw UsageError{fmt::format("which lesson? give {}", lesson_list())};
  request.lesson = parsed_lesson(*lesson);
  if (request.key) {
    if (seed || request.answer)
      throw UsageError{"--key gives every answer of its --seeds; it takes no --seed or --answer"};
    if (!seeds) throw UsageError{"--key needs --seeds A-B"};
    parse_range(*seeds, request);
    return request;
  }
  if (seeds) throw UsageError{"--seeds is for an answer key: --key LESSON --seeds A-B"};
  request.first_seed = request.last_seed = seed ? seed_argument(*seed) : drawn_seed();
  return request;
}

// A folder of the user's own, made under TMPDIR, for when the cache cannot
// be had: the exercise goes on, and the line on standard error says where
// its file went and why.
fs::path private_folder(const std::string& why) {
  const kit::PrivateFolder folder = kit::make_private_folder("process-demos-quiz");
  const std::string pattern = folder.path.string();
  if (folder.error != 0)
    throw std::runtime_error(fmt::format("{}, and cannot make a folder {}: {}", why,
                                         kit::escaped(pattern), std::strerror(folder.error)));
  fmt::print(stderr, "process-demos quiz: {}; the exercise's file goes in {}\n", why,
             kit::escaped(pattern));
  return folder.path;
}

// The folder the exercises' files go in: the user's own cache, never a
// shared fixed name, so that two students on one machine keep theirs apart.
fs::path exercise_folder() {
  fs::path base;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/')
    base = cache;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    base = fs::path(home) / ".cache";
  else
    return private_folder("neither XDG_CACHE_HOME nor HOME names a folder");
  const fs::path folder = base / "process-demos" / "quiz";
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) fs::permissions(folder, fs::perms::owner_all, error);
  if (error)
    return private_folder(
        fmt::format("cannot make {}: {}", kit::escaped(folder.string()), error.message()));
  return folder;
}

// The file is written under a name of its own and then renamed into place,
// so that two runs making the same exercise at once (a lab's shared home)
// each find it whole.
fs::path write_file(const fs::path& folder, const quiz::ExerciseFile& file) {
  const fs::path path = folder / file.name;
  std::string partial = (folder / (file.name + ".XXXXXX")).string();
  const kit::UniqueFd out(mkstemp(partial.data()));
  auto fail = [&](int error) -> fs::path {
    unlink(partial.c_str());
    throw std::runtime_error(
        fmt::format("cannot write {}: {}", kit::escaped(path.string()), std::strerror(error)));
  };
  if (!out) {
    partial.clear();
    return fail(errno);
  }
  for (std::size_t done = 0; done < file.bytes.size();) {
    const ssize_t wrote = write(out.get(), file.bytes.data() + done, file.bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(errno);
    done += static_cast<std::size_t>(wrote);
  }
  if (fchmod(out.get(), 0644) != 0 || rename(partial.c_str(), path.c_str()) != 0)
    return fail(errno);
  return path;
}

// A program of the kit, found as the kit finds it; an answer without it
// cannot be had.
std::string program_path(std::string_view name) {
  const auto found = kit::find_program(name);
  if (!found)
    throw std::runtime_error(
        fmt::format("{} is not installed beside process-demos nor on PATH", name));
  return found->string();
}

// The outcome of the real run an answer comes from.
struct Answer {
  std::string text;
  bool ran = false;
};

// A run's output as the answer shows it: as it came, and where the last
// line has no newline, a word that says so.
std::string shown_output(const std::string& out) {
  if (out.empty()) return "(no output)\n";
  if (out.back() != '\n') return out + "\n(no newline after the last line)\n";
  return out;
}

// What a program wrote to standard error, safe for a terminal, line by line.
std::string shown_errors(const std::string& err) {
  std::string shown;
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = std::min(err.find('\n', at), err.size());
    shown += "  " + kit::escaped(std::string_view(err).substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return shown;
}

Answer from_run(std::string_view shown_command, const kit::RunResult& run) {
  if (!run.succeeded() || !run.err.empty()) {
    const std::string why = run.start_errno != 0 ? "it could not be started" : run.describe();
    return {fmt::format("No answer: the real run, {}, failed ({}){}\n{}", shown_command, why,
                        run.err.empty() ? "" : ", saying:", shown_errors(run.err)),
            false};
  }
  return {fmt::format("$ {}\n{}", shown_command, shown_output(run.out)), true};
}

kit::RunOptions answer_options() {
  kit::RunOptions options;
  options.time_limit = answer_time_limit;
  return options;
}

Answer lastwords_answer(std::uint64_t seed) {
  const std::string list = quiz::failure_list(quiz::lastwords_exercise(seed));
  const std::vector<std::string> argv = {kit::self_path().string(), "fail", list, "--",
                                         program_path("lastwords")};
  Answer answer =
      from_run("process-demos fail " + list + " -- lastwords", kit::run(argv, answer_options()));
  if (answer.ran)
    answer.text +=
        "\nEach failed registration's message has no newline, so it runs on into the next text,\n"
        "and its handler's line is missing at exit.\n";
  return answer;
}

Answer linewalk_answer(const fs::path& script) {
  const std::vector<std::string> argv = {kit::self_path().string(), "trace", script.string()};
  return from_run("process-demos trace " + kit::shell_quoted(script.string()),
                  kit::run(argv, answer_options()));
}

Answer paramdump_answer(std::uint64_t seed) {
  const std::string command_line = quiz::paramdump_exercise(seed).command_line;
  // The shell finds paramdump as a user's shell would, the kit's own first.
  const fs::path programs = fs::path(program_path("paramdump")).parent_path();
  const char* path = std::getenv("PATH");
  kit::RunOptions options = answer_options();
  options.environment_additions = {
      "PATH=" + programs.string() +
      (path != nullptr && *path != '\0' ? ":" + std::string(path) : "")};
  return from_run(command_line,
                  kit::run(std::vector<std::string>{"/bin/sh", "-c", command_line}, options));
}

// A row of the builder's --tsv or --list output, its fields unescaped.
std::vector<std::string> tsv_fields(std::string_view row) {
  std::vector<std::string> fields(1);
  for (std::size_t at = 0; at < row.size(); ++at) {
    const char c = row[at];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c != '\\' || at + 1 == row.size()) {
      fields.back() += c;
    } else if (const char next = row[++at]; next == 't' || next == 'n' || next == '\\') {
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : '\\';
    } else if (next == 'x' && at + 2 < row.size()) {
      fields.back() +=
          static_cast<char>(std::stoi(std::string(row.substr(at + 1, 2)), nullptr, 16));
      at += 2;
    } else {
      fields.back() += next;
    }
  }
  return fields;
}

std::vector<std::vector<std::string>> tsv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) rows.push_back(tsv_fields(std::string_view(text).substr(at, end - at)));
    at = end + 1;
  }
  return rows;
}

// The builder's --tsv fields, as builds.h numbers them from 1.
constexpr std::size_t tsv_version = 3, tsv_outcome = 5, tsv_after = 11, tsv_marks = 16,
                      tsv_note = 22, tsv_causes = 23, tsv_field_count = 24;
constexpr std::size_t list_name = 0, list_path = 1, list_family = 2, list_field_count = 4;

struct MarkMeaning {
  std::string_view mark;
  std::string_view meaning;
};
constexpr MarkMeaning mark_meanings[] = {
    {"*", "differs from line 2, which the language allows: the value is indeterminate"},
    {"!", "differs from line 2 although the language guarantees it"},
    {"?", "the builder cannot tell from the source what the language guarantees"},
};

// What a value's mark adds to the reason the language gives.
std::string_view mark_consequence(std::string_view mark) {
  if (mark == "!") return "; this build broke that";
  if (mark == "?") return "; the builder could not tell";
  return "";
}

// The compilers the builder finds on this machine, and the one of family
// that an answer builds with: the one a student reaches by the family's
// plain name, else the first of the family in the builder's own order.
struct CompilerChoice {
  kit::RunResult list;
  // Whether the builder gave its list; it exits 1, saying so, when it
  // finds no compiler at all.
  bool listed = false;
  std::optional<std::vector<std::string>> compiler;
};

CompilerChoice compiler_for(std::string_view family) {
  CompilerChoice choice;
  choice.list = kit::run(std::vector<std::string>{kit::self_path().string(), "builds", "--list"},
                         answer_options());
  const bool none_found = choice.list.exited && choice.list.status == 1 && choice.list.out.empty();
  choice.listed = choice.list.succeeded() || none_found;
  if (!choice.listed) return choice;
  for (const auto& row : tsv_rows(choice.list.out)) {
    if (row.size() < list_field_count || row[list_family] != family) continue;
    if (row[list_name] == family) {
      choice.compiler = row;
      break;
    }
    if (!choice.compiler) choice.compiler = row;
  }
  return choice;
}

Answer snapback_answer(std::uint64_t seed, const fs::path& source) {
  const quiz::SnapbackExercise exercise = quiz::snapback_exercise(seed);
  const std::string self = kit::self_path().string();
  const CompilerChoice choice = compiler_for(exercise.family);
  if (!choice.listed) return from_run("process-demos builds --list", choice.list);
  const auto& compiler = choice.compiler;
  if (!compiler)
    return {fmt::format("No answer: this machine has no {0} (process-demos builds --list finds "
                        "none), and the answer\nneeds a real build. Install one (on Debian: apt "
                        "install {1}) and ask again.\n",
                        exercise.family, exercise.family == "g++" ? "g++" : "clang"),
            false};

  const std::string shown_command = fmt::format("process-demos builds --compiler {} --level {} {}",
                                                kit::shell_quoted((*compiler)[list_name]),
                                                exercise.level, kit::shell_quoted(source.string()));
  const kit::RunResult build = kit::run(
      std::vector<std::string>{self, "builds", "--tsv", "--compiler", (*compiler)[list_path],
                               "--level", exercise.level, source.string()},
      answer_options());
  const auto rows = tsv_rows(build.out);
  if (rows.size() != 1 || rows[0].size() != tsv_field_count) {
    Answer failed = from_run(shown_command, build);
    if (failed.ran)
      failed = {fmt::format("No answer: {} gave no row to read.\n", shown_command), false};
    return failed;
  }
  const std::vector<std::string>& row = rows[0];
  if (row[tsv_outcome] != "ran")
    return {fmt::format("No answer: the build by {} did not give its report ({}: {}).\n",
                        shown_command, row[tsv_outcome], kit::escaped(row[tsv_note])),
            false};

  // Not the builder's own table: a command line here would promise its output.
  std::string text = fmt::format("Built and run by {}:\n{} {} at {}, line 4 reads:\n",
                                 shown_command, kit::escaped((*compiler)[list_name]),
                                 kit::escaped(row[tsv_version]), exercise.level);
  for (std::size_t i = 0; i < quiz::snapback_variable_count; ++i)
    text += fmt::format("{}{} = {}", i == 0 ? "" : ", ", quiz::snapback_variables[i],
                        kit::escaped(row[tsv_after + i]));
  text += "\n";
  std::string marks_seen;
  for (std::size_t i = 0; i < quiz::snapback_variable_count; ++i) {
    const std::string& mark = row[tsv_marks + i];
    marks_seen += mark;
    text += fmt::format("  {:<15} {}{}\n",
                        fmt::format("{} = {}{}", quiz::snapback_variables[i],
                                    kit::escaped(row[tsv_after + i]), mark),
                        quiz::snapback_reason(exercise, i), mark_consequence(mark));
  }
  for (const MarkMeaning& m : mark_meanings)
    if (marks_seen.find(m.mark) != std::string::npos)
      text += fmt::format("  {}  {}\n", m.mark, m.meaning);
  if (!row[tsv_note].empty())
    text += fmt::format("The builder's note: {}\n", kit::escaped(row[tsv_note]));
  if (!row[tsv_causes].empty()) text += fmt::format("{}\n", kit::escaped(row[tsv_causes]));
  return {text, true};
}

// The machine-specific part of an exercise: where its file is, and how to
// run or build it there.
std::string file_note(Lesson lesson, std::uint64_t seed, const fs::path& path) {
  const std::string where = kit::shell_quoted(path.string());
  switch (lesson) {
    case Lesson::snapback: {
      // The compiler the answer builds with, so that the command runs here;
      // the family's name where the machine has none of it.
      const quiz::SnapbackExercise exercise = quiz::snapback_exercise(seed);
      const auto compiler = compiler_for(exercise.family).compiler;
      return fmt::format(
          "The variant is in {0}\nTo build and run it yourself:\n"
          "  process-demos builds --compiler {1} --level {2} {0}\n",
          where, kit::shell_quoted(compiler ? (*compiler)[list_name] : exercise.family),
          exercise.level);
    }
    case Lesson::linewalk:
      return fmt::format("The script is in {0}\nTo trace it yourself:\n  process-demos trace {0}\n",
                         where);
    case Lesson::paramdump:
      return fmt::format("The command line is in {0}\nTo run it yourself:\n  sh {0}\n", where);
    case Lesson::lastwords:
      break;
  }
  return {};
}

Answer answer_of(Lesson lesson, std::uint64_t seed, const std::optional<fs::path>& file) {
  switch (lesson) {
    case Lesson::snapback:
      return snapback_answer(seed, *file);
    case Lesson::lastwords:
      return lastwords_answer(seed);
    case Lesson::linewalk:
      return linewalk_answer(*file);
    case Lesson::paramdump:
      return paramdump_answer(seed);
  }
  return {};
}

// Prints one exercise and, when asked, its answer; false when the answer
// could not be had from a real run. The exercise's file goes in the
// exercise folder, found the first time a file needs it, and stays there,
// so that every command shown runs as typed.
bool print_exercise(Lesson lesson, std::uint64_t seed, bool with_answer,
                    std::optional<fs::path>& folder) {
  std::string text = quiz::exercise_text(lesson, seed);
  std::optional<fs::path> file;
  if (const auto exercise_file = quiz::exercise_file(lesson, seed)) {
    if (!folder) folder = exercise_folder();
    file = write_file(*folder, *exercise_file);
    text += "\n" + file_note(lesson, seed, *file);
  }
  std::fputs(text.c_str(), stdout);
  if (!with_answer) return true;
  kit::flush_standard_output();
  const Answer answer = answer_of(lesson, seed, file);
  fmt::print("\nAnswer, from a real run on this machine:\n{}", answer.text);
  return answer.ran;
}

}  // namespace

int quiz_command(std::span<const std::string> args) {
  Request request;
  try {
    if (kit::asks_for_help(args)) {
      std::fputs(usage_text.data(), stdout);
      return 0;
    }
    request = parsed_request(args);
  } catch (const UsageError& error) {
    fmt::print(stderr, "process-demos quiz: {}\n{}", error.message, usage_text);
    return kit::usage_status;
  }
  // Each seed's file goes where `quiz LESSON --seed N` puts it, so that an
  // answer's command can be run again as typed.
  std::optional<fs::path> folder;
  if (!request.key)
    return print_exercise(request.lesson, request.first_seed, request.answer, folder)
               ? 0
               : no_answer_status;

  fmt::print("Answer key: {}, seeds {} to {}\n", quiz::name_of(request.lesson), request.first_seed,
             request.last_seed);
  bool every_answer = true;
  for (std::uint64_t seed = request.first_seed;; ++seed) {
    fmt::print("\n==== {} seed {} ====\n\n", quiz::name_of(request.lesson), seed);
    every_answer = print_exercise(request.lesson, seed, true, folder) && every_answer;
    // No one reads the rest of the key.
    if (std::fflush(stdout) != 0 && kit::output_closed()) break;
    if (seed == request.last_seed) break;
  }
  return every_answer ? 0 : no_answer_status;
}
