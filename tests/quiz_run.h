// SPDX-License-Identifier: BSD-2-Clause
// process-demos quiz run as a user runs it: each run gets a cache folder of
// its own, whose path needs quoting, and a TMPDIR of its own, which a
// normal run leaves as it found it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/escape.h"
#include "kit/paths.h"
#include "lessons/registry.h"
#include "run_program.h"

namespace testing_support {

// A g++ in folder that runs the shell's lines first, then the g++ that PATH
// finds; nullopt when PATH has none.
inline std::optional<std::string> g_plus_plus_after(const std::string& folder,
                                                    const std::string& lines) {
  const auto real = kit::find_on_path("g++");
  if (!real) return std::nullopt;
  const std::string path = folder + "/g++";
  std::ofstream(path) << "#!/bin/sh\n"
                      << lines << "exec " << kit::shell_quoted(real->string()) << " \"$@\"\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

class QuizRun {
 public:
  QuizRun() : scratch_("quiz") { std::filesystem::create_directory(tmp()); }
  // A cache kept between runs of the suite, for the answers that build
  // variants, so that each is built once.
  explicit QuizRun(std::string kept_cache) : QuizRun() {
    kept_cache_ = std::move(kept_cache);
    // The quiz makes the folders below the cache's root, never the root's
    // own folder; a fresh build tree has neither.
    std::filesystem::create_directories(kept_cache_);
    std::filesystem::permissions(kept_cache_, std::filesystem::perms::owner_all);
  }
  std::string cache() const {
    return kept_cache_.empty() ? scratch_.path() + "/it's cached" : kept_cache_;
  }
  std::string tmp() const { return scratch_.path() + "/tmp"; }
  bool tmp_as_it_was() const { return std::filesystem::is_empty(tmp()); }
  std::string exercise_path(const lessons::Lesson& lesson, std::uint64_t seed,
                            int level = quiz::default_level) const {
    return cache() + "/process-demos/quiz/" + lessons::exercise_file(lesson, seed, level)->name;
  }
  // A folder of the run's own, made on first use.
  std::string folder(const std::string& name) const {
    const std::string path = scratch_.path() + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }
  // env: more settings of the run's environment, after those; PATH is the
  // shell's tools and one compiler of each family unless env names one.
  RunResult quiz(std::vector<std::string> args, const std::vector<std::string>& env = {},
                 int timeout_seconds = Invocation{}.timeout_seconds) const {
    args.insert(args.begin(), {"process-demos", "quiz"});
    Invocation invocation{args};
    invocation.timeout_seconds = timeout_seconds;
    invocation.extra_env = {"XDG_CACHE_HOME=" + cache(), "TMPDIR=" + tmp()};
    invocation.extra_env.insert(invocation.extra_env.end(), env.begin(), env.end());
    const bool path_given = std::any_of(env.begin(), env.end(), [](const std::string& setting) {
      return setting.starts_with("PATH=");
    });
    if (!path_given) invocation.extra_env.push_back("PATH=" + hermetic_path({"g++", "clang++"}));
    return run_program(program_under_test(PROCESS_DEMOS_PATH), invocation);
  }

 private:
  ScratchDir scratch_;
  std::string kept_cache_;
};

}  // namespace testing_support
