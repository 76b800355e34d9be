// SPDX-License-Identifier: BSD-2-Clause
// The folder and files of the exercises, and bytes in C notation, as
// every exercise shows what a terminal would hide.
#include "lessons/exercises.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "kit/cache_folder.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/tempdir.h"

namespace quiz {
namespace {

namespace fs = std::filesystem;

// An exercise's file: the student's to read and run, anyone's to read.
constexpr mode_t exercise_file_mode = 0644;

// A folder of the user's own, made under TMPDIR, for when the cache cannot
// be had: the exercise goes on, and the line on standard error says where
// its file went and why.
fs::path private_folder(const std::string& why) {
  kit::PrivateFolder folder = kit::make_private_folder("process-demos-quiz");
  const std::string pattern = folder.path.string();
  if (folder.error != 0)
    throw kit::Error(fmt::format("{}, and cannot make a folder {}: {}", why, kit::escaped(pattern),
                                 std::strerror(folder.error)));
  kit::report(fmt::format("{}; the exercise's file goes in {}", why, kit::escaped(pattern)));
  return std::move(folder.path);
}

// The class word's hash, when the quiz was given one.
std::optional<std::uint64_t> class_hash;
std::string class_option_shown;

// splitmix64's finaliser: every bit of the result hangs on every bit given.
std::uint64_t mixed(std::uint64_t z) {
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
  return z ^ (z >> 31U);
}

}  // namespace

void use_class_word(std::string_view word, std::string option) {
  class_option_shown = std::move(option);
  // FNV-1a over the word's bytes, mixed again so that close words differ.
  constexpr std::uint64_t offset_basis = 0xcbf29ce484222325U;
  constexpr std::uint64_t prime = 0x100000001b3U;
  std::uint64_t hash = offset_basis;
  for (const char c : word) hash = (hash ^ static_cast<unsigned char>(c)) * prime;
  class_hash = mixed(hash);
}

const std::string& class_option() { return class_option_shown; }

std::string_view class_option_in_general() { return class_hash ? " --class-file FILE" : ""; }

std::uint64_t drawn_from(std::uint64_t seed) {
  return class_hash ? mixed(*class_hash ^ mixed(seed)) : seed;
}

std::string class_mark(std::uint64_t seed) {
  constexpr std::uint64_t mark_salt = 0x636c617373U;
  return class_hash ? fmt::format("-class-{:08x}", mixed(drawn_from(seed) ^ mark_salt) >> 32U)
                    : std::string();
}

// The folder the exercises' files go in: the user's own cache, never a
// shared fixed name, so that two students on one machine keep theirs apart.
fs::path exercise_folder() {
  kit::CacheFolder cache = kit::user_cache_folder(fs::path("process-demos") / "quiz");
  if (!cache.refusal.empty()) return private_folder(cache.refusal);
  return std::move(cache.path);
}

fs::path write_file(const fs::path& folder, const quiz::ExerciseFile& file) {
  fs::path path = folder / file.name;
  kit::put_file_whole(path, file.bytes, exercise_file_mode);
  return path;
}

std::string c_escaped(std::string_view bytes) {
  return kit::escaped(bytes, {.keep_utf8 = false, .quote = true});
}

std::optional<std::string> c_unescaped(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view inside = quoted.substr(1, quoted.size() - 2);
  std::string bytes;
  for (std::size_t at = 0; at < inside.size(); ++at) {
    const char c = inside[at];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++at == inside.size()) return std::nullopt;
    switch (inside[at]) {
      case '0':
        bytes += '\0';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'r':
        bytes += '\r';
        break;
      case '\\':
        bytes += '\\';
        break;
      case '"':
        bytes += '"';
        break;
      case 'x': {
        constexpr std::size_t hex_digits = 2;
        constexpr int hex = 16;
        unsigned value = 0;
        const char* first = inside.data() + at + 1;
        if (inside.size() - at - 1 < hex_digits) return std::nullopt;
        const auto [end, error] = std::from_chars(first, first + hex_digits, value, hex);
        if (error != std::errc() || end != first + hex_digits) return std::nullopt;
        bytes += static_cast<char>(value);
        at += hex_digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace quiz
