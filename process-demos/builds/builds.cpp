// SPDX-License-Identifier: BSD-2-Clause
#include "builds/builds.h"

#include <fmt/format.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "builds/source_reader.h"
#include "builds/verdict.h"
#include "kit/kit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using builds::Judgement;
using builds::Mark;
using builds::Report;
using builds::Verdict;

constexpr std::string_view default_levels[] = {"-O0", "-O1", "-O2", "-O3", "-Os"};
constexpr std::string_view shipped_source = "snapback.cpp";
constexpr std::string_view known_faults_file = "known-faults.tsv";
constexpr std::string_view copy_folder_prefix = "snapback-variant";

// Each build and each run is bounded, so that a variant that loops or
// prints forever costs seconds and kilobytes, not the machine.
constexpr auto probe_time_limit = 20s;
constexpr auto compile_time_limit = 60s;
constexpr auto run_time_limit = 5s;
constexpr std::size_t kib = 1024;
constexpr std::size_t compiler_output_limit = 64 * kib;
constexpr std::size_t program_output_limit = 64 * kib;
constexpr std::size_t binary_size_limit = 64 * kib * kib;
constexpr std::size_t preprocessed_size_limit = 64 * kib * kib;
// A compiler's error as the row shows it, cut to this many bytes.
constexpr std::size_t error_excerpt_length = 200;
constexpr int failure_status = 1;
constexpr int cell_width = 7;  // a value's column, its mark after it

constexpr std::string_view usage_text =
    "usage: process-demos builds [--all | --tsv] [--compiler CXX]... [--level LEVEL]... [SOURCE]\n"
    "       process-demos builds --list [--compiler CXX]...\n"
    "       process-demos builds --copy\n";

struct Options {
  bool all = false;
  bool tsv = false;
  bool list = false;
  bool copy = false;
  std::vector<std::string> compilers;
  std::vector<std::string> levels;
  std::optional<std::string> source;
};

struct Compiler {
  std::string name;  // as shown; unique among the compilers of a run
  std::string path;  // as found or given
  std::string family;
  std::string version;
  std::string identity;  // resolved path and version: two names of one program share it
  // Why it cannot build (not found, not a compiler); empty when it can.
  std::string outcome;
  std::string problem;
};

struct Row {
  std::size_t compiler = 0;
  std::size_t level = 0;
  std::string outcome;
  std::string detail;
  std::optional<Report> report;
  Judgement judgement;
};

void usage_error(std::string_view message) {
  fmt::print(stderr, "process-demos builds: {}\n{}", message, usage_text);
}

// Parses the arguments; nullopt after a usage error has been reported.
std::optional<Options> parse(std::span<const std::string> args) {
  static const std::regex level_syntax("-O([0-9]+|s|z|g|fast)?");
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string_view option) -> std::optional<std::string> {
      if (arg.starts_with(std::string(option) + "=")) return arg.substr(option.size() + 1);
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    auto option_named = [&](std::string_view option) {
      return arg == option || arg.starts_with(std::string(option) + "=");
    };
    if (arg == "--all") {
      options.all = true;
    } else if (arg == "--tsv") {
      options.tsv = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--copy") {
      options.copy = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(usage_text.data(), stdout);
      return std::nullopt;
    } else if (option_named("--compiler")) {
      const std::optional<std::string> compiler = value("--compiler");
      if (!compiler || compiler->empty())
        return usage_error("--compiler needs a compiler"), std::nullopt;
      options.compilers.push_back(*compiler);
    } else if (option_named("--level")) {
      const std::optional<std::string> level = value("--level");
      if (!level) return usage_error("--level needs a level"), std::nullopt;
      if (!std::regex_match(*level, level_syntax)) {
        usage_error(
            fmt::format("--level '{}' is not an optimisation option such as -O0, -O2 or -Os",
                        kit::escaped(*level)));
        return std::nullopt;
      }
      if (std::find(options.levels.begin(), options.levels.end(), *level) == options.levels.end())
        options.levels.push_back(*level);
    } else if (arg == "--") {
      if (i + 2 < args.size()) return usage_error("one SOURCE at most"), std::nullopt;
      if (i + 1 < args.size()) options.source = args[i + 1];
      break;
    } else if (arg.starts_with("-") && arg != "-") {
      usage_error(fmt::format("unknown option {}", kit::escaped(arg)));
      return std::nullopt;
    } else {
      if (options.source) return usage_error("one SOURCE at most"), std::nullopt;
      options.source = arg;
    }
  }
  if (options.all && options.tsv)
    return usage_error("--all and --tsv exclude each other"), std::nullopt;
  if ((options.list || options.copy) && (options.source || options.all || options.tsv)) {
    usage_error("--list and --copy take no SOURCE, --all or --tsv");
    return std::nullopt;
  }
  if (options.levels.empty())
    for (std::string_view level : default_levels) options.levels.emplace_back(level);
  return options;
}

