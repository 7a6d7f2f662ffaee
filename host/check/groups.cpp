#include "groups.h"

namespace rg::host {

const std::vector<GroupSpec>& Groups() {
  static const std::vector<GroupSpec> groups = {
      {"interface", &CheckInterface, true, false, nullptr},
      {"UDMInit with a null record", &ProbeNullRecord, true, false,
       "the module crashed; the interface does not require it to accept one"},
      {"NodeInfoRecord", &CheckNodeInfo, false, false, nullptr},
      {"a second UDMInit", &CheckSecondInit, true, false, nullptr},
      {"call sequence", &CheckSequence, false, false, nullptr},
      {"missing handles", &CheckMissingHandles, false, false, nullptr},
      {"blocks that fail to lock", &CheckFailingLocks, false, false, nullptr},
      {"locks the host holds", &CheckHostHeldLocks, false, false, nullptr},
      {"handles with high bits", &CheckWideHandles, false, false, nullptr},
      {"messages", &CheckMessages, false, false, nullptr},
      {"reads", &CheckReads, false, false, nullptr},
      {"arguments a call does not use", &CheckUnusedArguments, false, false, nullptr},
      {"output index conversion", &CheckOutputIndexConversion, false, false, nullptr},
      {"the ground's own calls", &CheckGroundCalls, false, false, nullptr},
      {"two instances", &CheckTwoInstances, false, false, nullptr},
      {"call 5 with a null result", &ProbeNullResult5, false, false,
       "the module crashed; the interface leaves a null result open"},
      {"call 6 with a null result", &ProbeNullResult6, false, false,
       "the module crashed; the interface leaves a null result open"},
      {"call 6 with a null argument", &ProbeNullArgument6, false, false,
       "the module crashed; the interface leaves a null argument open"},
      {"call 5 with a null name", &ProbeNullName5, false, false,
       "the module crashed; the interface leaves a null name open"},
      {"call 2 before any UDMInit", &ProbeCallsBeforeInit, true, false,
       "the module crashed; the interface leaves open what a module does without the callbacks of UDMInit"},
      {"long instance name", &ProbeLongName, false, false, nullptr},
      {"name without a terminator", &ProbeUnterminatedName, false, false,
       "the module crashed; the interface promises a terminated name, this host broke that on purpose"},
      {"instances in parallel", &ProbeParallelInstances, false, false,
       "the module crashed; the interface promises no thread safety"},
  };
  return groups;
}

}  // namespace rg::host
