// SPDX-License-Identifier: BSD-2-Clause
#include "builds/probe_cache.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "builds/compilers.h"
#include "builds/runner.h"
#include "kit/cache_folder.h"
#include "kit/error.h"
#include "kit/fingerprint.h"

namespace builds {
namespace {

namespace fs = std::filesystem;

constexpr mode_t answer_mode = 0600;
// Far more than a compiler's predefined macros, with the key before them.
constexpr std::size_t answer_size_limit = 4 * mib;

// The folder of kept answers, or an empty path where the user's cache
// cannot be used: then every probe runs.
const fs::path& answers_folder() {
  static const fs::path folder =
      kit::user_cache_folder(fs::path("process-demos") / "compilers").path;
  return folder;
}

// What an answer is kept for: the question, which names the file it is
// kept in (a compiler's new answer takes the place of its old one), and
// the state of the file that runs. The question is the compiler's absolute
// path as named (one program may answer by the name it was run by) and the
// rest of argv, with a NUL after each part, as no path or argument holds
// one.
struct Key {
  std::string question;
  std::string whole;
};

// Nullopt when the compiler's file cannot be looked at.
std::optional<Key> key_of(const std::vector<std::string>& argv) {
  std::error_code error;
  const fs::path named = fs::absolute(argv.front(), error);
  struct stat file {};
  if (error || stat(named.c_str(), &file) != 0) return std::nullopt;
  Key key{named.string(), {}};
  for (std::size_t i = 1; i < argv.size(); ++i) {
    key.question += '\0';
    key.question += argv[i];
  }
  key.whole = key.question + '\0' +
              fmt::format("{} {} {} {}.{:09} {}.{:09}", file.st_dev, file.st_ino, file.st_size,
                          file.st_mtim.tv_sec, file.st_mtim.tv_nsec, file.st_ctim.tv_sec,
                          file.st_ctim.tv_nsec);
  return key;
}

// A kept file: the key's size on a line, the key, then the answer.
std::string kept_text(std::string_view key, std::string_view answer) {
  return fmt::format("{}\n{}{}", key.size(), key, answer);
}

// The key and the answer of a kept file's text, or nullopt when it is not
// one whole.
std::optional<std::pair<std::string_view, std::string_view>> parts_of(std::string_view text) {
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  std::size_t key_size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + line_end, key_size);
  if (error != std::errc() || end != text.data() + line_end ||
      text.size() - line_end - 1 < key_size)
    return std::nullopt;
  return std::pair{text.substr(line_end + 1, key_size), text.substr(line_end + 1 + key_size)};
}

// Kept answers for compilers that are no longer there go, once a run, when
// it keeps one of its own: a folder of compilers that came and went (a
// test's, a removed version) does not pile up.
void forget_the_missing(const fs::path& folder) {
  static std::once_flag once;
  std::call_once(once, [&] {
    std::error_code error;
    for (fs::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
      // A folder there is another run's answer on its way in.
      std::error_code unknown;
      if (!at->is_regular_file(unknown)) continue;
      const std::string text = read_file(at->path(), answer_size_limit);
      const auto parts = parts_of(text);
      std::error_code missing;
      if (parts &&
          fs::exists(std::string(parts->first.substr(0, parts->first.find('\0'))), missing))
        continue;
      if (!missing) fs::remove(at->path(), missing);
    }
  });
}

}  // namespace

kit::RunResult cached_probe(const std::vector<std::string>& argv, const kit::RunOptions& options) {
  const fs::path& folder = answers_folder();
  const std::optional<Key> key = folder.empty() ? std::nullopt : key_of(argv);
  if (!key) return kit::run(argv, options);
  const fs::path file = folder / fmt::format("{:016x}", kit::fingerprint(key->question));
  std::error_code unkept;
  const std::string text =
      fs::is_regular_file(file, unkept) ? read_file(file, answer_size_limit) : "";
  if (const auto parts = parts_of(text); parts && parts->first == key->whole) {
    kit::RunResult kept;
    kept.exited = true;
    kept.status = 0;
    kept.out = parts->second;
    return kept;
  }
  kit::RunResult result = kit::run(argv, options);
  if (!result.succeeded() || !result.left_running.empty()) return result;
  forget_the_missing(folder);
  try {
    kit::put_file_whole(file, kept_text(key->whole, result.out), answer_mode);
  } catch (const kit::Error&) {
    // A cache that cannot be written costs the next run a probe, nothing
    // more: the answer in hand is the compiler's own.
  }
  return result;
}

}  // namespace builds