// Runs work(i) for every i below count, on as many threads as this process
// may use cores, so that no more builds run at once than there are cores.
void in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  // Under qemu-user a fork from one thread while another runs can leave the
  // child hung inside the emulator before it execs: one at a time there.
  if (kit::runs_through_emulator(kit::self_path())) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  std::size_t cores = 1;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    cores = static_cast<std::size_t>(std::max(1, CPU_COUNT(&cpus)));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < std::min(cores, count); ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) work(i);
    });
  for (std::thread& worker : workers) worker.join();
}

// Compilers run in the C locale, so their messages read the same on every
// machine, and keep their temporary files in the build's own folder (when
// there is one: a compiler asked what it is writes none).
kit::RunOptions compiler_options(const fs::path& folder, std::chrono::milliseconds limit) {
  kit::RunOptions options;
  options.time_limit = limit;
  options.output_limit = compiler_output_limit;
  options.environment_additions = {"LC_ALL=C"};
  if (!folder.empty()) options.environment_additions.push_back("TMPDIR=" + folder.string());
  options.environment_removals = {"LANGUAGE", "GCC_COLORS"};
  return options;
}

std::string first_line(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

std::string excerpt(std::string_view text) {
  return kit::escaped(text.substr(0, error_excerpt_length)) +
         (text.size() > error_excerpt_length ? "..." : "");
}

// The compiler's own error: its first line that says error (with the file,
// line and column), else the linker's own message, else its first warning,
// else its last line. The driver's summary of a failed link ("ld returned 1
// exit status") says only that the linker failed, so the linker's line
// above it comes first.
std::string compiler_error(std::string_view messages) {
  std::string linker_message;
  std::string driver_summary;
  std::string first_warning;
  std::string last;
  std::istringstream lines{std::string(messages)};
  for (std::string line; std::getline(lines, line);) {
    const bool summary = line.find("ld returned") != std::string::npos ||
                         line.find("linker command failed") != std::string::npos;
    if (summary) {
      if (driver_summary.empty()) driver_summary = line;
    } else if (line.find("error:") != std::string::npos ||
               line.find("undefined reference") != std::string::npos) {
      return excerpt(line);
    } else if (linker_message.empty() && line.find("ld: ") != std::string::npos) {
      linker_message = line;
    }
    if (first_warning.empty() && line.find("warning:") != std::string::npos) first_warning = line;
    if (!line.empty()) last = line;
  }
  for (const std::string* choice : {&linker_message, &driver_summary, &first_warning})
    if (!choice->empty()) return excerpt(*choice);
  return excerpt(last);
}

// Asks the compiler what it is: its predefined macros name its family and
// version, whatever its file is called.
void identify(Compiler& compiler, const fs::path& scratch) {
  const std::vector<std::string> argv = {compiler.path, "-dM", "-E", "-x", "c++", "/dev/null"};
  kit::RunOptions options = compiler_options(scratch, probe_time_limit);
  options.output_limit = 1 << 20;
  const kit::RunResult result = kit::run(argv, options);
  if (!result.succeeded()) {
    compiler.outcome = "not-a-compiler";
    compiler.problem =
        fmt::format("{}: not a working C++ compiler ({}{}{})", kit::escaped(compiler.path),
                    result.describe(), result.err.empty() ? "" : ": ", compiler_error(result.err));
    return;
  }
  std::map<std::string, std::string> macros;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string define, name, value;
    if (words >> define >> name && define == "#define") {
      std::getline(words >> std::ws, value);
      macros[name] = value;
    }
  }
  auto version_from = [&](const char* major, const char* minor, const char* patch) {
    return fmt::format("{}.{}.{}", macros[major], macros[minor], macros[patch]);
  };
  if (macros.contains("__clang__")) {
    compiler.family = "clang++";
    compiler.version = version_from("__clang_major__", "__clang_minor__", "__clang_patchlevel__");
  } else if (macros.contains("__GNUC__")) {
    compiler.family = "g++";
    compiler.version = version_from("__GNUC__", "__GNUC_MINOR__", "__GNUC_PATCHLEVEL__");
  } else {
    compiler.outcome = "not-a-compiler";
    compiler.problem =
        fmt::format("{}: says it is neither g++ nor clang++", kit::escaped(compiler.path));
    return;
  }
  std::error_code error;
  const fs::path resolved = fs::canonical(compiler.path, error);
  compiler.identity =
      (error ? compiler.path : resolved.string()) + "\n" + compiler.family + " " + compiler.version;
}

