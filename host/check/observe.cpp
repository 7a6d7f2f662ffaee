/*
 * Makes one module call under observation and turns what it did into lists of problems. Observe
 * snapshots the fixture, hands out guarded memory, arms lock failures and seals, makes the call,
 * then undoes all that in a fixed order before it takes the second snapshot and compares. Prepared
 * brings a fresh fixture to the state a check starts from, and the builders at the end fill in a
 * Call. Whether the module's lock calls can be seen is learnt once and kept in the GroupContext,
 * so earlier calls affect how later ones are judged. Faults that concern only the ground element
 * go to lists of their own.
 */
#include "observe.h"

#include "call_problems.h"

#include <algorithm>
#include "ground_fields.h"
#include "kit/call_log.h"

namespace rg::host {

namespace {

// Bytes the call wrote where it may not: for any element to the call's own
// line, and where only the ground's own handler would not write, to the
// ground's line.
void AddCallWriteProblems(const Fixture& fixture, const Call& call, const Snapshot& before, Observation& observation) {
  for (std::size_t area = 0; area < kAreaCount; ++area) {
    // Spans are half-open, and two passes use them. Say bytes 0 to 7 are open to each element and
    // 8 to 11 to others only, in an area of 16. The first pass reports changes in 12 to 15, the
    // second only those in 8 to 11.
    std::vector<Span> allowed;
    std::vector<Span> ground;  // without what only other elements may write
    bool narrowed = false;
    for (const Allowed& entry : call.allowed) {
      if (entry.area != area) continue;
      allowed.push_back(entry.span);
      if (entry.othersOnly) {
        narrowed = true;
      } else {
        ground.push_back(entry.span);
      }
    }
    AddWriteProblems(fixture, static_cast<Area>(area), before[area], observation.after[area], allowed, call.label,
                     observation.problems);
    // With no span for others only, the second pass would use the same spans as the first and find
    // nothing new.
    if (!narrowed) continue;
    // Bytes no element may write are the line above's alone.
    std::vector<Span> outside = ground;
    for (std::size_t i = 0; i < before[area].size(); ++i) {
      const bool open = std::any_of(allowed.begin(), allowed.end(), [i](const Span& span) { return span.Contains(i); });
      // Bytes closed to each element are passed to the second pass as if open, one by one, so that
      // a change there is not reported twice.
      if (!open) outside.push_back({i, i + 1});
    }
    AddWriteProblems(fixture, static_cast<Area>(area), before[area], observation.after[area], outside, call.label,
                     observation.groundWrites);
  }
}

// The guarded bytes of each block, their faults so far dropped; the
// InstanceBlock's through a view unless it was placed there.
void HandOutGuarded(Fixture& fixture, bool viewInstance) {
  for (std::size_t block = 0; block < kBlockCount; ++block) {
    const auto area = static_cast<Area>(block);
    GuardedBytes* const bytes = fixture.guarded(area);
    // Such a block gets no view: the module works on the block itself, and CollectGuarded skips it
    // by the same test.
    if (bytes == nullptr || !bytes->usable()) continue;
    (void)bytes->TakeFaults();
    if (area != kInstanceArea || viewInstance) ViewBlockAt(fixture.block(area).handle(), bytes->data(), bytes->size());
  }
}

// What the call reached of the guarded bytes. Past the end of a solver
// block lies the host's own memory as far as the module knows; only
// touches while sealed are judged there.
void CollectGuarded(Fixture& fixture, Observation& observation) {
  for (std::size_t block = 0; block < kBlockCount; ++block) {
    const auto area = static_cast<Area>(block);
    GuardedBytes* const bytes = fixture.guarded(area);
    if (bytes == nullptr || !bytes->usable()) continue;
    for (const GuardFault& fault : bytes->TakeFaults()) {
      // A fault inside the bytes can only come from a seal, so it means a touch without a lock;
      // the others lie beyond the end and are kept for the InstanceBlock alone.
      if (fault.inside) {
        observation.outsideLock[area].push_back(fault);
      } else if (area == kInstanceArea) {
        observation.pastInstance.push_back(fault);
      }
    }
    // A placed block is handed out without a view, so LockViewUsed could not tell that the guarded
    // bytes were in use.
    if (area == kInstanceArea && fixture.instancePlaced()) observation.pastInstanceSeen = true;
  }
}

}  // namespace

Observation Observe(GroupContext& context, Fixture& fixture, const Call& call) {
  HostServices& services = HostServices::Get();
  (void)services.TakeMessages();
  (void)services.TakeQueries();
  // The host's locks are taken before the first count and released after the second, so they stand
  // in both and cancel out. They also fall outside the recording.
  for (const Area area : call.hostHolds) (void)GlobalLock(fixture.block(area).handle());
  const Snapshot before = fixture.Take();
  const LockCounts locksBefore = fixture.Locks();

  Observation observation;
  // The flags make a null handle possible as an argument: null in `instance` or `simulator` alone
  // does not replace the fixture's handle.
  const ModuleMemoryHandle instance = call.replaceInstance ? call.instance : fixture.handleOf(kInstanceArea);
  const ModuleMemoryHandle simulator = call.replaceSimulator ? call.simulator : fixture.handleOf(kSimulatorArea);
  GuardedBytes* guarded = fixture.guardedInstance();
  // True when the InstanceBlock has guarded bytes but lives elsewhere, so the module has to be
  // shown them through a view.
  const bool viewed = guarded != nullptr && guarded->usable() && !fixture.instancePlaced();
  HandOutGuarded(fixture, viewed);
  if (call.failingLock != kAreaCount) FailLocksOf(fixture.block(call.failingLock).handle());
  context.Running(call.label);
  // Three cases: no result pointer at all, the pointer given by the caller, or the fixture's own
  // value.
  double* const result = !call.withResult ? nullptr : call.resultAt != nullptr ? call.resultAt : fixture.result();
  if (call.unlogged) context.LogNote(call.label + ": its arguments are not for the log to read");
  // Sealing needs the module's locks to be seen, or its every touch would
  // look like one outside a lock.
  const bool sealing = call.sealBlocks && context.tracing() == GroupContext::Tracing::kSeen;
  for (std::size_t area = 0; area < kBlockCount && sealing; ++area) {
    GuardedBytes* const bytes = fixture.guarded(static_cast<Area>(area));
    if (bytes == nullptr || !bytes->usable()) continue;
    observation.sealed[area] = true;
    const bool placed = area == kInstanceArea && fixture.instancePlaced();
    SealOutsideLocks(placed ? fixture.handleOf(kInstanceArea) : fixture.block(static_cast<Area>(area)).handle(), bytes);
  }
  // Recording starts after the host's setup and ends straight after the call, so that the trace
  // holds the module's locks.
  BeginLockTrace();
  const InstanceCall credited(instance);
  observation.result = call.unlogged ? context.api().UDMMain64Unlogged(call.callType, call.name, call.argument, result,
                                                                       instance, simulator)
                                     : context.api().UDMMain64(call.callType, call.name, call.argument, result,
                                                               instance, simulator);
  observation.locks = EndLockTrace();
  // Seals are lifted first, because EndLockView copies out of the views and Take reads a placed
  // block; both would run into sealed bytes.
  if (sealing) SealOutsideLocks(nullptr, nullptr);
  FailLocksOf(nullptr);
  // Asked before EndLockView, which ends every view.
  if (viewed) observation.pastInstanceSeen = LockViewUsed(fixture.instance().handle());
  EndLockView();
  CollectGuarded(fixture, observation);
  // Taken once the views are copied back, or writes the module made through a view it left locked
  // would be missing.
  observation.after = fixture.Take();
  const LockCounts locksAfter = fixture.Locks();
  for (const Area area : call.hostHolds) (void)GlobalUnlock(fixture.block(area).handle());
  observation.messages = services.TakeMessages();
  observation.queries = services.TakeQueries();

  // The first call that must lock the frame's blocks tells whether the
  // module's lock calls reach the host's wrappers.
  const bool mustLock = instance != nullptr && simulator != nullptr && call.failingLock == kAreaCount &&
                        observation.result != kResultMissingHandle && !fixture.instance().discarded() &&
                        !fixture.simulator().discarded();
  // A call with a null handle, a failing lock or a discarded block may rightly lock nothing, so it
  // proves nothing about the wrappers. The decision is made once. Sealing was settled before it,
  // so the deciding call itself runs unsealed.
  if (context.tracing() == GroupContext::Tracing::kUnknown && mustLock) {
    context.SetTracing(observation.locks.empty() ? GroupContext::Tracing::kUnseen : GroupContext::Tracing::kSeen);
  }

  AddCallWriteProblems(fixture, call, before, observation);
  AddLockCountProblems(locksBefore, locksAfter, call, observation.problems);
  // An unseen trace is empty and would look like a module that takes no locks; the lock counts
  // above are judged either way.
  if (context.tracing() == GroupContext::Tracing::kSeen) {
    AddTraceProblems(fixture, call, observation.result, observation.locks, observation.problems,
                     observation.groundBlocks);
    AddOrderProblems(fixture, call, observation.locks, observation.order, observation.problems,
                     observation.groundBlocks);
  }
  for (const MessageRecord& message : observation.messages) {
    AddMessageFormProblems(fixture.name(), message, call.label, observation.problems);
  }
  // For the ground element, messages and requests belong to call type 2 only.
  if (fixture.facts().ground && call.callType != kCallStampMatrix) {
    AddOutsideCall2Problems(observation, call.label, observation.groundReports);
  }
  return observation;
}

std::unique_ptr<Fixture> Prepared(GroupContext& context, const std::string& name, bool stamp) {
  context.LogNote("a fresh instance for " + name);
  auto fixture = std::make_unique<Fixture>(context.facts(), false, kGuardA, name);
  context.Running("call 1 preparing " + name);
  (void)context.api().UDMMain64(kCallInitialise, nullptr, nullptr, nullptr, fixture->instance().handle(),
                                fixture->simulator().handle());
  // Call 1 has stored its entry count in the simulator block by now. The matrix must be sized to
  // it before call 2 writes its entries.
  fixture->ResizeMatrix(fixture->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset));
  if (stamp) {
    context.Running("call 2 preparing " + name);
    (void)context.api().UDMMain64(kCallStampMatrix, nullptr, nullptr, nullptr, fixture->instance().handle(),
                                  fixture->simulator().handle());
  }
  (void)HostServices::Get().TakeMessages();
  // The first request whose target lies in the InstanceBlock fixes the name offset; later ones do
  // not move it. Taking the records also empties the queue for the next call.
  for (const QueryRecord& query : HostServices::Get().TakeQueries()) {
    if (query.targetInInstance && !fixture->nameOffset()) fixture->SetNameOffset(query.targetOffset);
  }
  return fixture;
}

