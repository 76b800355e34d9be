// SPDX-License-Identifier: BSD-2-Clause
#include "builds/runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <string_view>

#include "builds/parallel.h"
#include "builds/source_reader.h"
#include "kit/escape.h"
#include "kit/process.h"
#include "kit/progress.h"

namespace builds {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each build and each run is bounded, so that a variant that loops or
// prints forever costs seconds and kilobytes, not the machine.
constexpr auto probe_time_limit = 20s;
constexpr auto compile_time_limit = 60s;
constexpr auto run_time_limit = 5s;
constexpr std::size_t program_output_limit = 64 * kib;
constexpr std::size_t binary_size_limit = 64 * kib * kib;
constexpr std::size_t preprocessed_size_limit = 64 * kib * kib;
// The levels a compiler is trusted to take as they are.
constexpr std::array<std::string_view, 5> usual_levels{"-O0", "-O1", "-O2", "-O3", "-Os"};

// Where a build stopped short of its report, and why.
struct Stop {
  Outcome outcome;
  std::string detail;
};

// One build: what it builds with, at what level, and where.
struct Job {
  const Compiler& compiler;
  const std::string& level;
  const fs::path& source;
  const fs::path& folder;  // its own, for its binary and the compiler's files
};

fs::path binary_of(const Job& job) { return job.folder / "snapback"; }

std::string first_line(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

// An unusual level must be one this compiler takes as it is, without a
// word: clang++ warns about -O9 and builds at -O3 (a driver warning that
// -Werror does not make an error), which would mislabel the row.
std::optional<Stop> level_rejected(const Job& job) {
  if (std::find(usual_levels.begin(), usual_levels.end(), job.level) != usual_levels.end())
    return std::nullopt;
  const std::vector<std::string> probe = {
      job.compiler.path, job.level, "-fsyntax-only", "-x", "c++", "/dev/null"};
  const kit::RunResult result = kit::run(probe, compiler_options(job.folder, probe_time_limit));
  if (result.succeeded() && result.err.empty()) return std::nullopt;
  return Stop{Outcome::level_rejected,
              fmt::format("{} does not take {}: {}", kit::escaped(job.compiler.name), job.level,
                          compiler_error(result.err.empty() ? result.describe() : result.err))};
}

std::string compile_failure(const kit::RunResult& built) {
  if (built.timed_out)
    return fmt::format("compiling ran over {} s, killed", compile_time_limit.count());
  if (built.out_truncated || built.err_truncated)
    return fmt::format("the compiler wrote over {} KiB, killed", compiler_output_limit / kib);
  if (built.start_errno != 0 || built.err.empty()) return built.describe();
  return compiler_error(built.err);
}

std::optional<Stop> compile(const Job& job) {
  const std::vector<std::string> argv = {
      job.compiler.path,      "-std=c++20", job.level, "-x", "c++", job.source.string(), "-o",
      binary_of(job).string()};
  const kit::RunResult built = kit::run(argv, compiler_options(job.folder, compile_time_limit));
  if (!built.succeeded()) return Stop{Outcome::build_failed, compile_failure(built)};
  std::error_code error;
  if (fs::file_size(binary_of(job), error) > binary_size_limit)
    return Stop{Outcome::build_failed,
                fmt::format("the binary is over {} MiB, not run", binary_size_limit / kib / kib)};
  return std::nullopt;
}

std::optional<Stop> run_failure(const kit::RunResult& ran) {
  if (ran.timed_out)
    return Stop{Outcome::run_failed, fmt::format("ran over {} s, killed", run_time_limit.count())};
  if (ran.out_truncated || ran.err_truncated)
    return Stop{Outcome::run_failed,
                fmt::format("wrote over {} KiB, killed", program_output_limit / kib)};
  if (ran.succeeded()) return std::nullopt;
  if (!ran.exited) return Stop{Outcome::run_failed, ran.describe()};
  std::string detail = fmt::format("exited with status {}", ran.status);
  if (!ran.err.empty()) detail += ": " + excerpt(first_line(ran.err));
  return Stop{Outcome::run_failed, detail};
}

kit::RunResult run_binary(const Job& job) {
  kit::RunOptions options;
  options.time_limit = run_time_limit;
  options.output_limit = program_output_limit;
  options.environment_additions = {"LC_ALL=C"};
  options.working_dir = job.folder;
  return kit::run(std::vector<std::string>{binary_of(job).string()}, options);
}

// The guarantees come from the source as this compiler read it, at this
// level, macros and all.
SourceFacts facts_of(const Job& job) {
  const fs::path preprocessed = job.folder / "snapback.ii";
  const std::vector<std::string> preprocess = {
      job.compiler.path,    "-std=c++20", job.level, "-x", "c++", "-E", job.source.string(), "-o",
      preprocessed.string()};
  SourceFacts facts;
  if (kit::run(preprocess, compiler_options(job.folder, compile_time_limit)).succeeded()) {
    facts = read_snapback_source(read_file(preprocessed, preprocessed_size_limit));
  } else {
    for (Variable& variable : facts) variable.unknown = "the compiler could not preprocess it";
  }
  return facts;
}

Build stopped(Stop stop) {
  Build build;
  build.outcome = stop.outcome;
  build.detail = std::move(stop.detail);
  return build;
}

// Builds the source with one compiler at one level, runs it and judges it.
Build build_and_run(const Job& job, const std::vector<KnownFault>& faults) {
  std::error_code error;
  fs::create_directory(job.folder, error);
  if (error)
    return stopped(
        {Outcome::build_failed, fmt::format("cannot make a build folder: {}", error.message())});
  if (std::optional<Stop> stop = level_rejected(job)) return stopped(*stop);
  if (std::optional<Stop> stop = compile(job)) return stopped(*stop);
  const kit::RunResult ran = run_binary(job);
  if (std::optional<Stop> stop = run_failure(ran)) return stopped(*stop);
  Build build;
  std::string why;
  build.report = find_report(ran.out, why);
  if (!build.report) {
    if (!ran.out.empty()) why += ", which begins: " + excerpt(first_line(ran.out));
    return stopped({Outcome::unexpected_output, why});
  }
  build.outcome = Outcome::ran;
  build.judgement = judge(facts_of(job), *build.report,
                          {job.compiler.family, job.compiler.version, job.level}, faults);
  build.detail = build.judgement.note;
  return build;
}

}  // namespace

std::vector<Build> build_all(const fs::path& source, const std::vector<Compiler>& compilers,
                             const std::vector<std::string>& levels,
                             const std::vector<KnownFault>& faults, const fs::path& scratch) {
  std::vector<Build> builds(compilers.size() * levels.size());
  // On a terminal, how many are done until the table is ready.
  kit::Progress progress;
  std::atomic<std::size_t> done{0};
  progress.show(fmt::format("0 of {} builds done", builds.size()));
  in_parallel(builds.size(), [&](std::size_t i) {
    const std::size_t compiler = i / levels.size();
    const std::size_t level = i % levels.size();
    const Compiler& by = compilers[compiler];
    Build& build = builds[i];
    if (by.unusable) {
      build = stopped({*by.unusable, by.problem});
    } else {
      const fs::path folder = scratch / fmt::format("{}-{}", compiler, level);
      build = build_and_run({by, levels[level], source, folder}, faults);
    }
    build.compiler = compiler;
    build.level = level;
    progress.show(fmt::format("{} of {} builds done", ++done, builds.size()));
  });
  return builds;
}

std::string read_file(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  text.resize(limit);
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace builds