bool is_executable_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// Every file on PATH named g++, clang++, g++-N or clang++-N, in PATH order.
std::vector<std::string> compilers_on_path() {
  static const std::regex compiler_name("(g\\+\\+|clang\\+\\+)(-[0-9]+(\\.[0-9]+)*)?");
  std::vector<std::string> found;
  for (const fs::path& folder : kit::path_folders()) {
    std::error_code error;
    std::vector<std::string> here;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (std::regex_match(name, compiler_name) && is_executable_file(entry.path()))
        here.push_back((folder / name).string());
    }
    // Plain names before versioned ones, as a reader expects.
    std::sort(here.begin(), here.end(), [](const std::string& a, const std::string& b) {
      return std::make_pair(a.size(), a) < std::make_pair(b.size(), b);
    });
    found.insert(found.end(), here.begin(), here.end());
  }
  return found;
}

std::vector<int> version_numbers(std::string_view version) {
  std::vector<int> numbers;
  for (std::size_t start = 0; start <= version.size();) {
    std::size_t end = version.find('.', start);
    if (end == std::string_view::npos) end = version.size();
    numbers.push_back(std::atoi(std::string(version.substr(start, end - start)).c_str()));
    start = end + 1;
  }
  return numbers;
}

// The compilers of this run: those asked for, or those on PATH, each
// distinct program once, g++ first, then by version.
std::vector<Compiler> find_compilers(const Options& options, const fs::path& scratch) {
  const bool given = !options.compilers.empty();
  std::vector<Compiler> candidates;
  for (const std::string& name : given ? options.compilers : compilers_on_path()) {
    Compiler compiler;
    compiler.path = name;
    compiler.name = given ? name : fs::path(name).filename().string();
    const std::optional<fs::path> found = kit::find_on_path(name);
    std::error_code error;
    if (found && fs::exists(*found, error) && !is_executable_file(*found)) {
      compiler.outcome = "not-found";
      compiler.problem = kit::escaped(name) + ": not an executable file";
    } else if (!found || !is_executable_file(*found)) {
      compiler.outcome = "not-found";
      compiler.problem = kit::escaped(name) + ": not found";
    } else if (name.find('/') == std::string::npos && given) {
      compiler.path = found->string();
    }
    candidates.push_back(compiler);
  }
  in_parallel(candidates.size(), [&](std::size_t i) {
    if (candidates[i].outcome.empty()) identify(candidates[i], scratch);
  });
  std::vector<Compiler> kept;
  std::set<std::string> identities;
  for (Compiler& compiler : candidates) {
    // A found program that is no compiler is left out of a search, but
    // shown when it was asked for.
    if (!compiler.outcome.empty() && !given) continue;
    if (compiler.outcome.empty() && !identities.insert(compiler.identity).second) continue;
    kept.push_back(compiler);
  }
  auto family_rank = [](const Compiler& c) {
    return c.family == "g++" ? 0 : c.family == "clang++" ? 1 : 2;
  };
  if (!given)
    std::stable_sort(kept.begin(), kept.end(), [&](const Compiler& a, const Compiler& b) {
      return std::make_pair(family_rank(a), version_numbers(a.version)) <
             std::make_pair(family_rank(b), version_numbers(b.version));
    });
  // Names stay distinct: two programs of one name show their paths.
  std::map<std::string, int> per_name;
  for (const Compiler& compiler : kept) ++per_name[compiler.name];
  for (Compiler& compiler : kept)
    if (per_name[compiler.name] > 1) compiler.name = compiler.path;
  return kept;
}

