// SPDX-License-Identifier: BSD-2-Clause
#include "kit/cache_folder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/tempdir.h"
#include "kit/unique_fd.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

constexpr mode_t private_mode = 0700;
constexpr mode_t written_by_others = S_IWGRP | S_IWOTH;
constexpr uid_t root_user = 0;

// The cache root and the folder that holds it, which must already exist.
struct Root {
  fs::path root;
  fs::path holder;
  bool in_home = false;  // the holder is HOME
};

// XDG_CACHE_HOME when it is absolute (a relative one is ignored, as the
// XDG rules say), else HOME/.cache when HOME is absolute.
std::optional<Root> cache_root() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    const fs::path root = fs::path(cache).lexically_normal();
    const fs::path holder =
        root.has_filename() ? root.parent_path() : root.parent_path().parent_path();
    return Root{root, holder, false};
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    return Root{fs::path(home) / ".cache", fs::path(home), true};
  return std::nullopt;
}

// Why a folder is not safe to use, or nothing: one of the cache's own
// folders must be the user's and closed to other writers; one above them
// must be root's or the user's, and sticky when others can write it.
std::optional<std::string> unsafe(const fs::path& folder, bool own) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0)
    return fmt::format("cannot check {}: {}", escaped(folder.string()), std::strerror(errno));
  const std::string shown = escaped(folder.string());
  const uid_t user = geteuid();
  if (info.st_uid != user && (own || info.st_uid != root_user))
    return fmt::format("{} belongs to another user (uid {})", shown, info.st_uid);
  const bool others_write = (info.st_mode & written_by_others) != 0;
  if (others_write && (own || (info.st_mode & S_ISVTX) == 0))
    return fmt::format("another user can write {} (mode {:04o})", shown,
                       info.st_mode & (S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO));
  return std::nullopt;
}

// How many parts a real path has, "/" among them.
std::size_t depth_of(const fs::path& real) {
  return static_cast<std::size_t>(std::distance(real.begin(), real.end()));
}

// The first reason any folder on the real path of folder is unsafe. The
// folders deeper than the holder's real path are the cache's own.
std::optional<std::string> unsafe_path(const fs::path& folder, std::size_t holder_depth) {
  std::error_code error;
  const fs::path real = fs::canonical(folder, error);
  if (error) return fmt::format("cannot check {}: {}", escaped(folder.string()), error.message());
  fs::path walked;
  std::size_t depth = 0;
  for (const fs::path& part : real) {
    walked /= part;
    if (auto why = unsafe(walked, ++depth > holder_depth)) return why;
  }
  return std::nullopt;
}

}  // namespace

CacheFolder user_cache_folder(const fs::path& below) {
  const std::optional<Root> found = cache_root();
  if (!found) return {{}, "neither XDG_CACHE_HOME nor HOME names a folder"};
  const fs::path folder = found->root / below;
  const std::string shown = escaped(folder.string());
  // Never made here: as root, making a HOME that is not there would make
  // a home for no one.
  if (struct stat info{}; stat(found->holder.c_str(), &info) != 0 && errno == ENOENT)
    return {{},
            fmt::format("{}, {}, does not exist",
                        found->in_home ? "HOME" : "the folder that holds XDG_CACHE_HOME",
                        escaped(found->holder.string()))};
  // Each folder is checked before anything is made in it.
  std::error_code error;
  const fs::path real_holder = fs::canonical(found->holder, error);
  if (error) return {{}, fmt::format("cannot make {}: {}", shown, error.message())};
  const std::size_t holder_depth = depth_of(real_holder);
  if (auto why = unsafe_path(real_holder, holder_depth)) return {{}, *why};
  auto made_and_safe = [&](const fs::path& level) -> std::optional<std::string> {
    if (mkdir(level.c_str(), private_mode) != 0 && errno != EEXIST)
      return fmt::format("cannot make {}: {}", shown, std::strerror(errno));
    return unsafe_path(level, holder_depth);
  };
  fs::path level = found->root;
  if (auto why = made_and_safe(level)) return {{}, *why};
  for (const fs::path& part : below) {
    level /= part;
    if (auto why = made_and_safe(level)) return {{}, *why};
  }
  // The last folder holds the files, so it is closed to others even when an
  // older version made it open to read.
  if (chmod(folder.c_str(), private_mode) != 0)
    return {{}, fmt::format("cannot make {} private: {}", shown, std::strerror(errno))};
  return {folder, {}};
}

void put_file_whole(const fs::path& path, std::string_view bytes, mode_t mode) {
  const std::string name = path.filename().string();
  auto failed = [&](int error) {
    return Error(fmt::format("cannot write {}: {}", escaped(path.string()), std::strerror(error)));
  };
  // Its name starts with a dot, so that a listing of the folder passes it by.
  std::optional<TempDir> partial;
  try {
    partial.emplace(fmt::format(".{}", name), path.parent_path());
  } catch (const fs::filesystem_error& error) {
    throw failed(error.code().value());
  }
  const fs::path written = partial->path() / name;
  const UniqueFd out(open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!out) throw failed(errno);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(out.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) throw failed(errno);
    done += static_cast<std::size_t>(wrote);
  }
  if (fchmod(out.get(), mode) != 0 || std::rename(written.c_str(), path.c_str()) != 0)
    throw failed(errno);
}

}  // namespace kit
