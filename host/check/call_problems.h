// What one observed call did wrong, found by comparing the blocks, the lock
// counts and the lock trace before and after it, and by reading the
// messages it sent. Observe (observe.h) runs these on every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "observe.h"

namespace rg::host {

// Bytes of `area` that changed outside `allowed`, named by the fixture's
// regions, a few ranges shown.
void AddWriteProblems(const Fixture& fixture, Area area, const std::vector<unsigned char>& before,
                      const std::vector<unsigned char>& after, const std::vector<Span>& allowed,
                      const std::string& label, std::vector<Problem>& problems);
// A block left with more or fewer locks than before the call.
void AddLockCountProblems(const LockCounts& before, const LockCounts& after, const Call& call,
                          std::vector<Problem>& problems);
// What the lock trace shows that counts cannot: an unlock without a lock of
// its own, a lock on a path that may lock nothing, a handle the call has no
// business with. A solver block that the ground's handler of this call type
// never locks goes to `ground`.
void AddTraceProblems(const Fixture& fixture, const Call& call, std::int32_t result,
                      const std::vector<LockEvent>& events, std::vector<Problem>& problems,
                      std::vector<Problem>& ground);
// The frame's order: the InstanceBlock locked first and the SimulatorBlock
// second, nothing more locked after a lock that failed, the SimulatorBlock
// unlocked before the InstanceBlock.
// A lock after a failed one goes to `problems`, the rest to `order`; for the
// ground, the MatrixBlock locked before the VectorBlock goes to `ground`.
void AddOrderProblems(const Fixture& fixture, const Call& call, const std::vector<LockEvent>& events,
                      std::vector<Problem>& order, std::vector<Problem>& problems, std::vector<Problem>& ground);
// A message must be terminated, fit 255 characters and begin with the
// family prefix; one that is short goes on with the instance name and " : ".
void AddMessageFormProblems(const std::string& instanceName, const MessageRecord& message, const std::string& label,
                            std::vector<Problem>& problems);

// The ground reports and asks the host only in call 2: what it sent in
// another call.
void AddOutsideCall2Problems(const Observation& observation, const std::string& label, std::vector<Problem>& problems);

}  // namespace rg::host