std::string read_file(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  text.resize(limit);
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Builds the source with one compiler at one level, runs it and judges it.
Row build_and_run(const Compiler& compiler, std::string_view level, const fs::path& source,
                  const fs::path& folder, const std::vector<builds::KnownFault>& faults) {
  Row row;
  std::error_code error;
  fs::create_directory(folder, error);
  if (error) {
    row.outcome = "build-failed";
    row.detail = fmt::format("cannot make a build folder: {}", error.message());
    return row;
  }
  const bool usual_level = std::find(std::begin(default_levels), std::end(default_levels), level) !=
                           std::end(default_levels);
  const std::string level_text(level);
  if (!usual_level) {
    // An unusual level must be one this compiler takes as it is, without a
    // word: clang++ warns about -O9 and builds at -O3 (a driver warning that
    // -Werror does not make an error), which would mislabel the row.
    const std::vector<std::string> probe = {compiler.path, level_text, "-fsyntax-only",
                                            "-x",          "c++",      "/dev/null"};
    const kit::RunResult result = kit::run(probe, compiler_options(folder, probe_time_limit));
    if (!result.succeeded() || !result.err.empty()) {
      row.outcome = "level-rejected";
      row.detail = fmt::format("{} does not take {}: {}", kit::escaped(compiler.name), level_text,
                               compiler_error(result.err.empty() ? result.describe() : result.err));
      return row;
    }
  }
  const fs::path binary = folder / "snapback";
  const std::vector<std::string> compile = {
      compiler.path, "-std=c++20", level_text, "-x", "c++", source.string(), "-o", binary.string()};
  const kit::RunResult built = kit::run(compile, compiler_options(folder, compile_time_limit));
  if (!built.succeeded()) {
    row.outcome = "build-failed";
    if (built.timed_out) {
      row.detail = fmt::format("compiling ran over {} s, killed", compile_time_limit.count());
    } else if (built.out_truncated || built.err_truncated) {
      row.detail =
          fmt::format("the compiler wrote over {} KiB, killed", compiler_output_limit / kib);
    } else if (built.start_errno != 0 || built.err.empty()) {
      row.detail = built.describe();
    } else {
      row.detail = compiler_error(built.err);
    }
    return row;
  }
  if (fs::file_size(binary, error) > binary_size_limit) {
    row.outcome = "build-failed";
    row.detail = fmt::format("the binary is over {} MiB, not run", binary_size_limit / kib / kib);
    return row;
  }
  kit::RunOptions run_options;
  run_options.time_limit = run_time_limit;
  run_options.output_limit = program_output_limit;
  run_options.environment_additions = {"LC_ALL=C"};
  run_options.working_dir = folder;
  const kit::RunResult ran = kit::run(std::vector<std::string>{binary.string()}, run_options);
  if (ran.timed_out || ran.out_truncated || ran.err_truncated || !ran.succeeded()) {
    row.outcome = "run-failed";
    if (ran.timed_out) {
      row.detail = fmt::format("ran over {} s, killed", run_time_limit.count());
    } else if (ran.out_truncated || ran.err_truncated) {
      row.detail = fmt::format("wrote over {} KiB, killed", program_output_limit / kib);
    } else if (ran.exited) {
      row.detail = fmt::format("exited with status {}", ran.status);
      if (!ran.err.empty()) row.detail += ": " + excerpt(first_line(ran.err));
    } else {
      row.detail = ran.describe();
    }
    return row;
  }
  std::string why;
  row.report = builds::find_report(ran.out, why);
  if (!row.report) {
    row.outcome = "unexpected-output";
    row.detail = why;
    if (!ran.out.empty()) row.detail += ", which begins: " + excerpt(first_line(ran.out));
    return row;
  }
  // The guarantees come from the source as this compiler read it, at this
  // level, macros and all.
  const fs::path preprocessed = folder / "snapback.ii";
  const std::vector<std::string> preprocess = {
      compiler.path,   "-std=c++20", level_text,           "-x", "c++", "-E",
      source.string(), "-o",         preprocessed.string()};
  builds::SourceFacts facts;
  if (kit::run(preprocess, compiler_options(folder, compile_time_limit)).succeeded()) {
    facts = builds::read_snapback_source(read_file(preprocessed, preprocessed_size_limit));
  } else {
    for (builds::Variable& variable : facts)
      variable.unknown = "the compiler could not preprocess it";
  }
  row.outcome = "ran";
  row.judgement =
      builds::judge(facts, *row.report, {compiler.family, compiler.version, level_text}, faults);
  row.detail = row.judgement.note;
  return row;
}

std::string_view mark_text(Mark mark) {
  switch (mark) {
    case Mark::none:
      return "";
    case Mark::indeterminate:
      return "*";
    case Mark::broken:
      return "!";
    case Mark::unknown:
      return "?";
  }
  return "";
}

std::string tsv_field(std::string_view text) {
  return kit::escaped(text, kit::EscapeStyle{.keep_utf8 = true, .quote = false});
}

void print_tsv(const std::vector<Compiler>& compilers, const std::vector<std::string>& levels,
               const std::vector<Row>& rows, const std::vector<builds::KnownFault>& faults) {
  for (const Row& row : rows) {
    const Compiler& compiler = compilers[row.compiler];
    std::vector<std::string> fields = {compiler.name,    compiler.path,     compiler.family,
                                       compiler.version, levels[row.level], row.outcome};
    for (std::size_t i = 0; i < builds::variable_names.size(); ++i)
      fields.push_back(row.report ? row.report->before[i] : "");
    for (std::size_t i = 0; i < builds::variable_names.size(); ++i)
      fields.push_back(row.report ? row.report->after[i] : "");
    for (std::size_t i = 0; i < builds::variable_names.size(); ++i)
      fields.emplace_back(row.outcome == "ran" ? mark_text(row.judgement.marks[i]) : "");
    fields.emplace_back(row.outcome == "ran" ? builds::verdict_name(row.judgement.verdict) : "-");
    fields.push_back(row.detail);
    std::string causes;
    for (int number : row.judgement.cited)
      causes += fmt::format("{}[{}] {}", causes.empty() ? "" : "; ", number,
                            faults[static_cast<std::size_t>(number - 1)].cause);
    fields.push_back(causes);
    std::string line;
    for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + tsv_field(field);
    fmt::print("{}\n", line);
  }
}

// How a group of builds reads: "g++ 11.3.0, 12.2.0 at -O1 -O2", or "every
// compiler at -O0" when the group holds them all.
std::string builds_label(const std::vector<const Row*>& group,
                         const std::vector<Compiler>& compilers,
                         const std::vector<std::string>& levels, std::size_t working_compilers) {
  std::map<std::size_t, std::vector<std::size_t>> levels_of;  // compiler -> its levels
  for (const Row* row : group) levels_of[row->compiler].push_back(row->level);
  std::map<std::vector<std::size_t>, std::vector<std::size_t>> compilers_at;  // levels -> compilers
  for (auto& [compiler, its_levels] : levels_of) {
    std::sort(its_levels.begin(), its_levels.end());
    compilers_at[its_levels].push_back(compiler);
  }
  std::vector<std::string> parts;
  for (const auto& [its_levels, its_compilers] : compilers_at) {
    std::string level_list;
    for (std::size_t level : its_levels)
      level_list += (level_list.empty() ? "" : " ") + levels[level];
    std::string who;
    if (compilers_at.size() == 1 && its_compilers.size() == working_compilers &&
        working_compilers > 1) {
      who = "every compiler";
    } else {
      for (std::string_view family : {"g++", "clang++", ""}) {
        std::vector<std::string> versions;
        std::map<std::string, int> per_version;
        for (std::size_t c : its_compilers)
          if (compilers[c].family == family) ++per_version[compilers[c].version];
        for (std::size_t c : its_compilers) {
          if (compilers[c].family != family) continue;
          if (family.empty()) {
            versions.push_back(kit::escaped(compilers[c].name));
          } else if (per_version[compilers[c].version] > 1) {
            versions.push_back(
                fmt::format("{} ({})", compilers[c].version, kit::escaped(compilers[c].name)));
          } else {
            versions.push_back(compilers[c].version);
          }
        }
        if (versions.empty()) continue;
        std::string list;
        for (const std::string& version : versions) list += (list.empty() ? "" : ", ") + version;
        who += (who.empty() ? "" : " and ") +
               (family.empty() ? list : std::string(family) + " " + list);
      }
    }
    parts.push_back(who + " at " + level_list);
  }
  std::string label;
  for (const std::string& part : parts) label += (label.empty() ? "" : "; ") + part;
  return label;
}

std::string outcome_text(const Row& row) {
  if (row.outcome == "build-failed") return "build failed";
  if (row.outcome == "run-failed") return "run failed";
  if (row.outcome == "unexpected-output") return "unexpected output";
  if (row.outcome == "level-rejected") return "level rejected";
  if (row.outcome == "not-found") return "not found";
  if (row.outcome == "not-a-compiler") return "not a compiler";
  return row.outcome;
}

void print_table(const std::string& source_shown, const std::vector<Compiler>& compilers,
                 const std::vector<std::string>& levels, const std::vector<Row>& rows,
                 const std::vector<builds::KnownFault>& faults, bool all) {
  const bool colour = kit::colour_on(STDOUT_FILENO);
  auto coloured = [&](Mark mark) -> std::string {
    const std::string_view text = mark_text(mark);
    if (!colour || text.empty()) return std::string(text);
    const char* code = mark == Mark::broken ? "1;31" : mark == Mark::indeterminate ? "33" : "36";
    return fmt::format("\033[{}m{}\033[0m", code, text);
  };
  std::set<std::string> before_lines;
  for (const Row& row : rows)
    if (row.report) {
      std::string line;
      for (const std::string& value : row.report->before) line += (line.empty() ? "" : " ") + value;
      before_lines.insert(line);
    }
  fmt::print("Line 4 of {}, the report after the jump, from each {}{}:\n", source_shown,
             all ? "build" : "kind of build",
             before_lines.size() == 1
                 ? " (line 2, before the jump, reads " + *before_lines.begin() + ")"
                 : "");
  std::string header;
  for (std::string_view name : builds::variable_names)
    header += fmt::format("{:>{}} ", name, cell_width);
  fmt::print("{} builds\n", header);

  // One line per row (--all) or per distinct outcome, in the order of the
  // levels, then of the compilers.
  std::vector<const Row*> ordered;
  for (const Row& row : rows) ordered.push_back(&row);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Row* a, const Row* b) {
    return std::make_pair(a->level, a->compiler) < std::make_pair(b->level, b->compiler);
  });
  auto cells_of = [&](const Row& row, bool with_colour) {
    if (row.outcome != "ran") return fmt::format("{:<{}}", outcome_text(row), header.size());
    std::string cells;
    for (std::size_t i = 0; i < builds::variable_names.size(); ++i) {
      const Mark mark = row.judgement.marks[i];
      cells += fmt::format("{:>{}}", kit::escaped(row.report->after[i]), cell_width);
      cells += mark == Mark::none ? std::string(" ")
               : with_colour      ? coloured(mark)
                                  : std::string(mark_text(mark));
    }
    return cells;
  };
  std::vector<std::vector<const Row*>> groups;
  std::map<std::string, std::size_t> group_of;
  for (const Row* row : ordered) {
    std::string key = all ? std::to_string(groups.size())
                          : row->outcome + "\n" + cells_of(*row, false) + "\n" + row->detail;
    if (row->report)
      for (const std::string& value : row->report->before) key += "\n" + value;
    auto [at, fresh] = group_of.try_emplace(key, groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(row);
  }
  std::set<std::size_t> working;
  for (const Row& row : rows)
    if (compilers[row.compiler].outcome.empty()) working.insert(row.compiler);
  std::set<Mark> marks_shown;
  std::set<int> cited;
  for (const std::vector<const Row*>& group : groups) {
    const Row& row = *group.front();
    std::string label = all ? fmt::format("{} {} {}", kit::escaped(compilers[row.compiler].name),
                                          compilers[row.compiler].version, levels[row.level])
                            : builds_label(group, compilers, levels, working.size());
    if (before_lines.size() > 1 && row.report) {
      std::string line;
      for (const std::string& value : row.report->before) line += " " + value;
      label += " (line 2:" + line + ")";
    }
    // Every detail was made readable where its bytes came in.
    const std::string& note = row.detail;
    fmt::print("{} {}{}\n", cells_of(row, colour), label, note.empty() ? "" : ": " + note);
    if (row.outcome == "ran") {
      for (Mark mark : row.judgement.marks) marks_shown.insert(mark);
      cited.insert(row.judgement.cited.begin(), row.judgement.cited.end());
    }
  }
  if (marks_shown.contains(Mark::indeterminate))
    fmt::print(
        "  {}  differs from line 2, as the language allows: a plain automatic changed after setjmp "
        "is indeterminate after the jump\n",
        coloured(Mark::indeterminate));
  if (marks_shown.contains(Mark::broken))
    fmt::print("  {}  differs from line 2 although the language guarantees it: a toolchain fault\n",
               coloured(Mark::broken));
  if (marks_shown.contains(Mark::unknown))
    fmt::print(
        "  {}  the builder cannot tell what the language guarantees for it (the row says why)\n",
        coloured(Mark::unknown));
  for (int number : cited) {
    const builds::KnownFault& fault = faults[static_cast<std::size_t>(number - 1)];
    std::string confirmed;
    for (const std::string& version : fault.confirmed)
      confirmed += (confirmed.empty() ? "" : ", ") + version;
    fmt::print("[{}] {} (confirmed in {}): {}\n", number, fault.scope(), confirmed, fault.cause);
  }
}

