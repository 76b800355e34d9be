// SPDX-License-Identifier: BSD-2-Clause
// Which machine a file's code is for, so that a program built for another
// one can be started through an emulator: shared by process-demos and the
// test harness, which both do that.
#pragma once

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace elf {

// The ELF machine a file is built for (its e_machine), or 0 when it is no
// ELF file (a script, say).
inline unsigned machine_of(const std::filesystem::path& file) {
  Elf64_Ehdr header{};
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return 0;
  return header.e_machine;
}

}  // namespace elf
