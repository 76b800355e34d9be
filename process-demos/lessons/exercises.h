// SPDX-License-Identifier: BSD-2-Clause
// What the quiz's exercises share: a generator whose numbers are fixed by
// the seed alone, so the same seed gives the same exercise on every
// machine, the file an exercise gives and the folder it goes in, and bytes
// in C notation. Nothing here runs a program; each lesson's exercise is in
// its own folder, and its answer comes from a real run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiz {

// A small generator whose output is fixed by its seed on every platform
// (splitmix64), unlike the standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  // A number from 0 to bound - 1; bound is small, so the bias of the
  // remainder is far below anything a quiz could show.
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t size>
  const T& pick(const std::array<T, size>& from) {
    return from[below(size)];
  }

 private:
  std::uint64_t state_;
};

// A class's own exercises. With a word that only its instructor knows,
// every exercise, key and grade is drawn from the word as well as the
// seed, so that a student who has the seed alone cannot print the answer.
// The quiz reads the word from a file of the instructor's (a command line
// is anyone's to read while it runs) before it makes an exercise.
// The option shows how the commands an exercise names give it again, such
// as " --class-file 'FILE'".
void use_class_word(std::string_view word, std::string option);
// What the commands an exercise names hold after its seed for the class:
// nothing, or the option that gives its word.
const std::string& class_option();
// The same, for a text a student may see: nothing, or the option with
// FILE in place of the instructor's path.
std::string_view class_option_in_general();
// The number a seed's exercise is drawn from: the seed, or the seed mixed
// with the class word.
std::uint64_t drawn_from(std::uint64_t seed);
// What an exercise file's name holds beside its seed: nothing, or a mark
// of the class word and seed, so that a class's files and the plain ones
// never share a name.
std::string class_mark(std::uint64_t seed);

// How hard an exercise is. Every seed of a level has the same parts, so
// the same maximum; a level without a number given is the middle one.
constexpr int lowest_level = 1;
constexpr int highest_level = 3;
constexpr int default_level = 2;

// Whether the exercise is printed for the quiz, with the command that
// answers it, or on a handout, where nothing may give the answer away.
enum class Form { quiz, handout };

// A file an exercise gives the student, to run or build themselves.
struct ExerciseFile {
  std::string name;
  std::string bytes;
};

// The folder the exercises' files go in: the user's own cache
// ($XDG_CACHE_HOME/process-demos/quiz, else under ~/.cache), when no other
// user can change it; else a private folder under TMPDIR, removed when the
// command is done, and a line on standard error says where and why. Throws
// kit::Error when none can be made.
std::filesystem::path exercise_folder();
// Whether the file is in that folder under TMPDIR, gone once the command
// is done, so that nothing tells the student to run it later.
bool removed_when_done(const std::filesystem::path& file);
// Where an exercise's file went: path holds its bytes; changed, when not
// empty, is the file of its name, which holds other bytes (a student's
// notes) and is left as it is.
struct PlacedFile {
  std::filesystem::path path;
  std::filesystem::path changed;
};
// Puts file into folder whole, readable by all (kit::put_file_whole),
// unless it is there already; when a file of its name holds other bytes,
// the exercise's own go beside it, as NAME.fresh.SUFFIX. Throws kit::Error
// when it cannot.
PlacedFile place_file(const std::filesystem::path& folder, const ExerciseFile& file);
// The path of the file that place_file made or found.
std::filesystem::path write_file(const std::filesystem::path& folder, const ExerciseFile& file);

// Bytes in C string notation, every control byte and every byte of 0x80 and
// above escaped, as the tracer shows them: how the exercise shows what a
// terminal would hide (a tab, a newline).
std::string c_escaped(std::string_view bytes);
// The widest line of a handout page or a key, so that a plain text printer
// puts it on paper whole.
constexpr std::size_t page_width = 80;
// The most lines a page of a handout may have, its form included.
constexpr std::size_t page_lines = 60;
// A key's lines of what the exercise is are indented by this much.
constexpr std::size_t key_indent = 2;

// A part of a line shown in C notation: bytes, which go in double quotes,
// or a part already written (a run as 4093 * "a").
struct NotationPart {
  std::string text;
  bool bytes = true;
};

// The parts in C notation, joined by " + ", after the lead. Parts of bytes
// one after another make one string where they fit on a line, and several
// joined by " + " where they do not, so that a line breaks only between
// parts, never inside one or inside an escape; each line after the first
// starts under the first part.
std::string c_notation_lines(const std::vector<NotationPart>& parts, std::string_view lead,
                             std::size_t width = page_width);

// The bytes as parts, each ended after a run of blanks (spaces, tabs).
std::vector<NotationPart> split_after_blanks(std::string_view bytes);

// Running text filled into lines as wide as the page (or width), each line
// after the first after `indent` spaces.
std::string page_paragraph(std::string_view text, std::size_t indent = 0,
                           std::size_t width = page_width);

// Running text, then a word kept whole however wide (a path, a command to
// type), filled into lines as wide as the page; the word goes on a line of
// its own when it does not fit after the text.
std::string page_line_then(std::string_view text, std::string whole);

// The bytes of a string in double quotes written in that notation (\0 \n
// \t \r \\ \" \xHH), strings side by side joined, or nothing when it is
// not one.
std::optional<std::string> c_unescaped(std::string_view quoted);

}  // namespace quiz
