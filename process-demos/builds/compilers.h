// SPDX-License-Identifier: BSD-2-Clause
// The compilers a run builds with: those asked for, or every g++, clang++,
// g++-N and clang++-N on PATH, each asked what it is (its family and
// version, from its predefined macros) and each distinct program once.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builds/outcome.h"
#include "kit/process.h"

namespace builds {

struct Compiler {
  std::string name;  // as shown; unique among the compilers of a run
  std::string path;  // as found or given
  std::string family;
  std::string version;
  std::string identity;  // resolved path and version: two names of one program share it
  // Why it cannot build (not-found, not-a-compiler), and what it says;
  // none when it can.
  std::optional<Outcome> unusable;
  std::string problem;
  // false: it did not say what it is, within the time given or at all, as
  // it could not be started
  bool answered = true;
};

// What ends the word on standard error about a compiler that a search
// left out because it could not be asked what it is.
constexpr std::string_view left_out_mark = "; left out";

// Whether a file of this name on PATH is taken for a compiler: g++,
// clang++, g++-N or clang++-N.
bool is_compiler_name(std::string_view name);

// The compilers of this run: those asked for (each kept, usable or not, in
// the order given), or those on PATH (the usable ones, g++ first, then by
// version; one that did not answer is named on stderr). scratch is a
// folder a compiler may write its temporary files in, or empty.
std::vector<Compiler> find_compilers(const std::vector<std::string>& asked,
                                     const std::filesystem::path& scratch);

constexpr std::size_t kib = 1024;
constexpr std::size_t mib = kib * kib;
// What a compiler may write on each stream before it is stopped.
constexpr std::size_t compiler_output_limit = 64 * kib;
// The largest file a compiler may write, and the memory it may map: twice
// what the newest clang++ maps for snapback at -O2, so that a source which
// includes /dev/zero fails alone rather than take the machine's memory.
constexpr std::size_t compiler_file_size_limit = 64 * mib;
constexpr std::size_t compiler_memory_limit = 1024 * mib;

// How a compiler runs: in the C locale, so its messages read the same on
// every machine, within limit and the limits above, with its temporary files in folder (when
// there is one: a compiler asked what it is writes none).
kit::RunOptions compiler_options(const std::filesystem::path& folder,
                                 std::chrono::milliseconds limit);

// The compiler's own error among its messages, cut to a row's length.
std::string compiler_error(std::string_view messages);

// Bytes as a row shows them: escaped, and cut to a row's length.
std::string excerpt(std::string_view text);

}  // namespace builds
