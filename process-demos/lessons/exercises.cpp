// SPDX-License-Identifier: BSD-2-Clause
// The folder and files of the exercises, and bytes in C notation, as
// every exercise shows what a terminal would hide.
#include "lessons/exercises.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/tempdir.h"
#include "kit/unique_fd.h"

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

}  // namespace

// The folder the exercises' files go in: the user's own cache, never a
// shared fixed name, so that two students on one machine keep theirs apart.
fs::path exercise_folder() {
  fs::path base;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/')
    base = cache;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    base = fs::path(home) / ".cache";
  else
    return private_folder("neither XDG_CACHE_HOME nor HOME names a folder");
  fs::path folder = base / "process-demos" / "quiz";
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) fs::permissions(folder, fs::perms::owner_all, error);
  if (error)
    return private_folder(
        fmt::format("cannot make {}: {}", kit::escaped(folder.string()), error.message()));
  return folder;
}

// The file is written under a name of its own and then renamed into place,
// so that two runs making the same exercise at once (a lab's shared home)
// each find it whole.
fs::path write_file(const fs::path& folder, const quiz::ExerciseFile& file) {
  fs::path path = folder / file.name;
  std::string partial = (folder / (file.name + ".XXXXXX")).string();
  const kit::UniqueFd out(mkstemp(partial.data()));
  auto fail = [&](int error) -> fs::path {
    unlink(partial.c_str());
    throw kit::Error(
        fmt::format("cannot write {}: {}", kit::escaped(path.string()), std::strerror(error)));
  };
  if (!out) {
    partial.clear();
    return fail(errno);
  }
  for (std::size_t done = 0; done < file.bytes.size();) {
    const ssize_t wrote = write(out.get(), file.bytes.data() + done, file.bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(errno);
    done += static_cast<std::size_t>(wrote);
  }
  if (fchmod(out.get(), exercise_file_mode) != 0 || rename(partial.c_str(), path.c_str()) != 0)
    return fail(errno);
  return path;
}

std::string c_escaped(std::string_view bytes) {
  return kit::escaped(bytes, {.keep_utf8 = false, .quote = true});
}

}  // namespace quiz
