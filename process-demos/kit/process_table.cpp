// SPDX-License-Identifier: BSD-2-Clause
#include "kit/process_table.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include "kit/unique_fd.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

// Each round ends the orphans found, whose own children come to us as they
// go; a chain deeper than this is left to the next look.
constexpr int rounds_of_orphans = 64;
constexpr std::size_t read_chunk = 4096;

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// What the file holds, read with no stream, which would throw when a
// process goes as it is read (ESRCH): then what was read before.
std::string read_whole(const fs::path& path) {
  std::string text;
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return text;
  std::array<char, read_chunk> buffer{};
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// "PID (NAME) STATE PARENT GROUP ...": the name may hold spaces and
// parentheses, so the fields after it are found from the last ')'.
std::optional<ProcessEntry> parse_stat(pid_t pid, const std::string& stat) {
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessEntry entry;
  entry.pid = pid;
  entry.name = stat.substr(open + 1, close - open - 1);
  std::istringstream fields(stat.substr(close + 1));
  if (!(fields >> entry.state >> entry.parent >> entry.group >> entry.session)) return std::nullopt;
  return entry;
}

// Whether the process is ended with its group: never a group of our own
// session, which may hold the user's other jobs, but one of a session a run
// made, every member of which descends from that run.
bool ends_with_its_group(const ProcessEntry& entry, pid_t own_session) {
  return entry.session != own_session && entry.group > 1;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> entries;
  std::error_code error;
  for (fs::directory_iterator at("/proc", error), end; !error && at != end; at.increment(error)) {
    const std::string name = at->path().filename().string();
    pid_t pid = 0;
    const auto [last, parse_error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parse_error != std::errc() || last != name.data() + name.size()) continue;
    if (std::optional<ProcessEntry> entry = parse_stat(pid, read_whole(at->path() / "stat")))
      entries.push_back(std::move(*entry));
  }
  return entries;
}

bool group_running(pid_t group) {
  const std::vector<ProcessEntry> entries = list_processes();
  return std::any_of(entries.begin(), entries.end(), [&](const ProcessEntry& entry) {
    return entry.group == group && !entry.dead();
  });
}

bool environment_holds(pid_t pid, std::string_view entry) {
  const std::string environment = read_whole(fs::path("/proc") / std::to_string(pid) / "environ");
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (std::string_view(environment).substr(start, end - start) == entry) return true;
    start = end + 1;
  }
  return false;
}

std::vector<std::string> end_children_left(std::string_view marker,
                                           const std::vector<pid_t>& keep) {
  std::vector<std::string> ended;
  const pid_t self = getpid();
  const pid_t own_session = getsid(0);
  for (int round = 0; round < rounds_of_orphans; ++round) {
    bool any = false;
    for (const ProcessEntry& entry : list_processes()) {
      if (entry.parent != self || std::find(keep.begin(), keep.end(), entry.pid) != keep.end())
        continue;
      // A process that forks and exits again and again is never seen alive
      // in a listing as slow as this one, but what it leaves are zombies of
      // ours: with no run's mark to go by, its group goes with them.
      if (entry.dead()) {
        const bool ends_group = marker.empty() && ends_with_its_group(entry, own_session);
        if (ends_group && kill(-entry.group, SIGKILL) == 0) {
          ended.push_back(entry.name);
          any = true;
        }
        reap(entry.pid);
        continue;
      }
      if (!marker.empty() && !environment_holds(entry.pid, marker)) continue;
      if (ends_with_its_group(entry, own_session)) kill(-entry.group, SIGKILL);
      kill(entry.pid, SIGKILL);
      reap(entry.pid);
      ended.push_back(entry.name);
      any = true;
    }
    if (!any) break;
  }
  return ended;
}

}  // namespace kit
