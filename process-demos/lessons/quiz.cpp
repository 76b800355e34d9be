// SPDX-License-Identifier: BSD-2-Clause
// process-demos quiz: prints an exercise made from a seed and, on request,
// its answer, which always comes from a real run of the real program here:
// the kit's own subcommands run it, so the quiz, the demo and the tests
// share one implementation of each experiment.
#include "lessons/quiz.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/options.h"
#include "kit/terminal.h"
#include "lessons/exercises.h"
#include "lessons/registry.h"

namespace {

namespace fs = std::filesystem;
using lessons::Lesson;

// A key longer than this is a mistake, not a lab.
constexpr std::uint64_t most_seeds_in_a_key = 1000;
// Without --seed the quiz draws one this small, so that it is easy to type.
constexpr std::uint64_t drawn_seeds = 1'000'000;
// The status when an answer could not be had from a real run.
constexpr int no_answer_status = 1;

constexpr std::array<kit::KnownOption, 4> quiz_options{{{.name = "seed", .takes_value = true},
                                                        {.name = "seeds", .takes_value = true},
                                                        {.name = "key", .value_only_joined = true},
                                                        {.name = "answer", .takes_value = false}}};

struct Request {
  const Lesson* lesson = nullptr;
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

Request parsed_request(const kit::CommandLine& line) {
  Request request;
  const auto seed = value_given_once(line, "seed");
  const auto seeds = value_given_once(line, "seeds");
  if (line.values("key").size() > 1) throw kit::UsageError("--key is given twice");
  request.key = line.has("key");
  request.answer = line.has("answer");
  request.lesson = &named_lesson(lesson_words(line));
  if (request.key) {
    if (seed || request.answer)
      throw kit::UsageError(
          "--key gives every answer of its --seeds; it takes no --seed or --answer");
    if (!seeds) throw kit::UsageError("--key needs --seeds A-B");
    parse_range(*seeds, request);
    return request;
  }
  if (seeds) throw kit::UsageError("--seeds is for an answer key: --key LESSON --seeds A-B");
  request.first_seed = request.last_seed = seed ? seed_argument(*seed) : drawn_seed();
  return request;
}

// Prints one exercise and, when asked, its answer; false when the answer
// could not be had from a real run. The exercise's file goes in the
// exercise folder, found the first time a file needs it, and stays there,
// so that every command shown runs as typed.
bool print_exercise(const Lesson& lesson, std::uint64_t seed, bool with_answer,
                    std::optional<fs::path>& folder) {
  std::string text = lessons::exercise_text(lesson, seed);
  fs::path file;
  if (const auto exercise_file = lessons::exercise_file(lesson, seed)) {
    if (!folder) folder = quiz::exercise_folder();
    file = quiz::write_file(*folder, *exercise_file);
    text += "\n" + lesson.file_note(seed, file);
  }
  // Unlike fmt::print, a failed write does not throw: it stays on stdout's
  // error flag, which main reports once, or ends the key when its reader left.
  (void)std::fputs(text.c_str(), stdout);
  if (!with_answer) return true;
  kit::flush_standard_output();
  const lessons::Answer answer = lesson.answer(seed, file);
  fmt::print("\nAnswer, from a real run on this machine:\n{}", answer.text);
  return answer.ran;
}

}  // namespace

int quiz_command(std::span<const std::string> args) {
  const kit::CommandLine line = kit::parse_command_line(args, quiz_options);
  if (line.help) {
    // What else is on the line must still make sense: a usage error wins.
    if (!line.options.empty() || !line.operands.empty()) parsed_request(line);
    fmt::print("{}", kit::command_usage());
    return 0;
  }
  const Request request = parsed_request(line);
  // Each seed's file goes where `quiz LESSON --seed N` puts it, so that an
  // answer's command can be run again as typed.
  std::optional<fs::path> folder;
  if (!request.key)
    return print_exercise(*request.lesson, request.first_seed, request.answer, folder)
               ? 0
               : no_answer_status;

  fmt::print("Answer key: {}, seeds {} to {}\n", request.lesson->name, request.first_seed,
             request.last_seed);
  if (request.lesson->exercise_count != nullptr) {
    const std::uint64_t count = request.lesson->exercise_count();
    if (request.last_seed - request.first_seed >= count)
      fmt::print(
          "{} has {} exercises with different answers, fewer than this key's seeds: seeds {} "
          "apart share one.\n",
          request.lesson->name, count, count);
  }
  bool every_answer = true;
  for (std::uint64_t seed = request.first_seed;; ++seed) {
    fmt::print("\n==== {} seed {} ====\n\n", request.lesson->name, seed);
    every_answer = print_exercise(*request.lesson, seed, true, folder) && every_answer;
    // No one reads the rest of the key.
    if (std::fflush(stdout) != 0 && kit::output_closed()) break;
    if (seed == request.last_seed) break;
  }
  return every_answer ? 0 : no_answer_status;
}
