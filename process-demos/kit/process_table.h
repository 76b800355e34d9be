// SPDX-License-Identifier: BSD-2-Clause
// The processes a run of the command started, as /proc lists them: what its
// children left running, whether a group still runs, and what it holds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/unique_fd.h"

namespace kit {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  char state = '?';  // 'Z' for a zombie, 'X' for one being reaped
  std::string name;  // its command name, as the kernel keeps it
  std::uint64_t resident_bytes = 0;

  bool dead() const { return state == 'Z' || state == 'X'; }
};

// Every process that can be seen now; one that goes while it is read is
// left out.
std::vector<ProcessEntry> list_processes();

// The processes started from first on, as far as the kernel's order of
// process IDs tells (what descends from a process came after it), that
// match: its cost is that of the IDs handed out since first, not of the
// machine's older processes. Every process when first is 0, or where the
// kernel does not say which ID it handed out last.
std::vector<ProcessEntry> processes_since(pid_t first,
                                          const std::function<bool(const ProcessEntry&)>& matches);

// The live members of the group that its leader (the first of them) started.
std::vector<ProcessEntry> group_members(pid_t group);

// Whether any process of the group is alive: a zombie waits only to be
// reaped, which no one may ever do, and runs nothing.
bool group_running(pid_t group);

// Waits, blocked, until no live process is left in any of the groups or the
// deadline passes; whether none is left.
bool wait_for_groups_to_end(std::span<const pid_t> groups,
                            std::chrono::steady_clock::time_point deadline);

// A descriptor that poll finds readable once the process has exited (a
// pidfd), or an empty one where the kernel refuses it.
UniqueFd exit_watch_of(pid_t pid);

// Whether the process's environment holds entry ("NAME=VALUE") whole;
// false when it cannot be read.
bool environment_holds(pid_t pid, std::string_view entry);

// Ends what this process's children left running that reparented to it
// (it is their subreaper), looking only at processes started from since
// on (every process, for 0, such as once the IDs may have wrapped round
// since): each child of ours that keep does not name and whose environment
// holds marker (any, when marker is empty) is killed and reaped, and so in
// turn are the children it leaves, and every zombie that keep does not
// name is reaped. One in a session that is not ours is killed with its
// whole process group (every member of such a session descends from a
// run), and so, when marker is empty, is the group of such a zombie: a
// group's kill also reaches a child being forked, which a process that
// forks and exits again and again would otherwise always be one step ahead
// of. Returns the names of those it ended. The caller holds the lock under
// which children are started, so that none is taken for an orphan between
// its start and its registration.
std::vector<std::string> end_children_left(std::string_view marker, const std::vector<pid_t>& keep,
                                           pid_t since);

}  // namespace kit
