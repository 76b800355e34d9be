// SPDX-License-Identifier: BSD-2-Clause
#include "kit/emulator.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "kit/elf_machine.h"
#include "kit/paths.h"

namespace kit {

namespace fs = std::filesystem;

// Splits the emulator setting into words, decides whether a program must go through it, and builds
// the vector that does so. Only spaces separate words, with no quoting, and repeated spaces give
// no empty word. The setting is read again on each call, while this process's own machine is read
// once.
std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
  const char* named = std::getenv("PROCESS_DEMOS_EMULATOR");
  std::string_view rest = named != nullptr ? named : "";
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return words;
}

bool runs_through_emulator(const fs::path& program) {
  const std::vector<std::string> emulator = emulator_words();
  if (emulator.empty()) return false;
  // Under qemu-user, /proc/self/exe is the emulated program, not qemu. An
  // emulator built for our own machine means we are not emulated at all.
  static const unsigned own_machine = elf::machine_of("/proc/self/exe");
  const std::optional<fs::path> emulator_path = find_on_path(emulator.front());
  // A script's machine is 0, so the first test keeps it from matching when our own could not be
  // read.
  return own_machine != 0 && elf::machine_of(program) == own_machine && emulator_path &&
         elf::machine_of(*emulator_path) != own_machine;
}

std::vector<std::string> through_emulator(std::span<const std::string> emulator,
                                          const EmulatedStart& start) {
  std::vector<std::string> words(emulator.begin(), emulator.end());
  for (const std::string& setting : start.settings) words.insert(words.end(), {"-E", setting});
  const std::span<const std::string> argv = start.argv;
  // Options must come before the program's path, as later words are the program's own: argv {a, b}
  // for /bin/p ends as -0 a /bin/p b.
  words.insert(words.end(), {"-0", argv.empty() ? std::string() : argv[0], start.program.string()});
  if (!argv.empty()) words.insert(words.end(), argv.begin() + 1, argv.end());
  return words;
}

}  // namespace kit
