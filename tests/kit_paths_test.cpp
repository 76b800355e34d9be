// SPDX-License-Identifier: BSD-2-Clause
// PATH read as a shell reads it: every entry in order, an empty one the
// current folder, and the C library's default with no PATH at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/error.h"
#include "kit/paths.h"
#include "kit/tempdir.h"

namespace {

struct PathCase {
  const char* name;
  std::optional<std::string> path;  // nullopt: PATH unset
  std::vector<std::string> folders;
};

TEST(PathFolders, ReadsEveryEntryAsAShellDoes) {
  const char* saved = std::getenv("PATH");
  const std::optional<std::string> original =
      saved != nullptr ? std::optional(saved) : std::nullopt;
  const std::vector<PathCase> cases = {
      {"two", "/usr/bin:/bin", {"/usr/bin", "/bin"}},
      {"leading_empty", ":/usr/bin", {".", "/usr/bin"}},
      {"trailing_empty", "/usr/bin:", {"/usr/bin", "."}},
      {"empty_between", "/a::/b", {"/a", ".", "/b"}},
      {"empty", "", {"."}},
      {"unset", std::nullopt, {"/bin", "/usr/bin"}},
  };
  for (const PathCase& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.path)
      setenv("PATH", row.path->c_str(), 1);
    else
      unsetenv("PATH");
    std::vector<std::string> folders;
    for (const std::filesystem::path& folder : kit::path_folders()) folders.push_back(folder);
    EXPECT_EQ(folders, row.folders);
  }
  if (original)
    setenv("PATH", original->c_str(), 1);
  else
    unsetenv("PATH");
}

// A write to a scratch file is checked to its last byte: a full disk is
// named as such, any other failure by its reason, each with the file.
TEST(ScratchFile, AFailedWriteIsNamed) {
  struct Row {
    const char* path;
    const char* said;
  };
  for (const Row& row : {
           Row{"/dev/full", "TMPDIR is full: cannot write /dev/full: No space left on device"},
           Row{"/proc/self/no-such-file",
               "cannot write /proc/self/no-such-file: No such file or directory"},
       }) {
    SCOPED_TRACE(row.path);
    try {
      kit::write_scratch_file(row.path, {"first part, ", "second part"});
      ADD_FAILURE() << "no error";
    } catch (const kit::Error& error) {
      EXPECT_STREQ(error.what(), row.said);
    }
  }
}

}  // namespace
