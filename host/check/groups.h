// The groups of checks. Each runs in a child process of its own with the
// module freshly loaded, so a crash or a hang ends only that group.
#pragma once

#include <string>
#include <vector>

#include "context.h"

namespace rg::host {

struct GroupSpec {
  const char* name;
  void (*run)(GroupContext& context);
  // Bare: the group makes the module's first calls itself. Otherwise UDMInit
  // has been called with a record of the host's, and the declarations come
  // from the first group.
  bool bare = false;
  // Non-null for a probe of an open choice: a crash in it is what the module
  // chose, reported as a NOTE that goes on with this text.
  const char* crashNote = nullptr;
};

// In report order; the first one loads the module and learns its facts.
const std::vector<GroupSpec>& Groups();

// interface_group.cpp
void CheckInterface(GroupContext& context);
void ProbeNullRecord(GroupContext& context);
// init_group.cpp
void CheckSecondInit(GroupContext& context);
void ProbeCallsBeforeInit(GroupContext& context);
// node_info_group.cpp
void CheckNodeInfo(GroupContext& context);
// sequence_group.cpp
void CheckSequence(GroupContext& context);
// handle_groups.cpp
void CheckMissingHandles(GroupContext& context);
void CheckFailingLocks(GroupContext& context);
void CheckHostHeldLocks(GroupContext& context);
void CheckWideHandles(GroupContext& context);
// open_probes.cpp
void ProbeNullResult5(GroupContext& context);
void ProbeNullResult6(GroupContext& context);
void ProbeNullArgument6(GroupContext& context);
void ProbeNullName5(GroupContext& context);
void ProbeLongName(GroupContext& context);
// message_group.cpp
void CheckMessages(GroupContext& context);
// The ground element's two message texts for an instance name.
std::string NameFailureText(const std::string& name);
std::string CountMismatchText(const std::string& name, long long total, long long entries);
// read_group.cpp
void CheckReads(GroupContext& context);
void ProbeUnterminatedName(GroupContext& context);
void CheckUnusedArguments(GroupContext& context);
// ground_group.cpp
void CheckOutputIndexConversion(GroupContext& context);
// ground_calls_group.cpp
void CheckGroundCalls(GroupContext& context);
// instance_groups.cpp
void CheckTwoInstances(GroupContext& context);
void ProbeParallelInstances(GroupContext& context);

}  // namespace rg::host
