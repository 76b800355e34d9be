// SPDX-License-Identifier: BSD-2-Clause
#include "kit/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

// The build sets both from the install's layout; the usual layout stands
// in for a tool that reads this file alone.
#ifndef KIT_BIN_TO_LIBEXEC
#define KIT_BIN_TO_LIBEXEC "../libexec/process-demos"
#endif
#ifndef KIT_BIN_TO_DATA
#define KIT_BIN_TO_DATA "../share/process-demos"
#endif

namespace kit {
namespace {

namespace fs = std::filesystem;

// What PATH is taken to be when it is unset, as the C library's execvp
// takes it.
constexpr std::string_view default_path = "/bin:/usr/bin";

bool is_executable_file(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The installed folder, or the build tree's when only that is there: a
// message about a missing file then names where the install keeps it.
fs::path first_existing(const fs::path& installed, const fs::path& build_tree) {
  std::error_code error;
  if (!fs::is_directory(installed, error) && fs::is_directory(build_tree, error)) return build_tree;
  return installed;
}

std::optional<fs::path> file_in(const fs::path& folder, std::string_view name) {
  if (folder.empty()) return std::nullopt;
  fs::path path = folder / name;
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  return path;
}

}  // namespace

fs::path self_path() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

fs::path libexec_dir() {
  const fs::path bin = self_path().parent_path();
  return first_existing((bin / KIT_BIN_TO_LIBEXEC).lexically_normal(),
                        (bin / "../libexec/process-demos").lexically_normal());
}

fs::path data_dir() {
  const fs::path bin = self_path().parent_path();
  return first_existing((bin / KIT_BIN_TO_DATA).lexically_normal(),
                        (bin / "../share/process-demos").lexically_normal());
}

std::optional<fs::path> libexec_file(std::string_view name) { return file_in(libexec_dir(), name); }
std::optional<fs::path> data_file(std::string_view name) { return file_in(data_dir(), name); }

std::optional<fs::path> find_program(std::string_view name) {
  const fs::path beside = self_path().parent_path() / name;
  if (name.find('/') == std::string_view::npos && is_executable_file(beside)) return beside;
  return find_on_path(name);
}

std::vector<fs::path> path_folders() {
  const char* path_variable = std::getenv("PATH");
  const std::string_view search = path_variable != nullptr ? path_variable : default_path;
  std::vector<fs::path> folders;
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string_view::npos) end = search.size();
    folders.emplace_back(start == end ? fs::path(".")
                                      : fs::path(search.substr(start, end - start)));
    start = end + 1;
  }
  return folders;
}

std::optional<fs::path> find_on_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return fs::path(name);
  for (const fs::path& folder : path_folders()) {
    fs::path candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace kit
