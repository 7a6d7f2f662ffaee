/*
 * Holds the table that drives the check: each row ties a report name to the function that runs the
 * group, says whether the group starts from an untouched module, and may carry the text for a
 * crash that counts as an answer. The functions are only pointed to here and are declared in
 * groups.h. Row order is significant, because groups that are not bare use declarations learned by
 * the first row; a row moved above it would run without them.
 */
#include "groups.h"

namespace rg::host {

// The table is built on the first call and lives until the process ends, so callers may keep the
// reference and pointers to its rows.
const std::vector<GroupSpec>& Groups() {
  // A new group needs a row here as well as its declaration. A null last field means a crash has
  // no excusing text; that holds for "long instance name" too, although its function is named as a
  // probe.
  static const std::vector<GroupSpec> groups = {
      {"interface", &CheckInterface, true, nullptr},
      {"UDMInit with a null record", &ProbeNullRecord, true,
       "the module crashed; the interface does not require it to accept one"},
      {"NodeInfoRecord", &CheckNodeInfo, false, nullptr},
      {"a second UDMInit", &CheckSecondInit, true, nullptr},
      {"call sequence", &CheckSequence, false, nullptr},
      {"missing handles", &CheckMissingHandles, false, nullptr},
      {"blocks that fail to lock", &CheckFailingLocks, false, nullptr},
      {"locks the host holds", &CheckHostHeldLocks, false, nullptr},
      {"handles with high bits", &CheckWideHandles, false, nullptr},
      {"messages", &CheckMessages, false, nullptr},
      {"reads", &CheckReads, false, nullptr},
      {"arguments a call does not use", &CheckUnusedArguments, false, nullptr},
      {"output index conversion", &CheckOutputIndexConversion, false, nullptr},
      {"the ground's own calls", &CheckGroundCalls, false, nullptr},
      {"two instances", &CheckTwoInstances, false, nullptr},
      {"call 5 with a null result", &ProbeNullResult5, false,
       "the module crashed; the interface leaves a null result open"},
      {"call 6 with a null result", &ProbeNullResult6, false,
       "the module crashed; the interface leaves a null result open"},
      {"call 6 with a null argument", &ProbeNullArgument6, false,
       "the module crashed; the interface leaves a null argument open"},
      {"call 5 with a null name", &ProbeNullName5, false, "the module crashed; the interface leaves a null name open"},
      {"call 2 before any UDMInit", &ProbeCallsBeforeInit, true,
       "the module crashed; the interface leaves open what a module does without the callbacks of UDMInit"},
      {"long instance name", &ProbeLongName, false, nullptr},
      {"name without a terminator", &ProbeUnterminatedName, false,
       "the module crashed; the interface promises a terminated name, this host broke that on purpose"},
      {"instances in parallel", &ProbeParallelInstances, false,
       "the module crashed; the interface promises no thread safety"},
  };
  return groups;
}

}  // namespace rg::host
