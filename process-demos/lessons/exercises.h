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
// The bytes of a string in double quotes written in that notation (\0 \n
// \t \r \\ \" \xHH), or nothing when it is not one.
std::optional<std::string> c_unescaped(std::string_view quoted);

}  // namespace quiz
