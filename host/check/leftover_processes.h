// Linux: the processes a group of checks leaves behind. The checker is a
// subreaper, and so is each group's keeper (group_keeper.h), so that
// whatever a group's process started and left becomes the keeper's child
// once its parent ends, and the checker's once the keeper has, rather than
// init's; each group runs in a process group of its own. What remains of a
// group is then its process group and the checker's children started since
// the group began.
#pragma once

#if !defined(_WIN32)
#include <sys/types.h>

namespace rg::host {

// Makes this process the subreaper of all it starts from now on; false when
// the system will not.
bool BecomeSubreaper();

// Whether `child`, this process's child, has ended; it stays unreaped.
bool HasEnded(pid_t child);

// When `process` (this process's child, still unreaped) started, in clock
// ticks since boot; -1 when that cannot be read.
long long StartTime(pid_t process);

// Ends and reaps every process of the process group `group` and every child
// of this process that started at `since` or later, all but the group's
// leader `group` itself, which the caller reaps afterwards (ended or not,
// unreaped it keeps its number from naming anyone else's group). Returns
// how many of them were still running (not yet ended on their own).
int EndLeftovers(pid_t group, long long since);

// In a subreaper: ends every process below this one and reaps its children,
// until it has none (or, should processes be started faster than they are
// ended, a while has passed).
void EndDescendants();

}  // namespace rg::host
#endif
