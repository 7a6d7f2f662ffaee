// One observed UDMMain64 call on a fixture: what it returned, which bytes it
// changed outside the slots it may write, which locks it took and released,
// what it read past the end of its InstanceBlock, and the messages and
// requests it sent. And the small builders of such calls the groups share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check_text.h"
#include "context.h"
#include "fixture.h"
#include "lock_trace.h"

namespace rg::host {

// One UDMMain64 call of a check: its arguments and the slots it may write.
struct Call {
  std::string label;
  std::int32_t callType = 0;
  const char* name = nullptr;
  const double* argument = nullptr;
  bool withResult = false;
  double* resultAt = nullptr;  // with a result: this pointer instead of the fixture's value
  bool unlogged = false;       // arguments the call log must not read (no-access pages)
  bool sealBlocks = false;     // each guarded block no-access while the module holds no lock on it
  bool replaceInstance = false;
  ModuleMemoryHandle instance = nullptr;
  bool replaceSimulator = false;
  ModuleMemoryHandle simulator = nullptr;
  std::vector<Allowed> allowed;
  std::vector<Area> hostHolds;    // blocks the host holds a lock on across the call
  Area failingLock = kAreaCount;  // a block whose every lock by the module yields null
};

struct Observation {
  std::int32_t result = 0;
  std::vector<Problem> problems;  // writes, locks and message forms
  std::vector<Problem> order;     // the frame's lock order (one line of its own)
  // What breaks only the ground's own handlers, each judged on a line of
  // the ground's: writes outside the fields its call type sets, blocks its
  // call type has no use for, messages and requests outside call 2.
  std::vector<Problem> groundWrites;
  std::vector<Problem> groundBlocks;
  std::vector<Problem> groundReports;
  std::vector<MessageRecord> messages;
  std::vector<QueryRecord> queries;
  std::vector<LockEvent> locks;
  std::vector<GuardFault> pastInstance;  // with a guarded InstanceBlock
  bool pastInstanceSeen = false;         // the module was handed the guarded bytes
  // Touches of each sealed block, and which blocks were sealed outside
  // the module's locks.
  std::array<std::vector<GuardFault>, kBlockCount> outsideLock;
  std::array<bool, kBlockCount> sealed = {};
  Snapshot after;
};

Observation Observe(GroupContext& context, Fixture& fixture, const Call& call);

// The fixture after call type 1 (and 2 when `stamp`), its messages dropped.
std::unique_ptr<Fixture> Prepared(GroupContext& context, const std::string& name, bool stamp);

Call MakeCall(std::string label, std::int32_t callType, std::vector<Allowed> allowed);
Call WithArguments(Call call, const char* name, const double* argument);
// Arguments every call type accepts, so that only the fault under test differs.
Call FullCall(std::int32_t callType, const std::string& label, const char* name, const double* argument);
Allowed Whole(Area area, std::size_t size);
// The InstanceBlock slots a call of `callType` may write (ground_fields.h),
// then `more`.
std::vector<Allowed> SlotsOf(const ModuleFacts& facts, std::int32_t callType, std::vector<Allowed> more);
Allowed ResultSlot();

void ExpectResult(const Observation& observation, std::int32_t expected, const std::string& label,
                  std::vector<Problem>& problems);
// A call that should do nothing but return `expected`: no byte written, the
// result value untouched, no lock left.
void ExpectNothingDone(GroupContext& context, Fixture& fixture, Call call, std::int32_t expected,
                       std::vector<Problem>& problems);
void Append(std::vector<Problem>& problems, const std::vector<Problem>& more);

// The ground's output name with room behind it, for calls whose name is not
// what they check: a read past its terminator is the read group's to see,
// not a fault of the memory this host hands out.
inline constexpr char kPaddedOutputName[8] = "M";

}  // namespace rg::host
