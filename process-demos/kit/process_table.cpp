// SPDX-License-Identifier: BSD-2-Clause
#include "kit/process_table.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each round ends the orphans found, whose own children come to us as they
// go; a chain deeper than this is left to the next look.
constexpr int rounds_of_orphans = 64;
constexpr std::size_t read_chunk = 4096;
// The fields of /proc/PID/stat after the name that are read: the state is
// the first, the resident pages the 22nd.
constexpr std::size_t stat_fields_read = 22;
constexpr std::size_t resident_field = 21;
constexpr std::string_view thread_group_label = "\nTgid:\t";

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// What the file holds, read with no stream, which would throw when a
// process goes as it is read (ESRCH): then what was read before.
std::string read_whole(const char* path) {
  std::string text;
  const UniqueFd file(open(path, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return text;
  std::array<char, read_chunk> buffer{};
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::string proc_file(pid_t pid, std::string_view file) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(file);
}

template <typename Number>
std::optional<Number> number_in(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// "PID (NAME) STATE PARENT GROUP SESSION ... RSS ...": the name may hold
// spaces and parentheses, so the fields after it are found from the last ')'.
std::optional<ProcessEntry> parse_stat(pid_t pid, std::string_view stat) {
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::array<std::string_view, stat_fields_read> fields{};
  std::string_view rest = stat.substr(close + 1);
  for (std::string_view& field : fields) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    field = rest.substr(0, rest.find(' '));
    rest.remove_prefix(field.size());
  }
  const auto parent = number_in<pid_t>(fields[1]);
  const auto group = number_in<pid_t>(fields[2]);
  const auto session = number_in<pid_t>(fields[3]);
  const auto pages = number_in<std::uint64_t>(fields[resident_field]);
  if (fields[0].size() != 1 || !parent || !group || !session || !pages) return std::nullopt;
  static const auto page_size = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return ProcessEntry{pid,
                      *parent,
                      *group,
                      *session,
                      fields[0][0],
                      std::string(stat.substr(open + 1, close - open - 1)),
                      *pages * page_size};
}

std::optional<ProcessEntry> entry_of(pid_t pid) {
  return parse_stat(pid, read_whole(proc_file(pid, "stat").c_str()));
}

// Whether the ID is a process's, not a thread's: /proc answers for both.
bool leads_its_threads(pid_t pid) {
  const std::string status = read_whole(proc_file(pid, "status").c_str());
  const std::size_t at = status.find(thread_group_label);
  if (at == std::string::npos) return false;
  return number_in<pid_t>(std::string_view(status).substr(at + thread_group_label.size())) == pid;
}

// The last ID the kernel handed out, and the first it will not hand out,
// or nullopt where it does not say.
std::optional<pid_t> last_id_handed_out() {
  return number_in<pid_t>(read_whole("/proc/sys/kernel/ns_last_pid"));
}

pid_t id_bound() {
  static const pid_t bound =
      number_in<pid_t>(read_whole("/proc/sys/kernel/pid_max")).value_or(1 << 22);
  return bound;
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
    if (std::optional<ProcessEntry> entry = entry_of(pid)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<ProcessEntry> processes_since(pid_t first,
                                          const std::function<bool(const ProcessEntry&)>& matches) {
  std::vector<ProcessEntry> found;
  const std::optional<pid_t> last = last_id_handed_out();
  if (first <= 0 || !last) {
    for (ProcessEntry& entry : list_processes())
      if (matches(entry)) found.push_back(std::move(entry));
    return found;
  }
  auto look_at = [&](pid_t pid) {
    // Most IDs of the range belong to no process by now, or to other users'
    // short-lived ones: a kill of no signal says so without a walk of /proc.
    if (kill(pid, 0) != 0 && errno == ESRCH) return;
    std::optional<ProcessEntry> entry = entry_of(pid);
    if (entry && matches(*entry) && leads_its_threads(pid)) found.push_back(std::move(*entry));
  };
  // The IDs wrap round at the bound, back to the low ones.
  const pid_t end = *last >= first ? *last : id_bound() - 1;
  for (pid_t pid = first; pid <= end; ++pid) look_at(pid);
  if (*last < first)
    for (pid_t pid = 1; pid <= *last; ++pid) look_at(pid);
  return found;
}

std::vector<ProcessEntry> group_members(pid_t group) {
  // Nothing of it is left: no need to look further.
  if (kill(-group, 0) != 0) return {};
  return processes_since(
      group, [group](const ProcessEntry& entry) { return entry.group == group && !entry.dead(); });
}

bool group_running(pid_t group) { return !group_members(group).empty(); }

bool wait_for_groups_to_end(std::span<const pid_t> groups, Clock::time_point deadline) {
  for (;;) {
    std::vector<UniqueFd> watched;
    std::vector<pollfd> exits;
    bool any_left = false;
    for (pid_t group : groups)
      for (const ProcessEntry& member : group_members(group)) {
        any_left = true;
        UniqueFd exit = exit_watch_of(member.pid);
        if (exit) exits.push_back(pollfd{exit.get(), POLLIN, 0});
        watched.push_back(std::move(exit));
      }
    if (!any_left) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // A member whose end cannot be watched (it went before its pidfd was
    // made, or pidfds are refused) is looked at again in a moment.
    constexpr long long moment_ms = 10;
    const long long wait_ms = exits.size() == watched.size()
                                  ? left.count()
                                  : std::min<long long>(left.count(), moment_ms);
    if (exits.empty()) {
      poll(nullptr, 0, static_cast<int>(wait_ms));
    } else {
      // Any one member's end is enough to look again: what it started may
      // have joined the group meanwhile.
      poll(exits.data(), exits.size(), static_cast<int>(wait_ms));
    }
  }
}

UniqueFd exit_watch_of(pid_t pid) {
  // Called through syscall: the C library's header declares it without C
  // linkage.
  return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

bool environment_holds(pid_t pid, std::string_view entry) {
  const std::string environment = read_whole(proc_file(pid, "environ").c_str());
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (std::string_view(environment).substr(start, end - start) == entry) return true;
    start = end + 1;
  }
  return false;
}

std::vector<std::string> end_children_left(std::string_view marker, const std::vector<pid_t>& keep,
                                           pid_t since) {
  std::vector<std::string> ended;
  const pid_t self = getpid();
  const pid_t own_session = getsid(0);
  auto ours = [&](const ProcessEntry& entry) {
    return entry.parent == self && std::find(keep.begin(), keep.end(), entry.pid) == keep.end();
  };
  for (int round = 0; round < rounds_of_orphans; ++round) {
    bool any = false;
    for (const ProcessEntry& entry : processes_since(since, ours)) {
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
