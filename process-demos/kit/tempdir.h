// SPDX-License-Identifier: BSD-2-Clause
// Temporary folders that only the user can enter, and that go when the
// command is done with them or is interrupted.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace kit {

// Where temporary folders go: TMPDIR (made absolute), or /tmp when it is
// unset or empty.
std::filesystem::path temp_root();
// A new folder PREFIX.XXXXXX under parent, which only the user can enter.
// On failure, error holds errno and path the name tried.
struct PrivateFolder {
  std::filesystem::path path;
  int error = 0;
};
PrivateFolder make_private_folder(std::string_view prefix,
                                  const std::filesystem::path& parent = temp_root());

// Writes parts, one after another, to the file at path (made, or emptied),
// and checks every write: throws kit::Error naming the file and why, a full
// disk or quota as "TMPDIR is full: ...", so that a file cut short is never
// taken for what was meant.
void write_scratch_file(const std::filesystem::path& path,
                        std::initializer_list<std::string_view> parts);
// Whether the file system that holds folder has no room left for this
// user's files: no block, or no inode, to give.
bool no_room_left(const std::filesystem::path& folder);
// "TMPDIR is full: " and what the disk's being full stopped.
std::string tmpdir_full(std::string_view stopped);

// A temporary folder under parent, removed with all it holds when the
// object goes, or when the command is interrupted.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "process-demos",
                   const std::filesystem::path& parent = temp_root());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&&) = delete;
  TempDir& operator=(TempDir&&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kit
