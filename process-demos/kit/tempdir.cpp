// SPDX-License-Identifier: BSD-2-Clause
#include "kit/tempdir.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "kit/interrupts.h"

namespace kit {

namespace fs = std::filesystem;

fs::path temp_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir == nullptr || *tmpdir == '\0') return "/tmp";
  // Absolute, so that a child in a folder of its own finds the same place.
  std::error_code error;
  const fs::path absolute = fs::absolute(tmpdir, error);
  return error ? fs::path(tmpdir) : absolute;
}

PrivateFolder make_private_folder(std::string_view prefix, const fs::path& parent) {
  std::string pattern = (parent / fmt::format("{}.XXXXXX", prefix)).string();
  PrivateFolder folder;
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
  fs::remove_all(path_, ignored);
  registry.remove_folder(path_);
}

}  // namespace kit
