// SPDX-License-Identifier: BSD-2-Clause
#include "builds/builds.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <variant>
#include <vector>

#include "builds/compilers.h"
#include "builds/options.h"
#include "builds/runner.h"
#include "builds/script_rows.h"
#include "builds/table.h"
#include "builds/tsv.h"
#include "builds/verdict.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/paths.h"
#include "kit/tempdir.h"
#include "kit/terminal.h"

namespace {

namespace fs = std::filesystem;
using builds::Build;
using builds::Compiler;
using builds::Options;

constexpr std::string_view shipped_source = "snapback.cpp";
constexpr std::string_view known_faults_file = "known-faults.tsv";
constexpr std::string_view copy_folder_prefix = "snapback-variant";
constexpr std::size_t known_faults_size_limit = builds::kib * builds::kib;

// One of the kit's data files, or an error that says where it was looked
// for.
fs::path shipped_file(std::string_view name, std::string_view what) {
  const std::optional<fs::path> file = kit::data_file(name);
  if (!file)
    throw kit::Error(
        fmt::format("{}{} is missing from {}", what, name, kit::escaped(kit::data_dir().string())));
  return *file;
}

int copy_source() {
  const fs::path source = shipped_file(shipped_source, "the shipped ");
  const kit::PrivateFolder folder = kit::make_private_folder(copy_folder_prefix);
  const std::string made = folder.path.string();
  if (folder.error != 0)
    throw kit::Error(fmt::format("cannot make a folder {}: {}", kit::escaped(made),
                                 std::strerror(folder.error)));
  std::error_code error;
  fs::copy_file(source, fs::path(made) / shipped_source, error);
  if (error) {
    std::error_code ignored;
    fs::remove_all(made, ignored);
    throw kit::Error(fmt::format("cannot copy {} into {}: {}", kit::escaped(source.string()),
                                 kit::escaped(made), error.message()));
  }
  fmt::print("{}\n", fs::absolute(made).string());
  // A folder whose name never reached the user is of no use to them: it
  // goes, and main reports the write error.
  if (kit::flush_standard_output() != 0) fs::remove_all(made, error);
  return 0;
}

// The source to build and how the table names it; throws kit::Error when
// it cannot be read.
struct Source {
  fs::path path;
  std::string shown;
};

Source source_of(const Options& options) {
  // As given, so that the compiler's messages name it as the user does.
  Source source = options.source ? Source{fs::path(*options.source), kit::escaped(*options.source)}
                                 : Source{shipped_file(shipped_source, "the shipped "),
                                          "the shipped snapback.cpp"};
  std::error_code type_check;
  const fs::file_status status = fs::status(source.path, type_check);
  if (fs::is_directory(status))
    throw kit::Error(fmt::format("{} is a folder, not a source file", source.shown));
  // Opening a FIFO would wait for a writer that may never come.
  if (fs::exists(status) && !fs::is_regular_file(status))
    throw kit::Error(fmt::format("{} is not a regular file", source.shown));
  if (const std::ifstream readable(source.path); !readable)
    throw kit::Error(fmt::format("cannot read {}: {}", source.shown, std::strerror(errno)));
  return source;
}

std::vector<Compiler> compilers_of(const Options& options, const fs::path& scratch) {
  std::vector<Compiler> compilers = builds::find_compilers(options.compilers, scratch);
  if (compilers.empty())
    throw kit::Error(
        "no C++ compiler on PATH (g++, clang++, g++-N or clang++-N);\n"
        "install one, e.g. with: apt install g++");
  return compilers;
}

// Listing only asks each compiler what it is, which writes no file: it
// needs no folder of its own, and works where TMPDIR does not.
int list_compilers(const Options& options) {
  int status = 0;
  for (const Compiler& compiler : compilers_of(options, fs::path())) {
    if (compiler.unusable) {
      kit::report(compiler.problem);
      status = kit::failure_status;
      continue;
    }
    fmt::print("{}\n", builds::tsv::write_row(builds::list_fields(compiler)));
  }
  return status;
}

int build_and_show(const Options& options) {
  const Source source = source_of(options);
  const std::vector<builds::KnownFault> faults = builds::parse_known_faults(builds::read_file(
      shipped_file(known_faults_file, "the known-fault list "), known_faults_size_limit));
  std::optional<kit::TempDir> scratch;
  try {
    scratch.emplace("process-demos-builds");
  } catch (const fs::filesystem_error& error) {
    throw kit::Error(fmt::format("nothing could be built: {}: {}",
                                 kit::escaped(error.path1().string()), error.code().message()));
  }
  const std::vector<Compiler> compilers = compilers_of(options, scratch->path());
  // Absolute, so that no compiler takes a source named -o... for an option.
  const std::vector<Build> builds = builds::build_all(fs::absolute(source.path), compilers,
                                                      options.levels, faults, scratch->path());

  if (options.tsv) {
    builds::print_tsv(builds, compilers, options.levels, faults);
  } else {
    builds::print_table({source.shown, compilers, options.levels, builds, faults, options.all});
  }
  if (std::any_of(builds.begin(), builds.end(),
                  [](const Build& b) { return b.report.has_value(); }))
    return 0;
  const bool any_built = std::any_of(builds.begin(), builds.end(), [](const Build& b) {
    return b.outcome == builds::Outcome::run_failed ||
           b.outcome == builds::Outcome::unexpected_output;
  });
  throw kit::Error(any_built ? "no build ran to its report (the rows say why)"
                             : "nothing could be built (the rows say why)");
}

}  // namespace

int builds_command(std::span<const std::string> args) {
  const builds::ParsedLine parsed = builds::parse_options(args);
  if (const auto* problem = std::get_if<builds::UsageProblem>(&parsed))
    throw kit::UsageError(problem->message);
  if (std::holds_alternative<builds::Help>(parsed)) {
    fmt::print("{}", kit::command_usage());
    return 0;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.copy) return copy_source();
  if (options.list) return list_compilers(options);
  return build_and_show(options);
}
