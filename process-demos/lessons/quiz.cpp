// SPDX-License-Identifier: BSD-2-Clause
// process-demos quiz: prints an exercise made from a seed and, on request,
// its answer, which always comes from a real run of the real program here:
// the kit's own subcommands run it, so the quiz, the demo and the tests
// share one implementation of each experiment.
#include "lessons/quiz.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/options.h"
#include "kit/progress.h"
#include "kit/terminal.h"
#include "kit/unique_fd.h"
#include "kit/wrap.h"
#include "lessons/exercises.h"
#include "lessons/form_file.h"
#include "lessons/registry.h"

namespace {

namespace fs = std::filesystem;
using lessons::Lesson;

// A key longer than this is a mistake, not a lab.
constexpr std::uint64_t most_seeds_in_a_key = 1000;
// Without --seeds, a folder's seeds past this many are not run: each real
// run (a build, for lastwords) costs time and a file in the cache, and a
// folder of more seeds than any class is not a lab's to run unasked.
constexpr std::size_t most_seeds_run_unasked = 100;
// Without --seed the quiz draws one this small, so that it is easy to type.
constexpr std::uint64_t drawn_seeds = 1'000'000;
// The status when an answer could not be had from a real run.
constexpr int no_answer_status = 1;

// A prediction's file: SEED.txt.
constexpr std::string_view suffix = ".txt";
// What a file of nothing but blanks is called, rather than a score of 0.
constexpr std::string_view empty_file = "the file is empty: nothing was handed in";
// A key or a grading run that takes longer says how far it is.
constexpr std::chrono::milliseconds quiet_time{1000};
// A verdict's reason, and its own later lines, stand under its part's name.
constexpr std::size_t reason_indent = 7;

constexpr std::array<kit::KnownOption, 12> quiz_options{
    {{.name = "seed", .takes_value = true},
     {.name = "seeds", .takes_value = true},
     {.name = "key", .value_only_joined = true},
     {.name = "answer", .takes_value = false},
     {.name = "level", .takes_value = true},
     {.name = "handout", .takes_value = false},
     {.name = "full", .takes_value = false},
     {.name = "check", .takes_value = true},
     {.name = "grade", .takes_value = false},
     {.name = "csv", .takes_value = false},
     {.name = "summary", .takes_value = false},
     {.name = "class-file", .takes_value = true}}};
// A class word is a line or so; a bigger file is not one.
constexpr std::size_t longest_class_file = 1024;
// Who else may read the class word's file: no one, or it is no secret.
constexpr mode_t read_by_others = S_IRGRP | S_IROTH;

enum class Mode { exercise, handout, key, full_key, check, grade };

struct Request {
  Mode mode = Mode::exercise;
  const Lesson* lesson = nullptr;
  int level = quiz::default_level;
  bool level_given = false;
  std::uint64_t first_seed = 0;
  std::uint64_t last_seed = 0;
  // Whether --seed gave the seed; a prediction checked without it is of
  // the seed its own seed line names.
  bool seed_given = false;
  bool answer = false;
  std::string file;  // the prediction to check, or the folder to grade
  bool csv = false;
  // The seeds a graded folder should hold, one file each, when given.
  bool roster = false;
  // After the grades, how many missed each idea the parts test.
  bool summary = false;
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

std::uint64_t seed_argument(std::string_view text) {
  if (const auto seed = parsed_seed(text)) return *seed;
  throw kit::UsageError(fmt::format("bad seed '{}': give a whole number from 0 to {}",
                                    kit::escaped(text), UINT64_MAX));
}

void parse_range(std::string_view text, Request& request) {
  const std::size_t dash = text.find('-');
  const auto first =
      dash == std::string_view::npos ? std::nullopt : parsed_seed(text.substr(0, dash));
  const auto last =
      dash == std::string_view::npos ? std::nullopt : parsed_seed(text.substr(dash + 1));
  if (!first || !last)
    throw kit::UsageError(
        fmt::format("bad range '{}': give two seeds as A-B, such as 0-19", kit::escaped(text)));
  if (*first > *last)
    throw kit::UsageError(
        fmt::format("bad range '{}': its first seed is above its last", kit::escaped(text)));
  if (*last - *first >= most_seeds_in_a_key)
    throw kit::UsageError(fmt::format("range '{}' holds more than {} seeds, the most a key covers",
                                      kit::escaped(text), most_seeds_in_a_key));
  request.first_seed = *first;
  request.last_seed = *last;
}

std::uint64_t drawn_seed() {
  std::random_device device;
  return ((std::uint64_t{device()} << 32) | device()) % drawn_seeds;
}

// The one value of an option that may be given once, if it was given.
std::optional<std::string> value_given_once(const kit::CommandLine& line, std::string_view name) {
  const std::vector<std::string> values = line.values(name);
  if (values.size() > 1) throw kit::UsageError(fmt::format("--{} is given twice", name));
  if (values.empty()) return std::nullopt;
  return values.front();
}

// The one lesson the operands name: --key LESSON, or a LESSON of its own.
const Lesson& named_lesson(const std::vector<std::string>& operands) {
  if (operands.empty())
    throw kit::UsageError(fmt::format("which lesson? give {}", lessons::lesson_names_in_words()));
  if (operands.size() > 1)
    throw kit::UsageError(
        fmt::format("one lesson at a time: '{}' is one too many", kit::escaped(operands[1])));
  const Lesson* lesson = lessons::lesson_named(operands[0]);
  if (lesson == nullptr)
    throw kit::UsageError(fmt::format("unknown lesson '{}': give {}", kit::escaped(operands[0]),
                                      lessons::lesson_names_in_words()));
  return *lesson;
}

// The lesson words in the order given: the operands, and a lesson given as
// --key=LESSON, which the quiz has always taken beside --key LESSON.
std::vector<std::string> lesson_words(const kit::CommandLine& line) {
  std::vector<std::string> words;
  std::size_t operand = 0;
  for (const kit::ParsedOption& option : line.options) {
    if (option.name != "key" || !option.value_given) continue;
    for (; operand < option.operands_before; ++operand) words.push_back(line.operands[operand]);
    words.push_back(option.value);
  }
  words.insert(words.end(), line.operands.begin() + static_cast<std::ptrdiff_t>(operand),
               line.operands.end());
  return words;
}

int level_argument(const std::optional<std::string>& text) {
  if (!text) return quiz::default_level;
  for (int level = quiz::lowest_level; level <= quiz::highest_level; ++level)
    if (*text == std::to_string(level)) return level;
  throw kit::UsageError(fmt::format("bad level '{}': give {} to {} ({} when none is given)",
                                    kit::escaped(*text), quiz::lowest_level, quiz::highest_level,
                                    quiz::default_level));
}

// An option that only one form takes.
void only_with(const kit::CommandLine& line, std::string_view name, bool allowed,
               std::string_view form) {
  if (line.has(name) && !allowed) throw kit::UsageError(fmt::format("--{} is for {}", name, form));
}

// The values of the options that pick a seed, a range or a file.
struct Given {
  std::optional<std::string> seed;
  std::optional<std::string> seeds;
  std::optional<std::string> check;
};

// --grade LESSON DIR: the folder is the last word, and nothing else picks
// what to grade.
std::string grade_folder_word(const kit::CommandLine& line, const Given& given,
                              std::vector<std::string>& words) {
  if (line.has("key") || given.seed || given.check || line.has("answer") || line.has("handout"))
    throw kit::UsageError(
        "--grade grades every SEED.txt of its folder: --grade LESSON DIR [--seeds A-B]");
  if (words.size() == 1) throw kit::UsageError("--grade needs the folder: --grade LESSON DIR");
  if (words.size() > 2)
    throw kit::UsageError(
        fmt::format("--grade grades one folder: '{}' is one too many", kit::escaped(words[2])));
  if (words.size() != 2) return {};
  std::string folder = std::move(words.back());
  words.pop_back();
  return folder;
}

// A key or a handout: every seed of a range.
void range_mode(const kit::CommandLine& line, const Given& given, Request& request) {
  const bool key = line.has("key");
  if (given.seed || request.answer || given.check || (key && line.has("handout")))
    throw kit::UsageError(
        key ? "--key gives every answer of its --seeds; it takes no --seed or --answer"
            : "a handout has one page a seed of its --seeds, and no answers");
  if (!given.seeds)
    throw kit::UsageError(key ? "--key needs --seeds A-B" : "--handout needs --seeds A-B");
  parse_range(*given.seeds, request);
  request.mode = !key ? Mode::handout : line.has("full") ? Mode::full_key : Mode::key;
}

// One exercise, its answer, or a prediction of it checked.
void one_seed_mode(const Given& given, Request& request) {
  if (given.seeds)
    throw kit::UsageError(
        "--seeds is for a key or a handout: --key LESSON --seeds A-B, or LESSON --seeds A-B "
        "--handout");
  if (given.check) {
    if (request.answer) throw kit::UsageError("--check grades a prediction; it takes no --answer");
    request.file = *given.check;
    request.mode = Mode::check;
  }
  request.seed_given = given.seed.has_value();
  request.first_seed = request.last_seed = given.seed    ? seed_argument(*given.seed)
                                           : given.check ? 0
                                                         : drawn_seed();
}

Request parsed_request(const kit::CommandLine& line) {
  Request request;
  const Given given{.seed = value_given_once(line, "seed"),
                    .seeds = value_given_once(line, "seeds"),
                    .check = value_given_once(line, "check")};
  if (line.values("key").size() > 1) throw kit::UsageError("--key is given twice");
  request.answer = line.has("answer");
  const std::optional<std::string> level = value_given_once(line, "level");
  request.level = level_argument(level);
  request.level_given = level.has_value();
  request.csv = line.has("csv");
  request.summary = line.has("summary");
  std::vector<std::string> words = lesson_words(line);
  const bool grade = line.has("grade");
  if (grade) request.file = grade_folder_word(line, given, words);
  request.lesson = &named_lesson(words);
  only_with(line, "full", line.has("key"), "a key: --key LESSON --seeds A-B --full");
  only_with(line, "csv", grade, "a grading table: --grade LESSON DIR --csv");
  only_with(line, "summary", grade, "a grading table: --grade LESSON DIR --summary");
  if (request.csv && request.summary)
    throw kit::UsageError("--csv and --summary are two ways to print the grades: give one");
  if (grade) {
    request.mode = Mode::grade;
    if (given.seeds) {
      parse_range(*given.seeds, request);
      request.roster = true;
    }
  } else if (line.has("key") || line.has("handout"))
    range_mode(line, given, request);
  else
    one_seed_mode(given, request);
  return request;
}

// The exercise's file, if it has one, in the exercise folder (found the
// first time a file needs it), where it stays, so that every command shown
// runs as typed; empty for an exercise without one.
quiz::PlacedFile placed_exercise_file(const Lesson& lesson, std::uint64_t seed, int level,
                                      std::optional<fs::path>& folder) {
  const auto exercise_file = lessons::exercise_file(lesson, seed, level);
  if (!exercise_file) return {};
  if (!folder) folder = quiz::exercise_folder();
  return quiz::place_file(*folder, *exercise_file);
}

fs::path exercise_file_path(const Lesson& lesson, std::uint64_t seed, int level,
                            std::optional<fs::path>& folder) {
  return placed_exercise_file(lesson, seed, level, folder).path;
}

// Prints one exercise and, when asked, its answer; false when the answer
// could not be had from a real run.
bool print_exercise(const Lesson& lesson, std::uint64_t seed, int level, bool with_answer,
                    std::optional<fs::path>& folder) {
  std::string text = lessons::exercise_text(lesson, seed, level);
  const quiz::PlacedFile placed = placed_exercise_file(lesson, seed, level, folder);
  const fs::path& file = placed.path;
  if (!placed.changed.empty())
    text += fmt::format(
        "\n{} holds your changes, and is left as it is; the exercise's own file is\n{}\n",
        kit::shell_quoted(placed.changed.string()), kit::shell_quoted(file.string()));
  if (quiz::removed_when_done(file))
    text += fmt::format(
        "\nIts file is removed when this command is done: with a cache folder of your own\n"
        "(XDG_CACHE_HOME) it is kept, to run yourself.\n");
  else if (!file.empty())
    text += "\n" + lesson.file_note(seed, level, file);
  // Unlike fmt::print, a failed write does not throw: it stays on stdout's
  // error flag, which main reports once, or ends the key when its reader left.
  (void)std::fputs(text.c_str(), stdout);
  if (!with_answer) return true;
  kit::flush_standard_output();
  const lessons::Answer answer = lesson.answer(seed, level, file);
  fmt::print("\nAnswer, from a real run on this machine:\n{}", answer.text);
  return answer.ran;
}

// Whether each seed's output goes out as it is made, or all of it at the
// end, once the progress line is wiped.
enum class Output { as_it_goes, at_the_end };

// Runs each seed of the range in turn, with progress, until the last or
// until no one reads standard output. Output that goes out as it is made
// onto a terminal shows how far the run is itself; a progress line there
// would be left in the middle of it.
template <typename Each>
void for_each_seed(const Request& request, Output output, Each each) {
  kit::Progress progress(quiet_time);
  const bool with_progress = output == Output::at_the_end || isatty(STDOUT_FILENO) == 0;
  const std::uint64_t count = request.last_seed - request.first_seed + 1;
  for (std::uint64_t seed = request.first_seed;; ++seed) {
    if (with_progress)
      progress.show(fmt::format("seed {} of {}", seed - request.first_seed + 1, count));
    each(seed);
    if (std::fflush(stdout) != 0 && kit::output_closed()) break;
    if (seed == request.last_seed) break;
  }
}

int print_handout(const Request& request) {
  for_each_seed(request, Output::as_it_goes, [&](std::uint64_t seed) {
    // Each exercise on a page of its own.
    const std::string page = lessons::handout_page(*request.lesson, seed, request.level);
    if (seed != request.first_seed) (void)std::fputc('\f', stdout);
    (void)std::fputs(page.c_str(), stdout);
  });
  return 0;
}

std::string indented(std::string_view text) {
  std::string lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines += fmt::format("  {}\n", text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

int print_key(const Request& request) {
  const Lesson& lesson = *request.lesson;
  fmt::print("Answer key: {}, level {}, seeds {} to {}\n", lesson.name, request.level,
             request.first_seed, request.last_seed);
  if (lesson.exercise_count != nullptr) {
    const std::uint64_t count = lesson.exercise_count(request.level);
    if (request.last_seed - request.first_seed >= count)
      fmt::print(
          "{} has {} exercises with different answers, fewer than this key's seeds: seeds {} "
          "apart share one.\n",
          lesson.name, count, count);
  }
  std::optional<fs::path> folder;
  bool every_answer = true;
  for_each_seed(request, Output::as_it_goes, [&](std::uint64_t seed) {
    if (request.mode == Mode::full_key) {
      fmt::print("\n==== {} ====\n\n", lessons::exercise_heading(lesson, seed, request.level));
      every_answer = print_exercise(lesson, seed, request.level, true, folder) && every_answer;
      return;
    }
    const lessons::Key key =
        lesson.key(seed, request.level, exercise_file_path(lesson, seed, request.level, folder));
    std::string block =
        fmt::format("\n{}\n{}", lessons::exercise_heading(lesson, seed, request.level),
                    indented(lesson.essentials(seed, request.level)));
    block += key.failure.empty() ? lessons::filled_form(seed, request.level, key) : key.failure;
    every_answer = key.failure.empty() && every_answer;
    (void)std::fputs(block.c_str(), stdout);
  });
  return every_answer ? 0 : no_answer_status;
}

// One prediction graded, or why it was not.
struct Graded {
  lessons::Key key;
  lessons::Prediction prediction;
  lessons::Grade grade;
};

Graded graded_prediction(const Request& request, std::uint64_t seed, lessons::Prediction prediction,
                         std::optional<fs::path>& folder) {
  const Lesson& lesson = *request.lesson;
  Graded result;
  result.prediction = std::move(prediction);
  if (!result.prediction.errors.empty() || result.prediction.empty) return result;
  if (lesson.gather != nullptr) lesson.gather(result.prediction, request.level);
  result.key =
      lesson.key(seed, request.level, exercise_file_path(lesson, seed, request.level, folder));
  if (result.key.failure.empty()) result.grade = lessons::graded(result.key, result.prediction);
  return result;
}

lessons::Prediction prediction_in(const Request& request, std::uint64_t seed,
                                  std::string_view bytes) {
  const std::string text = lessons::form_text(bytes);
  return lessons::read_prediction(lessons::form_lines(text), seed, request.level,
                                  request.lesson->read_value);
}

// The level a prediction is graded at: the one asked for, or else the
// one its own level line names.
int level_of(const Request& request, std::string_view bytes) {
  if (request.level_given) return request.level;
  const std::string text = lessons::form_text(bytes);
  const auto written = lessons::header_value(lessons::form_lines(text), "level");
  if (written && *written >= quiz::lowest_level && *written <= quiz::highest_level)
    return static_cast<int>(*written);
  return request.level;
}

// A value as the form writes it; one holding a byte that kit::escaped
// would escape (a control byte of a program's output, a student's bidi
// mark) with its bytes escaped, backslashes and all.
std::string shown_value(std::string_view value) {
  return kit::needs_escaping(value) ? kit::escaped(value) : std::string(value);
}

// A part's verdict: right or wrong, its name, and each value whole, as it
// is the question's exact bytes in its notation.
std::vector<std::string> verdict_words(std::string_view name, const lessons::Mark& mark,
                                       const std::string& answer) {
  std::vector<std::string> words =
      kit::words_of(fmt::format("{}  {}:", mark.right ? "right" : "wrong", name));
  if (mark.right) {
    words.push_back(answer);
    return words;
  }
  if (mark.predicted.empty())
    words.emplace_back("nothing");
  else
    words.push_back(shown_value(mark.predicted));
  words.insert(words.end(), {"predicted;", "the", "answer", "is"});
  words.push_back(answer);
  return words;
}

std::string joined(const std::vector<std::string>& items, std::string_view between) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : std::string(between)) + item;
  return text;
}

// The seed a prediction is checked as: the one --seed gives, which its
// own seed line, if it has one, must name too, or else that line's.
std::uint64_t seed_of(const Request& request, std::string_view bytes) {
  const std::string text = lessons::form_text(bytes);
  const auto written = lessons::header_value(lessons::form_lines(text), "seed");
  if (!request.seed_given) {
    if (!written)
      throw kit::UsageError(fmt::format(
          "--check needs the seed it was predicted for: {} has no seed line with a whole "
          "number, so give --seed N",
          kit::escaped(request.file)));
    return *written;
  }
  if (written && *written != request.first_seed)
    throw kit::Error(
        fmt::format("{} is a prediction for seed {}, not for the seed {} that --seed gives",
                    kit::escaped(request.file), *written, request.first_seed));
  return request.first_seed;
}

int check_prediction(const Request& asked) {
  std::optional<fs::path> folder;
  // The path as given, its last part not followed when it is a link.
  lessons::FormFile form = lessons::read_form_at(AT_FDCWD, asked.file);
  if (!form.refusal.empty())
    throw kit::Error(fmt::format("cannot read {}: {}", kit::escaped(asked.file), form.refusal));
  const std::uint64_t seed = seed_of(asked, form.text);
  Request request = asked;
  request.level = level_of(asked, form.text);
  const Graded result =
      graded_prediction(request, seed, prediction_in(request, seed, form.text), folder);
  const std::string heading = fmt::format(
      "{}: the prediction in {}{}", lessons::exercise_heading(*request.lesson, seed, request.level),
      kit::escaped(request.file),
      result.prediction.student.empty()
          ? ""
          : fmt::format(", by {}", kit::escaped(result.prediction.student)));
  if (result.prediction.empty) {
    fmt::print("{}\nNot graded: {}.\n", heading, empty_file);
    return no_answer_status;
  }
  if (!result.prediction.errors.empty()) {
    fmt::print("{}\nNot graded: {} cannot be read.\n", heading,
               result.prediction.errors.size() == 1 ? "a line" : "these lines");
    for (const std::string& error : result.prediction.errors)
      fmt::print(
          "{}",
          kit::lines_joined(kit::filled(
              error, {.width = kit::output_width(STDOUT_FILENO), .first_indent = 2, .indent = 4})));
    return no_answer_status;
  }
  if (!result.key.failure.empty()) {
    fmt::print("{}\nNot graded: {}", heading, result.key.failure);
    return no_answer_status;
  }
  const std::size_t width = kit::output_width(STDOUT_FILENO);
  // The heading names the file by its path, which stays on its line.
  std::string text = heading + "\n";
  for (const lessons::Mark& mark : result.grade.marks) {
    const lessons::Part& part = *mark.part;
    text += kit::lines_joined(kit::filled(verdict_words(part.name, mark, shown_value(part.value)),
                                          {.width = width, .indent = reason_indent}));
    text += kit::lines_joined(
        kit::filled(shown_value(part.reason),
                    {.width = width, .first_indent = reason_indent, .indent = reason_indent}));
  }
  if (!result.grade.extra.empty())
    text += kit::lines_joined(kit::filled(
        fmt::format("Not in the answer, so worth nothing: {}", joined(result.grade.extra, ", ")),
        {.width = width, .indent = 2}));
  if (!result.prediction.unread.empty()) {
    text += "Not read, so these lines earn nothing:\n";
    for (const std::string& unread : result.prediction.unread)
      text +=
          kit::lines_joined(kit::filled(unread, {.width = width, .first_indent = 2, .indent = 4}));
  }
  text += fmt::format("Score: {} of {}\n", result.grade.score, result.grade.maximum);
  (void)std::fputs(text.c_str(), stdout);
  return 0;
}

// A student's own text as a CSV field: escaped as the table shows it, and
// never the start of a formula, which a spreadsheet would run.
std::string student_field(std::string_view student) {
  std::string field = shown_value(student);
  if (!field.empty() && std::string_view("=+-@").find(field.front()) != std::string_view::npos)
    field.insert(0, "'");
  return field;
}

// A field of a CSV record, quoted when it must be.
std::string csv_field(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  for (const char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

struct GradeRow {
  std::string seed;
  std::string score;
  std::string maximum;
  std::string missed;
  std::string student;
};

// One prediction's file: its name, in the class folder or in a student's
// folder of it (whose name then stands for the student).
struct SeedFile {
  int folder = -1;
  std::string name;
  std::string student_folder;
};

// The predictions in the folder, by seed, each seed once with every file
// that names it (5.txt and 05.txt are both seed 5, and so is 5.TXT).
struct SeedFiles {
  std::uint64_t seed;
  std::vector<SeedFile> files;
};

// The folder open, so that each file is listed and opened in it and in no
// other folder a link might lead to, and so are the folders of students'
// own in it; its listing by seed, and why each other entry is not graded.
struct ClassFolder {
  kit::UniqueFd descriptor;
  std::vector<kit::UniqueFd> student_folders;
  std::vector<SeedFiles> seeds;
  std::vector<std::string> not_graded;
};

std::optional<std::uint64_t> seed_of_name(std::string_view name) {
  if (name.size() <= suffix.size() ||
      lessons::lowercase(name.substr(name.size() - suffix.size())) != suffix)
    return std::nullopt;
  return parsed_seed(name.substr(0, name.size() - suffix.size()));
}

// The names in the open folder, sorted, or the errno that stopped the
// listing.
std::vector<std::string> names_in(int folder, int& error) {
  std::vector<std::string> names;
  // fdopendir takes the descriptor it is given, so it lists a copy.
  const int listed = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* const listing = listed < 0 ? nullptr : fdopendir(listed);
  if (listing == nullptr) {
    error = errno;
    if (listed >= 0) close(listed);
    return names;
  }
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  error = errno;
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// A folder of the class folder, not a link to one.
bool is_a_folder(int folder, const std::string& name) {
  struct stat about {};
  return fstatat(folder, name.c_str(), &about, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(about.st_mode);
}

ClassFolder class_folder(const std::string& folder) {
  auto unreadable = [&](int error) {
    return kit::Error(
        fmt::format("cannot read the folder {}: {}", kit::escaped(folder), std::strerror(error)));
  };
  ClassFolder found{
      kit::UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), {}, {}, {}};
  if (!found.descriptor) throw unreadable(errno);
  int error = 0;
  const std::vector<std::string> names = names_in(found.descriptor.get(), error);
  if (error != 0) throw unreadable(error);
  std::vector<std::pair<std::uint64_t, SeedFile>> files;
  for (const std::string& name : names) {
    if (const auto seed = seed_of_name(name)) {
      files.emplace_back(*seed, SeedFile{found.descriptor.get(), name, {}});
      continue;
    }
    if (!is_a_folder(found.descriptor.get(), name)) {
      found.not_graded.push_back(
          fmt::format("{} is not named SEED.txt, so it is not graded", kit::escaped(name)));
      continue;
    }
    kit::UniqueFd inner(openat(found.descriptor.get(), name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> predictions;
    int inner_error = inner ? 0 : errno;
    if (inner) {
      const std::vector<std::string> inside = names_in(inner.get(), inner_error);
      std::copy_if(inside.begin(), inside.end(), std::back_inserter(predictions),
                   [](const std::string& entry) { return seed_of_name(entry).has_value(); });
    }
    if (inner_error != 0) {
      found.not_graded.push_back(
          fmt::format("{}/ cannot be read: {}", kit::escaped(name), std::strerror(inner_error)));
    } else if (predictions.size() == 1) {
      files.emplace_back(*seed_of_name(predictions.front()),
                         SeedFile{inner.get(), predictions.front(), name});
      found.student_folders.push_back(std::move(inner));
    } else {
      std::vector<std::string> shown(predictions.size());
      std::transform(predictions.begin(), predictions.end(), shown.begin(),
                     [](const std::string& inside) { return kit::escaped(inside); });
      found.not_graded.push_back(
          predictions.empty()
              ? fmt::format("{}/ holds no SEED.txt, so nothing in it is graded", kit::escaped(name))
              : fmt::format("{}/ holds {} files named SEED.txt: {}; keep one", kit::escaped(name),
                            predictions.size(), joined(shown, ", ")));
    }
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [seed, file] : files) {
    if (found.seeds.empty() || found.seeds.back().seed != seed)
      found.seeds.push_back({.seed = seed, .files = {}});
    found.seeds.back().files.push_back(std::move(file));
  }
  return found;
}

// A row that says why its prediction was not graded; its maximum is that
// of its exercise's parts.
GradeRow ungraded_row(const Request& request, std::uint64_t seed, std::string why) {
  return {.seed = std::to_string(seed),
          .score = "-",
          .maximum = std::to_string(request.lesson->parts(seed, request.level).size()),
          .missed = std::move(why),
          .student = {}};
}

// The lines a row names as not read, after what it missed.
void add_unread(const lessons::Prediction& prediction, GradeRow& row) {
  if (!prediction.unread.empty())
    row.missed += (row.missed.empty() ? "" : "; ") + std::string("not read: ") +
                  joined(prediction.unread, "; ");
}

// A row says why a prediction was not graded, or its score and what it
// missed.
GradeRow grade_row(const Request& request, std::uint64_t seed, const Graded& result) {
  if (result.prediction.empty) return ungraded_row(request, seed, std::string(empty_file));
  if (!result.prediction.errors.empty())
    return ungraded_row(request, seed, "cannot be read: " + joined(result.prediction.errors, "; "));
  if (!result.key.failure.empty())
    return ungraded_row(request, seed, result.key.failure.substr(0, result.key.failure.find('\n')));
  GradeRow row{.seed = std::to_string(seed),
               .score = std::to_string(result.grade.score),
               .maximum = std::to_string(result.grade.maximum),
               .missed = {},
               .student = result.prediction.student};
  std::vector<std::string> missed;
  for (const lessons::Mark& mark : result.grade.marks)
    if (!mark.right) missed.push_back(mark.part->name);
  row.missed = joined(missed, ", ");
  add_unread(result.prediction, row);
  return row;
}

GradeRow table_heading() {
  return {.seed = "seed",
          .score = "score",
          .maximum = "maximum",
          .missed = "parts missed",
          .student = "student"};
}

std::string csv_text(const std::vector<GradeRow>& rows) {
  const GradeRow heading = table_heading();
  std::string text = fmt::format("{},{},{},{},{}\n", heading.seed, heading.score, heading.maximum,
                                 heading.missed, heading.student);
  for (const GradeRow& row : rows)
    text += fmt::format("{},{},{},{},{}\n", row.seed == "-" ? "" : row.seed,
                        row.score == "-" ? "" : row.score, row.maximum == "-" ? "" : row.maximum,
                        csv_field(row.missed), csv_field(student_field(row.student)));
  return text;
}

std::string table_text(const Request& request, const std::vector<GradeRow>& rows) {
  const GradeRow heading = table_heading();
  std::size_t seed_width = heading.seed.size();
  for (const GradeRow& row : rows) seed_width = std::max(seed_width, row.seed.size());
  // The student column is there when a prediction names its student.
  std::size_t student_width = 0;
  for (const GradeRow& row : rows)
    student_width = std::max(student_width, kit::escaped(row.student).size());
  if (student_width != 0) student_width = std::max(student_width, heading.student.size());
  // The heading ends in the folder's path, which stays on its line.
  std::string text = fmt::format("Grades: {}, level {}, the predictions in {}\n",
                                 request.lesson->name, request.level, kit::escaped(request.file));
  const std::size_t width = kit::output_width(STDOUT_FILENO);
  // What a row missed wraps under itself, past the row's other columns.
  auto add = [&](const GradeRow& row) {
    const std::string student =
        student_width == 0 ? "" : fmt::format("{:<{}}  ", kit::escaped(row.student), student_width);
    const std::string cells = fmt::format("{:>{}}  {:>5}  {:>7}  {}", row.seed, seed_width,
                                          row.score, row.maximum, student);
    std::vector<std::string> words = kit::words_of(shown_value(row.missed));
    words.insert(words.begin(), cells.substr(0, cells.size() - 1));
    std::vector<std::string> lines =
        kit::filled(words, {.width = width, .indent = kit::columns_of(cells)});
    lines.front().erase(lines.front().find_last_not_of(' ') + 1);
    text += kit::lines_joined(lines);
  };
  add(heading);
  for (const GradeRow& row : rows) add(row);
  if (rows.empty()) text += "no SEED.txt in the folder\n";
  return text;
}

// A prediction that predicts no part earns nothing whatever the answer,
// so it is graded without a real run, and adds nothing to the cache.
bool predicts_nothing(const lessons::Prediction& prediction) {
  return std::all_of(prediction.values.begin(), prediction.values.end(),
                     [](const lessons::Prediction::Value& given) { return given.value.empty(); });
}

GradeRow nothing_predicted_row(const Request& request, std::uint64_t seed,
                               const lessons::Prediction& prediction) {
  GradeRow row =
      ungraded_row(request, seed, joined(request.lesson->parts(seed, request.level), ", "));
  row.score = "0";
  row.student = prediction.student;
  add_unread(prediction, row);
  return row;
}

// The file's name as the table shows it: relative to the graded folder.
std::string shown_name(const SeedFile& file) {
  return kit::escaped(file.student_folder.empty() ? file.name
                                                  : file.student_folder + "/" + file.name);
}

// For each idea the parts test, in the order first met: how many of the
// graded predictions missed it, and of how many.
struct IdeaTally {
  std::string idea;
  std::size_t missed = 0;
  std::size_t graded = 0;
};

void tally(const lessons::Grade& grade, std::vector<IdeaTally>& ideas) {
  for (const lessons::Mark& mark : grade.marks) {
    const std::string& idea = mark.part->idea.empty() ? mark.part->name : mark.part->idea;
    auto found = std::find_if(ideas.begin(), ideas.end(),
                              [&](const IdeaTally& known) { return known.idea == idea; });
    if (found == ideas.end()) found = ideas.insert(ideas.end(), {.idea = idea});
    ++found->graded;
    if (!mark.right) ++found->missed;
  }
}

std::string summary_text(const std::vector<IdeaTally>& ideas) {
  if (ideas.empty()) return "\nNo prediction was graded, so there is nothing to sum up.\n";
  std::size_t width = 0;
  for (const IdeaTally& idea : ideas) width = std::max(width, idea.idea.size());
  std::string text = "\nParts missed, by what they test:\n";
  for (const IdeaTally& idea : ideas)
    text += fmt::format("  {:<{}}  {} of {} missed\n", idea.idea, width, idea.missed, idea.graded);
  return text;
}

// One seed's row: its file graded, or why it was not.
GradeRow seed_row(const Request& request, const SeedFiles& given, std::optional<fs::path>& folder,
                  bool& every_one, std::vector<IdeaTally>& ideas, std::size_t& seeds_run) {
  const std::uint64_t seed = given.seed;
  // Two files for one seed: which one the student meant is not the
  // grader's guess, so neither is graded and the row names both.
  if (given.files.size() > 1) {
    std::vector<std::string> names(given.files.size());
    std::transform(given.files.begin(), given.files.end(), names.begin(), shown_name);
    every_one = false;
    return ungraded_row(request, seed,
                        fmt::format("{} files for seed {}: {}; keep one", given.files.size(), seed,
                                    joined(names, ", ")));
  }
  const SeedFile& file = given.files.front();
  // One file that cannot be read (a link, a folder, a FIFO that would
  // never end, one too large or without read access) is its own row, so
  // the class's other predictions are still graded.
  const lessons::FormFile form = lessons::read_form_at(file.folder, file.name);
  if (!form.refusal.empty()) {
    every_one = false;
    const fs::path shown = file.student_folder.empty()
                               ? fs::path(request.file) / file.name
                               : fs::path(request.file) / file.student_folder / file.name;
    return ungraded_row(
        request, seed,
        fmt::format("cannot read {}: {}", kit::escaped(shown.string()), form.refusal));
  }
  lessons::Prediction prediction = prediction_in(request, seed, form.text);
  // A line that could not be read costs its part, and the run's status
  // says that a form needs a look.
  if (!prediction.unread.empty()) every_one = false;
  GradeRow row;
  const bool runs = prediction.errors.empty() && !prediction.empty;
  if (runs && predicts_nothing(prediction)) {
    row = nothing_predicted_row(request, seed, prediction);
  } else if (runs && !request.roster && seeds_run == most_seeds_run_unasked) {
    every_one = false;
    row = ungraded_row(request, seed,
                       fmt::format("the folder holds more than {} seeds, the most graded "
                                   "without --seeds, so it is not graded: give the class's "
                                   "--seeds A-B",
                                   most_seeds_run_unasked));
    row.student = prediction.student;
  } else {
    if (runs) ++seeds_run;
    const Graded result = graded_prediction(request, seed, std::move(prediction), folder);
    every_one = every_one && result.prediction.errors.empty() && !result.prediction.empty &&
                result.key.failure.empty();
    tally(result.grade, ideas);
    row = grade_row(request, seed, result);
  }
  if (row.student.empty()) row.student = file.student_folder;
  return row;
}

int grade_folder(const Request& request) {
  const ClassFolder files = class_folder(request.file);
  // With a roster, every seed of it has a row, a file or not; a seed
  // outside it is named, not graded.
  std::vector<const SeedFiles*> to_grade;
  std::vector<GradeRow> outside;
  for (const SeedFiles& given : files.seeds)
    if (!request.roster || (given.seed >= request.first_seed && given.seed <= request.last_seed))
      to_grade.push_back(&given);
    else
      outside.push_back(
          ungraded_row(request, given.seed,
                       fmt::format("seed {} is not one of --seeds {}-{}, so it is not graded",
                                   given.seed, request.first_seed, request.last_seed)));
  std::vector<GradeRow> rows;
  std::vector<IdeaTally> ideas;
  bool every_one = !files.seeds.empty() && outside.empty() && files.not_graded.empty();
  std::optional<fs::path> folder;
  Request range = request;
  range.first_seed = 0;
  range.last_seed = to_grade.empty() ? 0 : to_grade.size() - 1;
  std::uint64_t next_missing = request.first_seed;
  auto add_missing_before = [&](std::uint64_t seed) {
    if (!request.roster) return;
    for (; next_missing < seed && next_missing <= request.last_seed; ++next_missing) {
      rows.push_back(ungraded_row(request, next_missing, "no file for this seed"));
      every_one = false;
    }
    next_missing = std::max<std::uint64_t>(next_missing, seed + 1);
  };
  if (!to_grade.empty()) {
    std::size_t seeds_run = 0;
    for_each_seed(range, Output::at_the_end, [&](std::uint64_t index) {
      add_missing_before(to_grade[index]->seed);
      rows.push_back(seed_row(request, *to_grade[index], folder, every_one, ideas, seeds_run));
    });
  }
  if (request.roster && request.last_seed < UINT64_MAX) add_missing_before(request.last_seed + 1);
  rows.insert(rows.end(), outside.begin(), outside.end());
  std::transform(files.not_graded.begin(), files.not_graded.end(), std::back_inserter(rows),
                 [](const std::string& why) {
                   return GradeRow{
                       .seed = "-", .score = "-", .maximum = "-", .missed = why, .student = {}};
                 });
  std::string text = request.csv ? csv_text(rows) : table_text(request, rows);
  if (request.summary) text += summary_text(ideas);
  (void)std::fputs(text.c_str(), stdout);
  return every_one ? 0 : no_answer_status;
}

}  // namespace

// Draws every exercise from the word in the instructor's file, its first
// line without the blanks around it.
void use_class_file(const std::string& path) {
  const kit::UniqueFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (!in || fstat(in.get(), &status) != 0)
    throw kit::Error(
        fmt::format("cannot read the class file {}: {}", kit::escaped(path), std::strerror(errno)));
  if (!S_ISREG(status.st_mode))
    throw kit::Error(fmt::format("the class file {} is not a regular file", kit::escaped(path)));
  if ((status.st_mode & read_by_others) != 0)
    throw kit::Error(fmt::format(
        "the class file {} can be read by others, so its word is no secret: chmod 600 it",
        kit::escaped(path)));
  std::string text(longest_class_file + 1, '\0');
  ssize_t got = 0;
  do got = read(in.get(), text.data(), text.size());
  while (got < 0 && errno == EINTR);
  if (got < 0)
    throw kit::Error(
        fmt::format("cannot read the class file {}: {}", kit::escaped(path), std::strerror(errno)));
  if (static_cast<std::size_t>(got) > longest_class_file)
    throw kit::Error(fmt::format("the class file {} is over {} bytes: give a word, on one line",
                                 kit::escaped(path), longest_class_file));
  text.resize(static_cast<std::size_t>(got));
  std::string_view first_line = std::string_view(text).substr(0, text.find('\n'));
  // An editor's byte order mark is no part of the word.
  if (first_line.starts_with("\xEF\xBB\xBF")) first_line.remove_prefix(3);
  const std::string_view word = lessons::trimmed(first_line);
  if (word.empty())
    throw kit::Error(
        fmt::format("the class file {} has no word on its first line", kit::escaped(path)));
  quiz::use_class_word(word, " --class-file " + kit::shell_quoted(path));
}

int quiz_command(std::span<const std::string> args) {
  const kit::CommandLine line = kit::parse_command_line(args, quiz_options);
  if (line.help) {
    // What else is on the line must still make sense: a usage error wins.
    if (!line.options.empty() || !line.operands.empty()) parsed_request(line);
    fmt::print("{}", kit::command_usage());
    return 0;
  }
  const Request request = parsed_request(line);
  if (const auto class_file = value_given_once(line, "class-file")) use_class_file(*class_file);
  // Each seed's file goes where `quiz LESSON --seed N` puts it, so that an
  // answer's command can be run again as typed.
  std::optional<fs::path> folder;
  switch (request.mode) {
    case Mode::exercise:
      return print_exercise(*request.lesson, request.first_seed, request.level, request.answer,
                            folder)
                 ? 0
                 : no_answer_status;
    case Mode::handout:
      return print_handout(request);
    case Mode::key:
    case Mode::full_key:
      return print_key(request);
    case Mode::check:
      return check_prediction(request);
    case Mode::grade:
      return grade_folder(request);
  }
  return 0;
}
