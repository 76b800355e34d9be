// SPDX-License-Identifier: BSD-2-Clause
// The time to judge a compiled snapback build by its facts (its debug
// information, symbols and relocations) and a traced run of it, against
// the time to compile it: the median of several runs of each, in one
// process.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builds/program_facts.h"
#include "builds/traced_run.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int runs = 9;
// The plain automatics of the shipped source's main, which the run watches.
constexpr std::array<const char*, 2> plain_automatics{"autoval", "regival"};

bool run_command(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Step>
double median_seconds(Step step) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = clock_type::now();
    if (!step()) return -1;
    seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
  }
  return median(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: judge_facts COMPILER SOURCE FOLDER TRACER\n");
    return 2;
  }
  const std::string compiler = argv[1];
  const std::string source = argv[2];
  const std::string object = std::string(argv[3]) + "/judged.o";
  const std::string program = std::string(argv[3]) + "/judged";
  const double compile = median_seconds([&] {
    return run_command({compiler, "-std=c++20", "-O0", "-x", "c++", source, "-o", program});
  });
  // The reference build the facts are read from: what its debug
  // information and its separate link add is the facts' cost too.
  const double reference = median_seconds([&] {
    return run_command({compiler, "-std=c++20", "-O0", "-g", "-ffunction-sections",
                        "-fdata-sections", "-c", "-x", "c++", source, "-o", object}) &&
           run_command({compiler, object, "-o", program});
  });
  const double facts = reference < 0 ? -1 : median_seconds([&] {
    return builds::read_program_facts({object, program}).problem.empty();
  });
  if (compile < 0 || facts < 0) {
    std::fprintf(stderr, "judge_facts: a build or the reading of its facts failed\n");
    return 1;
  }
  builds::TraceRequest request;
  request.tracer = argv[4];
  request.program = program;
  request.folder = argv[3];
  request.caller = "main";
  const builds::ProgramFacts read = builds::read_program_facts({object, program});
  for (const char* name : plain_automatics)
    if (const builds::ProgramObject* found = builds::object_named(read, name);
        found != nullptr && found->frame_offset)
      request.objects.push_back({name, *found->frame_offset, found->size});
  std::string untraced;
  const double traced = median_seconds([&] {
    const builds::TraceResult result = builds::trace_run(request);
    untraced = result.untraced;
    return result.untraced.empty() && result.jumped && result.objects.size() == 2 &&
           result.objects[0].changed && result.objects[1].changed;
  });
  if (traced < 0) {
    std::fprintf(stderr, "judge_facts: the traced run failed or did not see the writes: %s\n",
                 untraced.c_str());
    return 1;
  }
  const double added = std::max(0.0, reference - compile) + facts + traced;
  std::printf(
      "%s: compile %.1f ms; reference build with debug information %.1f ms; reading its facts "
      "%.2f ms; traced run %.2f ms; added / compile %.3f (target <= 0.5)\n",
      compiler.c_str(), compile * 1e3, reference * 1e3, facts * 1e3, traced * 1e3, added / compile);
  return 0;
}