int list_compilers(const std::vector<Compiler>& compilers) {
  int status = 0;
  for (const Compiler& compiler : compilers) {
    if (!compiler.outcome.empty()) {
      fmt::print(stderr, "process-demos builds: {}\n", compiler.problem);
      status = failure_status;
      continue;
    }
    fmt::print("{}\t{}\t{}\t{}\n", tsv_field(compiler.name), tsv_field(compiler.path),
               tsv_field(compiler.family), tsv_field(compiler.version));
  }
  return status;
}

int copy_source() {
  const std::optional<fs::path> source = kit::data_file(shipped_source);
  if (!source) {
    fmt::print(stderr, "process-demos builds: the shipped {} is missing from {}\n", shipped_source,
               kit::escaped(kit::data_dir().string()));
    return failure_status;
  }
  const kit::PrivateFolder folder = kit::make_private_folder(copy_folder_prefix);
  const std::string pattern = folder.path.string();
  if (folder.error != 0) {
    fmt::print(stderr, "process-demos builds: cannot make a folder {}: {}\n", kit::escaped(pattern),
               std::strerror(folder.error));
    return failure_status;
  }
  std::error_code error;
  fs::copy_file(*source, fs::path(pattern) / shipped_source, error);
  if (error) {
    fmt::print(stderr, "process-demos builds: cannot copy {} into {}: {}\n",
               kit::escaped(source->string()), kit::escaped(pattern), error.message());
    fs::remove_all(pattern, error);
    return failure_status;
  }
  fmt::print("{}\n", fs::absolute(pattern).string());
  // A folder whose name never reached the user is of no use to them: it
  // goes, and main reports the write error.
  if (kit::flush_standard_output() != 0) fs::remove_all(pattern, error);
  return 0;
}

}  // namespace

