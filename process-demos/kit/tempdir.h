// SPDX-License-Identifier: BSD-2-Clause
// Temporary folders that only the user can enter, and that go when the
// command is done with them or is interrupted.
#pragma once

#include <filesystem>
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
