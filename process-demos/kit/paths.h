// SPDX-License-Identifier: BSD-2-Clause
// Where the kit's own files are, and where a program is found: beside the
// command, or on PATH as a shell looks it up.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kit {

// The running command's own file, from /proc/self/exe.
std::filesystem::path self_path();
// The kit's private files (the shim, the tracer) and its data (sources,
// lists), found relative to the command: as installed, or else in the
// build tree's layout. Empty when neither is there.
std::filesystem::path libexec_dir();
std::filesystem::path data_dir();
// The named private file or data file, or nullopt when it is not there.
std::optional<std::filesystem::path> libexec_file(std::string_view name);
std::optional<std::filesystem::path> data_file(std::string_view name);

// One of the four programs (or any command): beside process-demos first,
// then on PATH as a shell looks it up. nullopt when not found.
std::optional<std::filesystem::path> find_program(std::string_view name);
// The folders PATH names, in its order, as execvp reads it: an empty entry
// is the current folder, and with no PATH the C library's default.
std::vector<std::filesystem::path> path_folders();
// NAME as a shell finds it: a name with a slash is that path; otherwise the
// first executable regular file of that name on PATH (an empty entry is the
// current folder), as execvp does.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace kit