int builds_command(std::span<const std::string> args) {
  const std::optional<Options> parsed = parse(args);
  if (!parsed) {
    const bool help = std::any_of(args.begin(), args.end(),
                                  [](const std::string& a) { return a == "--help" || a == "-h"; });
    return help ? 0 : kit::usage_status;
  }
  const Options& options = *parsed;
  if (options.copy) return copy_source();

  std::optional<fs::path> source;
  std::string source_shown;
  if (!options.list) {
    if (options.source) {
      // As given, so that the compiler's messages name it as the user does.
      source = fs::path(*options.source);
      source_shown = kit::escaped(*options.source);
    } else {
      source = kit::data_file(shipped_source);
      source_shown = "the shipped snapback.cpp";
      if (!source) {
        fmt::print(stderr, "process-demos builds: the shipped {} is missing from {}\n",
                   shipped_source, kit::escaped(kit::data_dir().string()));
        return failure_status;
      }
    }
    std::error_code folder_check;
    if (fs::is_directory(*source, folder_check)) {
      fmt::print(stderr, "process-demos builds: {} is a folder, not a source file\n", source_shown);
      return failure_status;
    }
    std::ifstream readable(*source);
    if (!readable) {
      fmt::print(stderr, "process-demos builds: cannot read {}: {}\n", source_shown,
                 std::strerror(errno));
      return failure_status;
    }
  }
  std::vector<builds::KnownFault> faults;
  if (!options.list) {
    const std::optional<fs::path> list = kit::data_file(known_faults_file);
    if (!list) {
      fmt::print(stderr, "process-demos builds: the known-fault list {} is missing from {}\n",
                 known_faults_file, kit::escaped(kit::data_dir().string()));
      return failure_status;
    }
    faults = builds::parse_known_faults(read_file(*list, 1 << 20));
  }

  // Listing only asks each compiler what it is, which writes no file: it
  // needs no folder of its own, and works where TMPDIR does not.
  std::optional<kit::TempDir> scratch;
  if (!options.list) try {
      scratch.emplace("process-demos-builds");
    } catch (const fs::filesystem_error& error) {
      fmt::print(stderr, "process-demos builds: nothing could be built: {}: {}\n",
                 kit::escaped(error.path1().string()), error.code().message());
      return failure_status;
    }
  const std::vector<Compiler> compilers =
      find_compilers(options, scratch ? scratch->path() : fs::path());
  if (compilers.empty()) {
    fmt::print(stderr,
               "process-demos builds: no C++ compiler on PATH (g++, clang++, g++-N or clang++-N);\n"
               "install one, e.g. with: apt install g++\n");
    return failure_status;
  }
  if (options.list) return list_compilers(compilers);

  std::vector<Row> rows;
  for (std::size_t c = 0; c < compilers.size(); ++c)
    for (std::size_t l = 0; l < options.levels.size(); ++l) {
      Row row;
      row.compiler = c;
      row.level = l;
      row.outcome = compilers[c].outcome;
      row.detail = compilers[c].problem;
      rows.push_back(row);
    }
  in_parallel(rows.size(), [&](std::size_t i) {
    Row& row = rows[i];
    if (!row.outcome.empty()) return;
    const std::size_t compiler = row.compiler;
    const std::size_t level = row.level;
    row = build_and_run(compilers[compiler], options.levels[level], *source,
                        scratch->path() / fmt::format("{}-{}", compiler, level), faults);
    row.compiler = compiler;
    row.level = level;
  });

  if (options.tsv) {
    print_tsv(compilers, options.levels, rows, faults);
  } else {
    print_table(source_shown, compilers, options.levels, rows, faults, options.all);
  }
  kit::flush_standard_output();
  const bool any_ran =
      std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.report.has_value(); });
  if (any_ran) return 0;
  const bool any_built = std::any_of(rows.begin(), rows.end(), [](const Row& row) {
    return row.outcome == "run-failed" || row.outcome == "unexpected-output";
  });
  fmt::print(stderr, "process-demos builds: {}\n",
             any_built ? "no build ran to its report (the rows say why)"
                       : "nothing could be built (the rows say why)");
  return failure_status;
}
