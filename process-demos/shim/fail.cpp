// SPDX-License-Identifier: BSD-2-Clause
#include "shim/fail.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kit/error.h"
#include "kit/escape.h"
#include "kit/options.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "kit/terminal.h"
#include "kit/unique_fd.h"
#include "shim/registration_list.h"

namespace {

// Runs a command with chosen exit-handler registrations made to fail, then checks that the
// failures took effect. fail_command validates the list and hands it to
// run_with_failing_registrations, which passes the shim its settings through the environment and
// gives it a file in memory to write to. Once the command is done, that file is parsed into a
// RegistrationReport, and experiment_problems compares it with the list. A mismatch replaces the
// command's own status with 125. The list has to pass registration_list_problem first, since
// registration_list_ordinals does not check its items.
constexpr std::string_view shim_name = "atexit_failure_shim.so";
// The status for a run in which the experiment did not take effect, apart
// from COMMAND's own statuses as env and timeout keep theirs.
constexpr int experiment_failed_status = 125;
// Added to a signal's number as shells do: a command ended by SIGTERM (15) gives 143.
constexpr int signal_status_base = 128;
// The descriptors the command is handed sit here and above, clear of the
// one-digit numbers a shell script gives its own files (exec 3<file).
constexpr int first_handed_fd = 10;

// fd moved to the lowest free number from first_handed_fd up.
kit::UniqueFd handed_high(kit::UniqueFd fd) {
  // A failed open passes through unchanged, so callers need test only the final result.
  if (!fd) return fd;
  return kit::UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, first_handed_fd));
}

// Turns the shim's lines into a report: "loaded", "made 1", "failed 2" give shim_loaded,
// registrations 2 and failed {2}. Lines of another shape are skipped.
RegistrationReport parse_report(const std::string& text) {
  RegistrationReport report;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (line == "loaded") {
      report.shim_loaded = true;
      continue;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    int ordinal = 0;
    const std::string_view number = line.substr(space + 1);
    if (std::from_chars(number.data(), number.data() + number.size(), ordinal).ec != std::errc())
      continue;
    // Several processes of one run may write here, each counting from 1, so the highest ordinal is
    // kept rather than a count of lines. For the same reason failed can hold an ordinal twice.
    report.registrations = std::max(report.registrations, ordinal);
    if (line.substr(0, space) == "failed") report.failed.push_back(ordinal);
  }
  return report;
}

std::string read_whole(int fd) {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // The command's writes move the file position it shares with this descriptor, so reading
    // starts from an explicit offset of 0 instead of that position.
    const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return text;
}

}  // namespace

std::optional<std::string> registration_list_problem(std::string_view list) {
  const std::string text(list);
  // The item check below takes a C string and would see nothing after a NUL, so one is refused
  // first.
  if (text.find('\0') != std::string::npos || text.size() != list.size())
    return std::string("the list holds a NUL byte");
  std::size_t length = 0;
  const char* bad = registration_list_bad_item(text.c_str(), &length);
  if (bad == nullptr) return std::nullopt;
  // bad points into text, with length giving where the item ends, as no NUL follows it inside a
  // longer list.
  const std::string item(bad, length);
  if (item.empty())
    return fmt::format("{}: an empty item; give ordinals from 1, like 1,3", kit::escaped(list));
  // A list of one item is named once, as that item.
  const std::string where = item.size() == list.size() ? "" : kit::escaped(list) + ": ";
  return fmt::format("{}\"{}\" is not an ordinal from 1 (at most {})", where, kit::escaped(item),
                     std::numeric_limits<int>::max());
}

// Expects a list that registration_list_problem accepted: an item that does not parse would come
// out as 0. Order and repeats are kept, so "3,1,3" gives 3, 1, 3.
std::vector<int> registration_list_ordinals(std::string_view list) {
  std::vector<int> ordinals;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    int ordinal = 0;
    std::from_chars(list.data() + start, list.data() + end, ordinal);
    ordinals.push_back(ordinal);
    start = end + 1;
  }
  return ordinals;
}

