// SPDX-License-Identifier: BSD-2-Clause
// lastwords' answer: the variant built with the machine's C++ compiler,
// once per source and compiler (the program stays beside its source in the
// quiz's folder), and run as the exercise says, through the kit's shim when
// registrations fail and on a terminal of the kit's own when it says so.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "builds/runner.h"
#include "builds/tsv.h"
#include "kit/cache_folder.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/fingerprint.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "kit/tempdir.h"
#include "kit/unique_fd.h"
#include "lessons/lastwords/lastwords.h"
#include "shim/fail.h"

namespace lessons::lastwords {
namespace {

namespace fs = std::filesystem;

// The variant is built as lastwords is: standard C++20, unoptimised.
constexpr std::array<std::string_view, 2> build_flags = {"-std=c++20", "-O0"};
// A variant writes a few lines and ends at once; more is a runaway.
constexpr std::chrono::seconds run_time_limit{10};
constexpr std::size_t run_output_limit = std::size_t{64} << 10;
// More than any variant's source.
constexpr std::size_t most_source_bytes = 1 << 20;
constexpr mode_t fingerprint_mode = 0644;
// How much of a failed build's messages the answer quotes.
constexpr std::size_t most_build_error_bytes = 2000;

// The compiler a student reaches by the plain name g++, else clang++, else
// the first the builder finds, as the snapback lesson picks one.
std::optional<fs::path> compiler() {
  if (auto found = kit::find_on_path("g++")) return found;
  if (auto found = kit::find_on_path("clang++")) return found;
  const kit::RunResult list = kit::run(
      std::vector<std::string>{kit::self_path().string(), "builds", "--list"}, answer_options());
  const auto rows = builds::tsv::read_rows(list.out);
  if (!list.succeeded() || rows.empty() ||
      rows[0].size() < builds::tsv::index(builds::tsv::ListColumn::count))
    return std::nullopt;
  return fs::path(rows[0][builds::tsv::index(builds::tsv::ListColumn::path)]);
}

// The fingerprint names a build, from what makes it, and checks what was
// built.
constexpr std::string_view fingerprint_suffix = ".fnv1a";
using kit::fingerprint;

// The built variant's path beside its source: named by the source, the
// compiler (its file's size and time, which an upgrade changes) and the
// flags, so that a build is reused only for exactly what it was made of.
fs::path program_path(const fs::path& source, const std::string& bytes, const fs::path& cc) {
  std::uint64_t hash = fingerprint(bytes);
  std::error_code error;
  hash = fingerprint(fs::canonical(cc, error).string(), hash);
  struct stat about {};
  if (stat(cc.c_str(), &about) == 0)
    hash = fingerprint(
        fmt::format("{} {} {}", about.st_size, about.st_mtim.tv_sec, about.st_mtim.tv_nsec), hash);
  hash = std::accumulate(
      build_flags.begin(), build_flags.end(), hash,
      [](std::uint64_t sum, std::string_view flag) { return fingerprint(flag, sum); });
  return source.parent_path() / fmt::format("{}-{:016x}", source.stem().string(), hash);
}

// The fingerprint of a file's bytes, read in pieces; nullopt when it
// cannot be read.
std::optional<std::uint64_t> file_fingerprint(const fs::path& path) {
  const kit::UniqueFd in(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat about {};
  if (!in || fstat(in.get(), &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
  std::uint64_t hash = kit::fingerprint_basis;
  std::array<char, BUFSIZ> buffer{};
  for (;;) {
    const ssize_t got = read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return hash;
    hash = fingerprint(std::string_view(buffer.data(), static_cast<std::size_t>(got)), hash);
  }
}

// Beside a build, the fingerprint of its bytes as they were built, so that
// a build copied over or cut short is built again, not run as an answer.
fs::path fingerprint_path(const fs::path& program) {
  return program.parent_path() / (program.filename().string() + std::string(fingerprint_suffix));
}

std::string fingerprint_text(std::uint64_t hash) { return fmt::format("{:016x}\n", hash); }

bool built_as_it_was(const fs::path& program) {
  const auto hash = file_fingerprint(program);
  if (!hash || access(program.c_str(), X_OK) != 0) return false;
  const std::string expected = fingerprint_text(*hash);
  return builds::read_file(fingerprint_path(program), expected.size() + 1) == expected;
}

std::vector<std::string> build_command(const fs::path& cc, const fs::path& output,
                                       const fs::path& source) {
  std::vector<std::string> argv{cc.string()};
  argv.insert(argv.end(), build_flags.begin(), build_flags.end());
  argv.insert(argv.end(), {"-o", output.string(), source.string()});
  return argv;
}

// Builds the variant unless its build is there; why not, or nullopt. The
// build goes to a temporary folder beside it, which an interruption
// removes, and is renamed into place, so that runs at once in one folder
// each find it whole.
std::optional<std::string> build(const fs::path& cc, const fs::path& source,
                                 const fs::path& program) {
  if (built_as_it_was(program)) return std::nullopt;
  std::optional<kit::TempDir> partial;
  try {
    // Its name starts with a dot, so that a listing of the folder passes it by.
    partial.emplace("." + program.filename().string(), program.parent_path());
  } catch (const fs::filesystem_error& error) {
    return fmt::format("cannot make a folder beside {}: {}", kit::escaped(source.string()),
                       error.code().message());
  }
  const fs::path output = partial->path() / program.filename();
  const kit::RunResult built = kit::run(build_command(cc, output, source), answer_options());
  if (!built.succeeded()) {
    std::string_view said = std::string_view(built.err).substr(0, most_build_error_bytes);
    if (said.ends_with('\n')) said.remove_suffix(1);
    return fmt::format("{} {}: {}{}{}", kit::escaped(cc.string()), kit::escaped(source.string()),
                       built.describe(), said.empty() ? "" : ", saying: ", kit::escaped(said));
  }
  const auto hash = file_fingerprint(output);
  if (!hash)
    return fmt::format("cannot read the build {}: {}", kit::escaped(output.string()),
                       std::strerror(errno));
  const fs::path kept_hash = fingerprint_path(program);
  try {
    kit::put_file_whole(kept_hash, fingerprint_text(*hash), fingerprint_mode);
  } catch (const kit::Error& error) {
    return error.what();
  }
  // The program last: a run that finds it finds its fingerprint, or builds
  // again when a run at once put another.
  if (std::rename(output.c_str(), program.c_str()) != 0)
    return fmt::format("cannot keep the build as {}: {}", kit::escaped(program.string()),
                       std::strerror(errno));
  return std::nullopt;
}

// The run the exercise names, bounded: through the shim when registrations
// fail, with a note when the shim did not do what was asked.
kit::RunResult run(const quiz::LastwordsExercise& exercise, const fs::path& program,
                   std::string& problem) {
  kit::RunOptions options;
  options.time_limit = run_time_limit;
  options.output_limit = run_output_limit;
  options.stdout_terminal = exercise.terminal;
  const std::vector<std::string> argv{program.string()};
  const std::string list = quiz::failure_list(exercise);
  if (list.empty()) return kit::run(argv, options);
  const FailingRun failing = run_with_failing_registrations(list, argv, options);
  const auto problems = experiment_problems(list, failing.report, program.filename().string());
  if (!problems.empty())
    problem = problems.front();
  else if (failing.report.failed != exercise.failing)
    problem = fmt::format("the shim failed other registrations than {}", list);
  return failing.run;
}

// Why the output is what it is, for what this variant does.
std::string reasons(const quiz::LastwordsExercise& exercise) {
  std::string text = "\n";
  auto add = [&](std::string_view sentences) { text += quiz::page_paragraph(sentences); };
  if (exercise.ending != quiz::Ending::immediate_exit)
    add(exercise.nested ? "The handlers run at exit, last registered first; one registered inside "
                          "a handler runs next."
                        : "The handlers run at exit, last registered first.");
  if (!exercise.failing.empty())
    add("A failed registration's message has no newline, so it runs on into the next text, and "
        "the handler it was for runs once less at exit.");
  const bool exits_at_once =
      exercise.ending == quiz::Ending::immediate_exit || exercise.handler_ending_process != 0;
  if (exercise.ending == quiz::Ending::return_from_main)
    add("Returning from main calls exit, so the handlers run as after exit(0).");
  if (exits_at_once)
    add(fmt::format(
        "_exit ends the process at once: no handler after it runs, and the C library does not "
        "flush its output. {}",
        exercise.terminal ? "On a terminal each line went out at its newline, so every whole "
                            "line written before it shows."
                          : "Into a pipe the output waits in its buffer until exit flushes it, "
                            "so what was written before it is lost."));
  return text;
}

// The variant's real run as the exercise names it, or why there is none.
struct RealRun {
  std::string failure;  // "No answer: ..." when there is no run to take
  std::string compiler;
  std::string command;
  kit::RunResult result;
};

RealRun no_run(std::string why) {
  RealRun none;
  none.failure = std::move(why);
  return none;
}

RealRun real_run(const quiz::LastwordsExercise& exercise, const fs::path& file) {
  fs::path source = file;
  if (source.empty())
    source = quiz::write_file(
        quiz::exercise_folder(),
        {fmt::format("lastwords-{}.cpp", exercise.seed), quiz::lastwords_source(exercise)});
  const std::optional<fs::path> cc = compiler();
  if (!cc)
    return no_run(
        "No answer: this machine has no C++ compiler (g++ or clang++) on PATH, and the "
        "answer\nneeds a real build. Install one (on Debian: apt install g++) and ask again.\n");
  // Named by the bytes the compiler is to read, whoever wrote them.
  const std::string bytes = builds::read_file(source, most_source_bytes);
  if (bytes.empty())
    return no_run(fmt::format("No answer: cannot read {}\n", kit::escaped(source.string())));
  const fs::path built = program_path(source, bytes, *cc);
  if (const auto failed = build(*cc, source, built))
    return no_run(fmt::format("No answer: the variant could not be built: {}\n", *failed));
  RealRun real;
  real.compiler = cc->string();
  std::string problem;
  real.result = run(exercise, built, problem);
  real.command = quiz::lastwords_run_command(exercise, kit::shell_quoted(built.string()));
  if (!problem.empty())
    real.failure =
        fmt::format("No answer: the real run, {}, did not fail what it was to fail: {}\n",
                    real.command, problem);
  else if (Answer failed = from_run(real.command, real.result); !failed.ran)
    real.failure = std::move(failed.text);
  return real;
}

// Why a line of the output is what it is, or why a slot stays empty.
std::string line_reason(const quiz::LastwordsExercise& exercise, std::size_t line,
                        std::string_view text) {
  const bool exits_at_once =
      exercise.ending == quiz::Ending::immediate_exit || exercise.handler_ending_process != 0;
  if (text == quiz::lastwords_no_line) {
    if (exits_at_once && !exercise.terminal)
      return "_exit ends the process at once, and into a pipe what waited in the buffer is lost";
    if (exits_at_once) return "_exit ends the process at once: no handler after it runs";
    if (!exercise.failing.empty())
      return "a failed registration leaves its handler out, so fewer lines are printed";
    return "this variant prints fewer lines than the form has";
  }
  std::string reason = line == 0 ? "main's registrations and its line come first"
                                 : "the handlers run at exit, last registered first";
  if (line != 0 && exercise.nested) reason += "; one registered inside a handler runs next";
  if (text.find("can't register") != std::string_view::npos)
    reason += "; a failed registration's message has no newline, so it runs on into the next text";
  return reason;
}

// What a line's part tests: the idea that gives that line.
std::string line_idea(const quiz::LastwordsExercise& exercise, std::size_t line,
                      const std::vector<std::string>& lines) {
  if (line >= lines.size()) {
    if (exercise.ending == quiz::Ending::immediate_exit || exercise.handler_ending_process != 0)
      return "_exit, which runs no handler";
    return exercise.failing.empty() ? "how many lines there are" : "a failed registration";
  }
  const std::string& text = lines[line];
  if (text.find("can't register") != std::string::npos) return "a failed registration";
  if (line == 0) return "main's own line, before any handler";
  if (std::find(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(line), text) !=
      lines.begin() + static_cast<std::ptrdiff_t>(line))
    return "a handler registered twice runs twice";
  if (exercise.nested) return "a handler registered inside a handler";
  return "the order, last registered first";
}

}  // namespace

std::string file_note(std::uint64_t seed, int level, const std::filesystem::path& file) {
  const quiz::LastwordsExercise exercise = quiz::lastwords_exercise(seed, level);
  // The compiler the answer builds with, so that the command runs here.
  const auto* cc = !kit::find_on_path("g++") && kit::find_on_path("clang++") ? "clang++" : "g++";
  return fmt::format(
      "The variant is in {0}\nTo build and run it yourself:\n  {1} -std=c++20 -O0 -o lastwords-{2} "
      "{0}\n  {3}\n",
      kit::shell_quoted(file.string()), cc, seed,
      quiz::lastwords_run_command(exercise, "./lastwords-" + std::to_string(seed)));
}

Answer answer(const quiz::LastwordsExercise& exercise, const std::filesystem::path& file) {
  const RealRun real = real_run(exercise, file);
  if (!real.failure.empty()) return {real.failure, false};
  Answer answer = from_run(real.command, real.result);
  answer.text =
      fmt::format("Built with {}{}:\n{}{}", kit::escaped(real.compiler),
                  exercise.terminal ? ", run on a terminal" : "", answer.text, reasons(exercise));
  return answer;
}

Answer answer(std::uint64_t seed, int level, const std::filesystem::path& file) {
  return answer(quiz::lastwords_exercise(seed, level), file);
}

Key key(std::uint64_t seed, int level, const std::filesystem::path& file) {
  const quiz::LastwordsExercise exercise = quiz::lastwords_exercise(seed, level);
  const RealRun real = real_run(exercise, file);
  Key key;
  if (!real.failure.empty()) {
    key.failure = real.failure;
    return key;
  }
  const std::string& out = real.result.out;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    start = end == std::string::npos ? out.size() : end + 1;
  }
  // A run that prints more lines than the form has slots still shows them
  // all, so that the key never hides a line.
  const std::vector<std::string> parts = quiz::lastwords_parts(seed, level);
  for (std::size_t i = 0; i < std::max(parts.size(), lines.size()); ++i) {
    const std::string text = i < lines.size() ? lines[i] : std::string(quiz::lastwords_no_line);
    key.parts.push_back({.name = "line " + std::to_string(i + 1),
                         .value = text,
                         .reason = line_reason(exercise, i, text),
                         .points = 1,
                         .idea = line_idea(exercise, i, lines)});
  }
  return key;
}

}  // namespace lessons::lastwords
