// SPDX-License-Identifier: BSD-2-Clause
// A machine that runs this command under qemu-user, with no binfmt_misc
// entry for it, cannot start a program built for the same target: the
// kernel does not know the format. PROCESS_DEMOS_EMULATOR then names the
// emulator (its words separated by spaces, e.g. "qemu-aarch64 -L
// /usr/aarch64-linux-gnu"), and every such program the command starts goes
// through it.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kit {

// The emulator's words from PROCESS_DEMOS_EMULATOR, or empty when it is not
// set.
std::vector<std::string> emulator_words();
// Whether program goes through that emulator: one is named, and program is
// an ELF file for the machine this command is built for.
bool runs_through_emulator(const std::filesystem::path& program);
// A program to start through the emulator: its file, the vector it is to
// get, and the NAME=VALUE settings for it alone, not for the emulator.
struct EmulatedStart {
  std::filesystem::path program;
  std::span<const std::string> argv;
  std::span<const std::string> settings;
};
// The argument vector that starts it through the emulator whose words are
// given: argv[0] for the program by -0 (an empty one when argv is empty),
// and each setting by -E. Reads nothing but its arguments.
std::vector<std::string> through_emulator(std::span<const std::string> emulator,
                                          const EmulatedStart& start);

}  // namespace kit
