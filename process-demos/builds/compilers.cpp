// SPDX-License-Identifier: BSD-2-Clause
#include "builds/compilers.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "builds/parallel.h"
#include "builds/probe_cache.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "kit/time_bounds.h"

namespace builds {
namespace {

namespace fs = std::filesystem;

// Far longer than any compiler takes to say what it is (tens of
// milliseconds), and short enough that one that hangs is soon named.
std::chrono::milliseconds probe_time_limit() {
  static const auto limit = kit::bound_of(kit::probe_bound);
  return limit;
}
constexpr std::size_t macro_output_limit = kib * kib;
// A compiler's error as the row shows it, cut to this many bytes.
constexpr std::size_t error_excerpt_length = 200;

using Macros = std::map<std::string, std::string>;

// The "#define NAME VALUE" lines of a compiler's -dM output.
Macros macros_of(const std::string& output) {
  Macros macros;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string define;
    std::string name;
    if (words >> define >> name && define == "#define") {
      std::string value;
      std::getline(words >> std::ws, value);
      macros[name] = value;
    }
  }
  return macros;
}

std::string version_from(Macros& macros, const char* major, const char* minor, const char* patch) {
  return fmt::format("{}.{}.{}", macros[major], macros[minor], macros[patch]);
}

void mark_unusable(Compiler& compiler, Outcome outcome, std::string problem) {
  compiler.unusable = outcome;
  compiler.problem = std::move(problem);
}

// Asks the compiler what it is: its predefined macros name its family and
// version, whatever its file is called.
void identify(Compiler& compiler, const fs::path& scratch) {
  const std::vector<std::string> argv = {compiler.path, "-dM", "-E", "-x", "c++", "/dev/null"};
  kit::RunOptions options = compiler_options(scratch, probe_time_limit());
  options.output_limit = macro_output_limit;
  const kit::RunResult result = cached_probe(argv, options);
  // No row is the probe's own: what it left running is said here.
  if (!result.left_running.empty())
    kit::report(fmt::format("{}: asked what it is, {}", kit::escaped(compiler.path),
                            kit::left_running_text(result.left_running)));
  if (result.timed_out) {
    compiler.answered = false;
    return mark_unusable(
        compiler, Outcome::not_a_compiler,
        fmt::format("{}: did not answer within {} (asked for its predefined "
                    "macros), stopped",
                    kit::escaped(compiler.path), kit::duration_text(probe_time_limit())));
  }
  // One that could not be started (a process limit met, say) was never
  // asked: a search names it, as one that did not answer.
  if (result.start_errno != 0) compiler.answered = false;
  if (!result.succeeded())
    return mark_unusable(
        compiler, Outcome::not_a_compiler,
        fmt::format("{}: not a working C++ compiler ({}{}{})", kit::escaped(compiler.path),
                    result.describe(), result.err.empty() ? "" : ": ", compiler_error(result.err)));
  Macros macros = macros_of(result.out);
  if (macros.contains("__clang__")) {
    compiler.family = "clang++";
    compiler.version =
        version_from(macros, "__clang_major__", "__clang_minor__", "__clang_patchlevel__");
  } else if (macros.contains("__GNUC__")) {
    compiler.family = "g++";
    compiler.version = version_from(macros, "__GNUC__", "__GNUC_MINOR__", "__GNUC_PATCHLEVEL__");
  } else {
    return mark_unusable(
        compiler, Outcome::not_a_compiler,
        fmt::format("{}: says it is neither g++ nor clang++", kit::escaped(compiler.path)));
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
  std::vector<std::string> found;
  for (const fs::path& folder : kit::path_folders()) {
    std::error_code error;
    std::vector<std::string> here;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (is_compiler_name(name) && is_executable_file(entry.path()))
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
    // A part that is no number counts as 0, as it sorts.
    int number = 0;
    std::from_chars(version.data() + start, version.data() + end, number);
    numbers.push_back(number);
    start = end + 1;
  }
  return numbers;
}

// A compiler by the name given or found, before it is asked what it is.
Compiler candidate(const std::string& name, bool given) {
  Compiler compiler;
  compiler.path = name;
  compiler.name = given ? name : fs::path(name).filename().string();
  const std::optional<fs::path> found = kit::find_on_path(name);
  std::error_code error;
  if (found && fs::exists(*found, error) && !is_executable_file(*found)) {
    mark_unusable(compiler, Outcome::not_found, kit::escaped(name) + ": not an executable file");
  } else if (!found || !is_executable_file(*found)) {
    mark_unusable(compiler, Outcome::not_found, kit::escaped(name) + ": not found");
  } else if (name.find('/') == std::string::npos && given) {
    compiler.path = found->string();
  }
  return compiler;
}

// Each distinct program once. A found program that is no compiler is left
// out of a search, but kept when it was asked for.
std::vector<Compiler> distinct(std::vector<Compiler>& candidates, bool given) {
  std::vector<Compiler> kept;
  std::set<std::string> identities;
  for (Compiler& compiler : candidates) {
    if (compiler.unusable && !given) {
      if (!compiler.answered) kit::report(compiler.problem + std::string(left_out_mark));
      continue;
    }
    if (!compiler.unusable && !identities.insert(compiler.identity).second) continue;
    kept.push_back(std::move(compiler));
  }
  return kept;
}

void sort_by_family_and_version(std::vector<Compiler>& compilers) {
  auto family_rank = [](const Compiler& c) {
    return c.family == "g++" ? 0 : c.family == "clang++" ? 1 : 2;
  };
  std::stable_sort(compilers.begin(), compilers.end(), [&](const Compiler& a, const Compiler& b) {
    return std::make_pair(family_rank(a), version_numbers(a.version)) <
           std::make_pair(family_rank(b), version_numbers(b.version));
  });
}

// Names stay distinct: two programs of one name show their paths.
void name_apart(std::vector<Compiler>& compilers) {
  std::map<std::string, int> per_name;
  for (const Compiler& compiler : compilers) ++per_name[compiler.name];
  for (Compiler& compiler : compilers)
    if (per_name[compiler.name] > 1) compiler.name = compiler.path;
}

}  // namespace

// N: numbers joined by dots.
bool is_compiler_name(std::string_view name) {
  for (std::string_view family : {std::string_view("g++"), std::string_view("clang++")}) {
    if (!name.starts_with(family)) continue;
    std::string_view version = name.substr(family.size());
    if (version.empty()) return true;
    if (!version.starts_with('-')) return false;
    version.remove_prefix(1);
    bool digit_before = false;
    for (char c : version) {
      const bool digit = c >= '0' && c <= '9';
      if (!digit && (c != '.' || !digit_before)) return false;
      digit_before = digit;
    }
    return digit_before;
  }
  return false;
}

std::vector<Compiler> find_compilers(const std::vector<std::string>& asked,
                                     const fs::path& scratch) {
  const bool given = !asked.empty();
  const std::vector<std::string> names = given ? asked : compilers_on_path();
  std::vector<Compiler> candidates;
  std::transform(names.begin(), names.end(), std::back_inserter(candidates),
                 [&](const std::string& name) { return candidate(name, given); });
  in_parallel(candidates.size(), [&](std::size_t i) {
    if (!candidates[i].unusable) identify(candidates[i], scratch);
  });
  std::vector<Compiler> kept = distinct(candidates, given);
  if (!given) sort_by_family_and_version(kept);
  name_apart(kept);
  return kept;
}

kit::RunOptions compiler_options(const fs::path& folder, std::chrono::milliseconds limit) {
  kit::RunOptions options;
  options.time_limit = limit;
  options.output_limit = compiler_output_limit;
  options.file_size_limit = compiler_file_size_limit;
  options.memory_limit = compiler_memory_limit;
  options.environment_additions = {"LC_ALL=C"};
  if (!folder.empty()) options.environment_additions.push_back("TMPDIR=" + folder.string());
  options.environment_removals = {"LANGUAGE", "GCC_COLORS"};
  return options;
}

std::string excerpt(std::string_view text) {
  return kit::escaped(text.substr(0, error_excerpt_length)) +
         (text.size() > error_excerpt_length ? "..." : "");
}

// Its first line that says error (with the file, line and column), else the
// linker's own message, else its first warning, else its last line. The
// driver's summary of a failed link ("ld returned 1 exit status") says only
// that the linker failed, so the linker's line above it comes first.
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
  const std::array<const std::string*, 3> choices{&linker_message, &driver_summary, &first_warning};
  const auto* chosen = std::find_if(choices.begin(), choices.end(),
                                    [](const std::string* choice) { return !choice->empty(); });
  return excerpt(chosen != choices.end() ? **chosen : last);
}

}  // namespace builds
