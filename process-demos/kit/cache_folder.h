// SPDX-License-Identifier: BSD-2-Clause
// A folder of the user's own cache that no other user can change, and a
// file put in it whole.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kit {

// The folder, or why it cannot be used (one sentence); path is empty then.
struct CacheFolder {
  std::filesystem::path path;
  std::string refusal;
};

// The folder below (a relative path) under the user's cache root, XDG_CACHE_HOME when it is an
// absolute path, else HOME/.cache, made with mode 0700 where missing. The
// folder that holds the root (HOME itself) is never made. As ssh checks
// ~/.ssh, every folder from the root down must be the user's and writable
// by no one else, and every folder above it must be root's or the user's
// and, when others can write it, sticky, so that no other user can put a
// file or folder of theirs in its place.
CacheFolder user_cache_folder(const std::filesystem::path& below);

// Puts bytes in the file at path with the given mode, whole: written in a
// temporary folder beside it, which an interruption removes, then renamed
// into place, so that two runs writing the same file at once each find it
// whole. Throws kit::Error naming the file.
void put_file_whole(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace kit
