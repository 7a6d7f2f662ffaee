// Linux: what ties a group of checks to the checker's own life. Each group
// runs under a keeper: the process the checker forks, a subreaper that forks
// the group's process proper and ends as that process ended, so that the
// checker sees its exit status or signal. Whatever the module starts and
// leaves becomes the keeper's child, so that the keeper can end it all when
// the checker goes first, however it goes: the keeper watches a pipe whose
// write end the checker alone holds, and the kernel closes that end when
// the checker ends, even by SIGKILL. A SIGTERM, SIGINT or SIGHUP that would
// end the checker first ends its groups, and waits for them.
#pragma once

#if !defined(_WIN32)
#include <sys/types.h>

#include <functional>
#include <initializer_list>

namespace rg::host {

// In the checker, before its first group: the pipe and the signal handlers
// (only for a signal whose action is still the default one). Safe to call
// again; false when the pipe could not be made, and groups then end with
// the checker only when it ends them.
bool PrepareKeepers();

// In the process the checker forked for a group, at once: forks the group's
// process proper, which runs `group` (it must not return) and dies with the
// keeper; closes `groupOnly` here, which that process alone needs. Ends as
// that process ends: the same exit status, or the same signal. A SIGTERM
// stops that process with SIGKILL. Once the checker has gone, ends every
// process below the keeper, then itself.
[[noreturn]] void RunKeeper(pid_t checker, std::initializer_list<int> groupOnly, const std::function<void()>& group);

// In the checker: the keeper `keeper` runs, until KeeperDone; a signal that
// ends the checker waits for it.
void KeeperStarted(pid_t keeper);
void KeeperDone(pid_t keeper);

// In the checker, when a call of the group ran out of time: the group's
// process stopped by its keeper, and the keeper's end awaited (it is
// killed if it is slow to end). The keeper stays unreaped.
void StopKeeper(pid_t keeper);

}  // namespace rg::host
#endif
