// SPDX-License-Identifier: BSD-2-Clause
// lastwords' answer: the program run by `process-demos fail` with the
// exercise's registrations failing.
#include <string>
#include <vector>

#include "kit/paths.h"
#include "kit/process.h"
#include "lessons/lastwords/lastwords.h"

namespace lessons::lastwords {

Answer answer(std::uint64_t seed, const std::filesystem::path& /*file*/) {
  const std::string list = quiz::failure_list(quiz::lastwords_exercise(seed));
  const std::vector<std::string> argv = {kit::self_path().string(), "fail", list, "--",
                                         installed_program("lastwords")};
  Answer answer =
      from_run("process-demos fail " + list + " -- lastwords", kit::run(argv, answer_options()));
  if (answer.ran)
    answer.text +=
        "\nEach failed registration's message has no newline, so it runs on into the next text,\n"
        "and its handler's line is missing at exit.\n";
  return answer;
}

}  // namespace lessons::lastwords
