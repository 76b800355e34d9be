// SPDX-License-Identifier: BSD-2-Clause
#include "kit/tempdir.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/interrupts.h"
#include "kit/unique_fd.h"

namespace kit {

namespace fs = std::filesystem;

fs::path temp_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir == nullptr || *tmpdir == '\0') return "/tmp";
  // Absolute, so that a child in a folder of its own finds the same place.
  std::error_code error;
  // A relative TMPDIR is joined to the current directory: "work" under /home/u gives /home/u/work,
  // whether or not it exists.
  const fs::path absolute = fs::absolute(tmpdir, error);
  return error ? fs::path(tmpdir) : absolute;
}

std::string tmpdir_full(std::string_view stopped) {
  return fmt::format("TMPDIR is full: {}", stopped);
}

void write_scratch_file(const fs::path& path, std::initializer_list<std::string_view> parts) {
  // Takes the error number as an argument because the formatting inside may change errno, and
  // returns the Error so that each caller throws it.
  auto failed = [&](int error) {
    const std::string stopped =
        fmt::format("cannot write {}: {}", escaped(path.string()), std::strerror(error));
    return Error(error == ENOSPC || error == EDQUOT ? tmpdir_full(stopped) : stopped);
  };
  // O_NOFOLLOW makes the open fail when the last part of path is a symbolic link. The owner-only
  // mode applies just to a file made here; an existing one keeps its own.
  const UniqueFd out(
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
  if (!out) throw failed(errno);
  for (const std::string_view part : parts) {
    // write may take fewer bytes than asked: if 4096 of 10000 go out, the next call starts at
    // offset 4096 with 5904 left.
    for (std::size_t done = 0; done < part.size();) {
      const ssize_t wrote = write(out.get(), part.data() + done, part.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) throw failed(errno);
      done += static_cast<std::size_t>(wrote);
    }
  }
}

bool no_room_left(const fs::path& folder) {
  struct statvfs room {};
  // A folder that cannot be queried counts as having room, so true is returned only on figures
  // actually read.
  if (statvfs(folder.c_str(), &room) != 0) return false;
  // A file system that counts no inodes (f_files 0) never runs out of them.
  return room.f_bavail == 0 || (room.f_files != 0 && room.f_favail == 0);
}

PrivateFolder make_private_folder(std::string_view prefix, const fs::path& parent) {
  std::string pattern = (parent / fmt::format("{}.XXXXXX", prefix)).string();
  PrivateFolder folder;
  // mkdtemp replaces the six X's in place, so pattern must be a writable string and holds the
  // final name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) folder.error = errno;
  folder.path = pattern;
  return folder;
}

// Made and registered as one step, so that an interruption between the two
// cannot leave the folder behind.
TempDir::TempDir(std::string_view prefix, const fs::path& parent) {
  CleanupLock registry;
  const PrivateFolder folder = make_private_folder(prefix, parent);
  if (folder.error != 0)
    throw fs::filesystem_error("cannot make a temporary folder", folder.path,
                               std::error_code(folder.error, std::generic_category()));
  path_ = folder.path;
  registry.add_folder(path_);
}

TempDir::~TempDir() {
  CleanupLock registry;
  std::error_code ignored;
  // Removed before it is unregistered, so the folder stays listed while any of it remains. The
  // error code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
  registry.remove_folder(path_);
}

}  // namespace kit