// options is a copy, so the variables and descriptors added here do not reach the caller's own.
FailingRun run_with_failing_registrations(std::string_view list,
                                          std::span<const std::string> command,
                                          kit::RunOptions options) {
  const auto shim = kit::libexec_file(shim_name);
  if (!shim) throw kit::Error(fmt::format("{} is not among the kit's files", shim_name));
  // The loader splits LD_PRELOAD at spaces and colons, so the shim goes by
  // a descriptor's name, whatever its path holds.
  const kit::UniqueFd shim_fd =
      handed_high(kit::UniqueFd(open(shim->c_str(), O_RDONLY | O_CLOEXEC)));
  if (!shim_fd) throw kit::Error(fmt::format("cannot open {}", shim->string()));
  // A file in memory has no path to clean up and lasts as long as a descriptor to it is open, so
  // it can still be read after the command has ended.
  const kit::UniqueFd report_fd =
      handed_high(kit::UniqueFd(memfd_create("registrations", MFD_CLOEXEC)));
  struct stat report_file {};
  if (!report_fd || fstat(report_fd.get(), &report_file) != 0)
    throw kit::Error("cannot make the shim's report file");

  // /proc/self means whichever process opens it, so the command must hold the shim at this same
  // number.
  std::string preload = fmt::format("/proc/self/fd/{}", shim_fd.get());
  // The shim goes ahead of libraries the caller already preloads, so that its functions are found
  // first, and those libraries still load.
  if (const char* earlier = std::getenv("LD_PRELOAD"); earlier != nullptr && *earlier != '\0')
    preload = fmt::format("{}:{}", preload, earlier);
  options.environment_additions.push_back("LD_PRELOAD=" + preload);
  options.environment_additions.push_back(fmt::format("FAIL_REGISTRATIONS={}", list));
  // The file is named by its inode too, so that the shim writes nothing to
  // a file that a script put on the same number.
  options.environment_additions.push_back(fmt::format("FAIL_REGISTRATIONS_REPORT={}:{}:{}",
                                                      report_fd.get(), report_file.st_dev,
                                                      report_file.st_ino));
  // Both descriptors are close-on-exec, so they must be listed here to reach the command.
  options.inherited_fds.push_back(shim_fd.get());
  options.inherited_fds.push_back(report_fd.get());

  FailingRun result;
  result.run = kit::run(command, options);
  result.report = parse_report(read_whole(report_fd.get()));
  return result;
}

std::vector<std::string> experiment_problems(std::string_view list,
                                             const RegistrationReport& report,
                                             std::string_view command_name) {
  std::vector<std::string> problems;
  // Without the shim the report is empty, and each listed ordinal would also be named as never
  // made; the one cause is given instead.
  if (!report.shim_loaded) {
    problems.push_back(
        fmt::format("the shim never loaded into {}, so no registration was made to fail "
                    "(a static or set-user-ID program ignores LD_PRELOAD)",
                    command_name));
    return problems;
  }
  // With list "1,5" and 3 registrations made, only 5 is reported.
  for (int ordinal : registration_list_ordinals(list))
    if (ordinal > report.registrations)
      problems.push_back(
          fmt::format("registration {} was never made: no program in the run of {} made "
                      "more than {}",
                      ordinal, command_name, report.registrations));
  return problems;
}

int fail_command(std::span<const std::string> args) {
  // What follows the list is COMMAND's own words, options and all.
  const kit::CommandLine line = kit::parse_command_line(args, {}, {.options_end_at_operand = true});
  if (line.help) {
    // A failed write shows at main's flush of standard output.
    (void)std::fputs(kit::command_usage().c_str(), stdout);
    return 0;
  }
  const std::vector<std::string>& words = line.operands;
  // The words must be the list, "--" and at least one word of COMMAND.
  if (words.size() < 3 || words[1] != "--") {
    // No words lack the list; "1,3" alone or "1,3 ls" lacks the "--"; "1,3 --" lacks the command.
    const char* missing = words.empty()                          ? "the list"
                          : words.size() < 2 || words[1] != "--" ? "-- after the list"
                                                                 : "a command";
    throw kit::UsageError(fmt::format("missing {}", missing));
  }
  const std::string& list = words[0];
  if (const auto problem = registration_list_problem(list)) throw kit::UsageError(*problem);
  const std::span<const std::string> command = std::span(words).subspan(2);
  const std::string name = kit::escaped(command[0]);
  if (!kit::find_on_path(command[0]))
    throw kit::Error(fmt::format("{}: not found", name), kit::not_found_status);
  kit::RunOptions options;
  options.capture = false;
  options.timed = false;
  // Text still buffered here would otherwise appear after the command's own output.
  kit::flush_standard_output();
  const FailingRun result = run_with_failing_registrations(list, command, options);
  // Tested before the report, which says nothing about a command that never started. ENOENT is
  // still possible after the PATH search, as when a script's interpreter is missing.
  if (result.run.start_errno != 0)
    throw kit::Error(
        fmt::format("{}: {}", name, result.run.describe()),
        result.run.start_errno == ENOENT ? kit::not_found_status : kit::not_runnable_status);
  const auto problems = experiment_problems(list, result.report, name);
  for (const std::string& problem : problems) kit::report(problem);
  // This comes before the command's status, so even a command that succeeded gives 125 when a
  // listed failure did not happen.
  if (!problems.empty()) return experiment_failed_status;
  return result.run.exited ? result.run.status : signal_status_base + result.run.signal;
}
