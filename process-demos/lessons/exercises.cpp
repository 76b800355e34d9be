// SPDX-License-Identifier: BSD-2-Clause
// The folder and files of the exercises, and bytes in C notation, as
// every exercise shows what a terminal would hide.
#include "lessons/exercises.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "kit/cache_folder.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/tempdir.h"
#include "kit/unique_fd.h"
#include "kit/wrap.h"

namespace quiz {
namespace {

namespace fs = std::filesystem;

// An exercise's file: the student's to read and run, anyone's to read.
constexpr mode_t exercise_file_mode = 0644;
// Between the stem and the suffix of the exercise's own copy, when the
// student changed the one of its name.
constexpr std::string_view fresh_infix = ".fresh";

// A folder of the user's own, made under TMPDIR once a run, for when the
// cache cannot be had: the exercise goes on, the line on standard error says
// where its file went and why, and the folder goes when the command is done
// (or interrupted), so that no run leaves one behind that nothing names.
std::optional<kit::TempDir>& cold_folder() {
  static std::optional<kit::TempDir> folder;
  return folder;
}

fs::path cold_cache(const std::string& why) {
  std::optional<kit::TempDir>& folder = cold_folder();
  if (folder) return folder->path();
  try {
    folder.emplace("process-demos-quiz");
  } catch (const fs::filesystem_error& error) {
    throw kit::Error(fmt::format("{}, and cannot make a folder {}: {}", why,
                                 kit::escaped(error.path1().string()), error.code().message()));
  }
  kit::report(fmt::format("{}; the exercise's file goes in {}, removed when this command is done",
                          why, kit::escaped(folder->path().string())));
  return folder->path();
}

// What is at an exercise file's path: nothing, its bytes, or anything else
// (a student's edits, a link, a folder), which is theirs to keep.
enum class Found { nothing, same_bytes, other_bytes };

Found as_found(const fs::path& path, std::string_view bytes) {
  const kit::UniqueFd in(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) return errno == ENOENT ? Found::nothing : Found::other_bytes;
  struct stat about {};
  if (fstat(in.get(), &about) != 0 || !S_ISREG(about.st_mode) ||
      static_cast<std::size_t>(about.st_size) != bytes.size())
    return Found::other_bytes;
  // One byte more than the exercise's tells a file that grew.
  std::string held(bytes.size() + 1, '\0');
  std::size_t got = 0;
  while (got < held.size()) {
    const ssize_t read_now = read(in.get(), held.data() + got, held.size() - got);
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now <= 0) break;
    got += static_cast<std::size_t>(read_now);
  }
  return std::string_view(held.data(), got) == bytes ? Found::same_bytes : Found::other_bytes;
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
  const std::uint64_t hash = std::accumulate(
      word.begin(), word.end(), offset_basis,
      [](std::uint64_t sum, char c) { return (sum ^ static_cast<unsigned char>(c)) * prime; });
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
  if (!cache.refusal.empty()) return cold_cache(cache.refusal);
  return std::move(cache.path);
}

bool removed_when_done(const fs::path& file) {
  const std::optional<kit::TempDir>& folder = cold_folder();
  return folder && file.parent_path() == folder->path();
}

PlacedFile place_file(const fs::path& folder, const quiz::ExerciseFile& file) {
  fs::path path = folder / file.name;
  switch (as_found(path, file.bytes)) {
    case Found::nothing:
      kit::put_file_whole(path, file.bytes, exercise_file_mode);
      [[fallthrough]];
    case Found::same_bytes:
      return {.path = std::move(path), .changed = {}};
    case Found::other_bytes:
      break;
  }
  const fs::path name(file.name);
  fs::path fresh =
      folder / fmt::format("{}{}{}", name.stem().string(), fresh_infix, name.extension().string());
  if (as_found(fresh, file.bytes) != Found::same_bytes)
    kit::put_file_whole(fresh, file.bytes, exercise_file_mode);
  return {.path = std::move(fresh), .changed = std::move(path)};
}

fs::path write_file(const fs::path& folder, const quiz::ExerciseFile& file) {
  return place_file(folder, file).path;
}

std::string c_escaped(std::string_view bytes) {
  return kit::escaped(bytes, {.keep_utf8 = false, .quote = true});
}

std::string c_notation_lines(const std::vector<NotationPart>& parts, std::string_view lead,
                             std::size_t width) {
  std::vector<NotationPart> pieces = parts;
  for (NotationPart& piece : pieces)
    if (piece.bytes) piece.text = c_escaped(piece.text);
  constexpr std::size_t room_for_join = 2;  // " +" at the end of a line
  const std::string indent(lead.size(), ' ');
  std::string text;
  std::string line(lead);
  bool open = false;      // a string is open on this line
  bool has_part = false;  // the line holds a part after its lead
  for (const NotationPart& piece : pieces) {
    if (piece.bytes && open) {
      if (line.size() + piece.text.size() + 1 + room_for_join <= width) {
        line += piece.text;
        continue;
      }
      text += line + "\" +\n";
      line = indent + "\"" + piece.text;
      continue;
    }
    if (open) line += '"';
    const std::string shown = piece.bytes ? "\"" + piece.text : piece.text;
    if (!has_part) {
      line += shown;
    } else if (line.size() + 3 + shown.size() + 1 + room_for_join <= width) {
      line += " + " + shown;
    } else {
      text += line + " +\n";
      line = indent + shown;
    }
    has_part = true;
    open = piece.bytes;
  }
  if (open) line += '"';
  if (!has_part) line += "\"\"";
  return text + line + "\n";
}

std::vector<NotationPart> split_after_blanks(std::string_view bytes) {
  constexpr std::string_view blanks = " \t";
  std::vector<NotationPart> parts;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find_first_of(blanks, start);
    if (end != std::string_view::npos) end = bytes.find_first_not_of(blanks, end);
    if (end == std::string_view::npos) end = bytes.size();
    parts.push_back({std::string(bytes.substr(start, end - start)), true});
    start = end;
  }
  return parts;
}

std::string page_paragraph(std::string_view text, std::size_t indent, std::size_t width) {
  return kit::lines_joined(kit::filled(text, {.width = width, .indent = indent}));
}

std::string page_line_then(std::string_view text, std::string whole) {
  std::vector<std::string> words = kit::words_of(text);
  words.push_back(std::move(whole));
  return kit::lines_joined(kit::filled(words, {.width = page_width}));
}

std::optional<std::string> c_unescaped(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view inside = quoted.substr(1, quoted.size() - 2);
  std::string bytes;
  for (std::size_t at = 0; at < inside.size(); ++at) {
    const char c = inside[at];
    if (c == '"') {
      // Strings side by side are one, as C joins them: "\x9f" "e".
      at = inside.find_first_not_of(" \t", at + 1);
      if (at == std::string_view::npos || inside[at] != '"') return std::nullopt;
      continue;
    }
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