Call MakeCall(std::string label, std::int32_t callType, std::vector<Allowed> allowed) {
  // The rest keeps its defaults: no name, argument or result pointer, the fixture's own handles,
  // no seal and no failing lock.
  Call call;
  call.label = std::move(label);
  call.callType = callType;
  call.allowed = std::move(allowed);
  return call;
}

Call WithArguments(Call call, const char* name, const double* argument) {
  call.name = name;
  call.argument = argument;
  // As `resultAt` is left alone, the result goes to the fixture's value unless the caller set
  // another pointer.
  call.withResult = true;
  return call;
}

Call FullCall(std::int32_t callType, const std::string& label, const char* name, const double* argument) {
  // No slot is open, so each changed byte is a problem until the caller fills `allowed`.
  return WithArguments(MakeCall(label, callType, {}), name, argument);
}

Allowed Whole(Area area, std::size_t size) { return {area, {0, size}}; }
std::vector<Allowed> SlotsOf(const ModuleFacts& facts, std::int32_t callType, std::vector<Allowed> more) {
  // The fields open to this call type come from the module's facts, so callers add only what lies
  // outside them.
  std::vector<Allowed> slots = InstanceSlots(facts, callType);
  slots.insert(slots.end(), more.begin(), more.end());
  return slots;
}

Allowed ResultSlot() { return {kResultArea, {kResultOffset, kResultOffset + 8}}; }

void ExpectResult(const Observation& observation, std::int32_t expected, const std::string& label,
                  std::vector<Problem>& problems) {
  if (observation.result == expected) return;
  problems.push_back({Aspect::kResult, label + " returned " + std::to_string(observation.result) + " (" +
                                           ResultCodeMeaning(observation.result) + "), expected " +
                                           std::to_string(expected) + " (" + ResultCodeMeaning(expected) + ")"});
}

void ExpectNothingDone(GroupContext& context, Fixture& fixture, Call call, std::int32_t expected,
                       std::vector<Problem>& problems) {
  // `call` is a copy, so the caller keeps its slots. With none open, a changed byte in any area is
  // a problem. The result value is reset before Observe takes its first snapshot, so a write to it
  // stands out against a known value.
  call.allowed.clear();
  fixture.ResetResult();
  const Observation observation = Observe(context, fixture, call);
  ExpectResult(observation, expected, call.label, problems);
  Append(problems, observation.problems);
}

void Append(std::vector<Problem>& problems, const std::vector<Problem>& more) {
  problems.insert(problems.end(), more.begin(), more.end());
}

}  // namespace rg::host
