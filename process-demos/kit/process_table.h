// SPDX-License-Identifier: BSD-2-Clause
// The processes of the machine as /proc lists them: what the command needs
// to find what its children left running, and whether a group still runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kit {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  char state = '?';  // 'Z' for a zombie, 'X' for one being reaped
  std::string name;  // its command name, as the kernel keeps it

  bool dead() const { return state == 'Z' || state == 'X'; }
};

// Every process that can be seen now; one that goes while it is read is
// left out.
std::vector<ProcessEntry> list_processes();

// Whether any process of the group is alive: a zombie waits only to be
// reaped, which no one may ever do, and runs nothing.
bool group_running(pid_t group);

// Whether the process's environment holds entry ("NAME=VALUE") whole;
// false when it cannot be read.
bool environment_holds(pid_t pid, std::string_view entry);

// Ends what this process's children left running that reparented to it
// (it is their subreaper): each child of ours that keep does not name and
// whose environment holds marker (any, when marker is empty) is killed and
// reaped, and so in turn are the children it leaves, and every zombie that
// keep does not name is reaped. One in a session that is not ours is
// killed with its whole process group (every member of such a session
// descends from a run), and so, when marker is empty, is the group of such
// a zombie: a group's kill also reaches a child being forked, which a
// process that forks and exits again and again would otherwise always be
// one step ahead of. Returns the names of those it ended. The
// caller holds the lock under which children are started, so that none is
// taken for an orphan between its start and its registration.
std::vector<std::string> end_children_left(std::string_view marker, const std::vector<pid_t>& keep);

}  // namespace kit
