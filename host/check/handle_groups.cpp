// Handles that are missing, blocks that fail to lock, and blocks the host
// itself holds a lock on across a call.
#include "groups.h"
#include "kit/text.h"
#include "observe.h"

namespace rg::host {
namespace {

// FullCall takes a pointer to this index, so it lives at namespace scope, where it outlasts each
// Call built from it.
const double kIndexOne = 1.0;

// Keeps the lock problems in their order and drops those of other aspects, for a check that runs
// calls whose values and writes it does not judge.
std::vector<Problem> OnlyLocks(const std::vector<Problem>& problems) {
  std::vector<Problem> locks;
  for (const Problem& problem : problems) {
    if (problem.aspect == Aspect::kLocks) locks.push_back(problem);
  }
  return locks;
}

// The first observed call tells whether the module's locks are traced.
void LearnTracing(GroupContext& context) {
  // CheckFailingLocks and CheckWideHandles both come through here. Once the context knows the
  // answer, no further call is spent on the question.
  if (context.tracing() != GroupContext::Tracing::kUnknown) return;
  // A fixture of its own, so that this extra call 1 touches none of the blocks a check prepares
  // for itself. Its observation is dropped; what counts is what the context learns from it.
  Fixture fixture(context.facts(), false, kGuardA, "check_tracing");
  (void)Observe(context, fixture, MakeCall("call 1", kCallInitialise, {}));
}

// Runs one call in which one block cannot be locked, and expects kResultLockFailed with nothing
// done. LearnTracing has to come first: in any state but kSeen the block is really discarded,
// while with traced locks the failure is only simulated through the Call.
void FailOne(GroupContext& context, std::int32_t callType, Area area, std::vector<Problem>& problems) {
  const std::string label = CallLabel(callType, std::string("with ") +
                                                    (area == kInstanceArea || area == kSimulatorArea ? "an " : "a ") +
                                                    kAreaNames[area] + " that fails to lock");
  // Prepared anew for each pair of call type and area, because a block discarded for one case
  // would spoil the next.
  const auto fixture = Prepared(context, "check_unlockable", true);
  Call call = FullCall(callType, label, kPaddedOutputName, &kIndexOne);
  if (context.tracing() == GroupContext::Tracing::kSeen) {
    // The host holds a lock on the block, so an unlock the module makes
    // after its own lock failed takes the host's.
    call.failingLock = area;
    call.hostHolds = {area};
  } else if (!fixture->block(area).Discard()) {
    // A block that is still locked cannot be discarded, so the module's lock would succeed and the
    // call would take its ordinary path. The problem is recorded and the call is not made, since
    // its result would say nothing about a failing lock.
    problems.push_back({Aspect::kLocks,
                        std::string("the ") + kAreaNames[area] + " could not be made to fail: it is still locked"});
    return;
  }
  ExpectNothingDone(context, *fixture, call, kResultLockFailed, problems);
}

}  // namespace

// Judges two kinds of missing handle as two lines: first the instance and simulator handles passed
// as arguments, then the vector and matrix handles stored inside the simulator block. Each half
// uses one fixture for all its calls, which works because a refused call should leave the blocks
// as they were.
void CheckMissingHandles(GroupContext& context) {
  {
    std::vector<Problem> problems;
    const auto fixture = Prepared(context, "check_handles", true);
    // Both ends are included, so this covers call types 1 to 6, twice each: twelve calls in all.
    for (std::int32_t callType = kCallInitialise; callType <= kCallOutputValue; ++callType) {
      Call call = FullCall(callType, CallLabel(callType, "without an instance handle"), kPaddedOutputName, &kIndexOne);
      call.replaceInstance = true;
      ExpectNothingDone(context, *fixture, call, kResultMissingHandle, problems);
      // Built again rather than changed, so that replaceInstance is off and only the simulator
      // handle is missing. With both missing, a module that tests just one of them would pass.
      call = FullCall(callType, CallLabel(callType, "without a simulator handle"), kPaddedOutputName, &kIndexOne);
      call.replaceSimulator = true;
      ExpectNothingDone(context, *fixture, call, kResultMissingHandle, problems);
    }
    context.Judge("missing instance or simulator handle", std::move(problems),
                  "call types 1-6 return 28195, write nothing and lock nothing");
  }
  std::vector<Problem> problems;
  const auto fixture = Prepared(context, "check_solver_handles", true);
  // Seven cases: both fields for call types 2, 3 and 4, and the vector handle alone for 6.
  for (const std::int32_t callType : {kCallStampMatrix, kCallEvaluate, kCallCheckBlocks, kCallOutputValue}) {
    for (const std::size_t field : {kSimulatorVectorHandleOffset, kSimulatorMatrixHandleOffset}) {
      // Call type 6 needs the VectorBlock only.
      if (callType == kCallOutputValue && field == kSimulatorMatrixHandleOffset) continue;
      // Saved so that the field can be put back after the call; the fixture is shared by all the
      // cases.
      const auto kept = fixture->simulator().Get<ModuleMemoryHandle>(field);
      fixture->simulator().Put<ModuleMemoryHandle>(field, nullptr);
      const std::string which = field == kSimulatorVectorHandleOffset ? "vectorHandle" : "matrixHandle";
      ExpectNothingDone(context, *fixture,
                        FullCall(callType, CallLabel(callType, "with " + which + " 0"), kPaddedOutputName, &kIndexOne),
                        kResultMissingHandle, problems);
      // Without this, the next case would start with this handle still null, and a module that
      // misses the one under test could still return the expected code.
      fixture->simulator().Put<ModuleMemoryHandle>(field, kept);
    }
  }
  // The claim is narrower than the one above: the module has to lock the simulator block to find
  // the null handle in it, so only the two solver blocks must stay unlocked.
  context.Judge("missing vector or matrix handle", std::move(problems),
                "call types 2, 3 and 4 with either handle 0, and 6 with vectorHandle 0, return 28195, write nothing "
                "and lock neither solver block");
}

void CheckFailingLocks(GroupContext& context) {
  // Must precede the wording below and each FailOne, as both depend on whether locks are traced.
  LearnTracing(context);
  const std::string how = context.tracing() == GroupContext::Tracing::kSeen
                              ? " (the module's lock fails while the host holds one on the block)"
                              : " (a discarded block)";
  {
    std::vector<Problem> problems;
    for (std::int32_t callType = kCallInitialise; callType <= kCallOutputValue; ++callType) {
      for (const Area area : {kInstanceArea, kSimulatorArea}) FailOne(context, callType, area, problems);
    }
    context.Judge("instance or simulator block that fails to lock", std::move(problems),
                  "call types 1-6 return 28003, write nothing, leave the other block unlocked and unlock no block "
                  "whose lock failed" +
                      how);
  }
  std::vector<Problem> problems;
  for (const std::int32_t callType : {kCallStampMatrix, kCallEvaluate, kCallCheckBlocks, kCallOutputValue}) {
    for (const Area area : {kVectorArea, kMatrixArea}) {
      // Call type 6 works without the matrix block, so a matrix that fails to lock is no reason
      // for it to fail.
      if (callType == kCallOutputValue && area == kMatrixArea) continue;
      FailOne(context, callType, area, problems);
    }
  }
  context.Judge("vector or matrix block that fails to lock", std::move(problems),
                "call types 2, 3 and 4 with either block, and 6 with the VectorBlock, failing to lock return 28003, "
                "write nothing, leave the other block unlocked and unlock no block whose lock failed" +
                    how);
}

// Holds a host lock on all four blocks during each call and looks for a changed count afterwards.
// An unlock too many would take the host's lock, and a missing one would leave the module's lock
// on top of it.
void CheckHostHeldLocks(GroupContext& context) {
  std::vector<Problem> problems;
  const auto fixture = Prepared(context, "check_host_locks", true);
  const double two = 2.0;
  for (std::int32_t callType = kCallInitialise; callType <= kCallOutputValue; ++callType) {
    // Call type 6 asks for output 2 here, where the other checks in these groups ask for output 1.
    Call call = FullCall(callType, CallLabel(callType, "while the host holds a lock on every block"), kPaddedOutputName,
                         callType == kCallOutputValue ? &two : &kIndexOne);
    call.hostHolds = {kInstanceArea, kSimulatorArea, kVectorArea, kMatrixArea};
    // One fixture serves all six calls, so the result is reset before each.
    fixture->ResetResult();
    Append(problems, OnlyLocks(Observe(context, *fixture, call).problems));
  }
  context.Judge("locks the host holds", std::move(problems),
                "call types 1-6 leave each block with the lock the host held on it before the call, no more and no "
                "fewer");
}

}  // namespace rg::host

namespace rg::host {

// A module that keeps a handle in 32 bits loses the bits above them. This
// platform's handles may all lie below 2^32, so the module is handed every
// block by a handle with high bits set, which the traced lock functions
// translate back.
void CheckWideHandles(GroupContext& context) {
  const char* const kName = "handles with high bits";
  LearnTracing(context);
  // This has to be settled before the handles are disguised: without the wrappers nothing would
  // translate them back, and each lock would fail whatever the module did.
  if (context.tracing() != GroupContext::Tracing::kSeen) {
    context.Skip(kName,
#if defined(_WIN32)
                 "the module's lock calls do not reach this host's wrappers, which alone can translate a handle "
                 "with high bits; the system's own handles here lie below 2^32, so a handle kept in 32 bits is "
                 "not seen"
#else
                 "the module's lock calls do not reach this host's wrappers; the global-memory layer's own "
                 "handles carry bits past the low 32 all the same, so the calls above would fail for a handle "
                 "kept in 32 bits"
#endif
    );
    return;
  }
  Fixture fixture(context.facts(), false, kGuardA, "check_wide_handles");
  // Done before call 1, so that the module never sees a narrow handle for these blocks, not even
  // in its first call.
  fixture.DisguiseHandles();
  std::vector<Problem> problems;
  // Makes one call with the given slots allowed, then compares the handle of each traced lock and
  // unlock with those of the fixture's blocks. Other problems in the observation are left out.
  const auto run = [&](std::int32_t callType, std::vector<Allowed> slots) {
    Call call = FullCall(callType, CallLabel(callType, "with handles past 32 bits"), kPaddedOutputName, &kIndexOne);
    call.allowed = SlotsOf(context.facts(), callType, std::move(slots));
    fixture.ResetResult();
    const Observation observation = Observe(context, fixture, call);
    // Only what the handles change is judged here; the rest is the call
    // sequence's.
    for (const LockEvent& event : observation.locks) {
      // For example, a handle 0x500001234 cut to 32 bits arrives as 0x1234, which equals none of
      // the block handles, so the event is reported.
      bool known = false;
      for (std::size_t area = 0; area < kBlockCount; ++area) {
        known = known || event.handle == fixture.handleOf(static_cast<Area>(area));
      }
      if (known) continue;
      problems.push_back({Aspect::kLocks, call.label + (event.lock ? " locked " : " unlocked ") +
                                              FormatHandle(event.handle) +
                                              ", no handle this host gave it: one cut to its low 32 bits?"});
    }
  };
  run(kCallInitialise, {{kSimulatorArea, {2, 8}}});
  // Call 1 has just run, so the entry count is read from the simulator block now and the matrix
  // sized to it before call 2 fills it.
  fixture.ResizeMatrix(fixture.simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset));
  // Taken after the resize, since the slots allowed below are worked out from the entry count.
  const BlockLayout& layout = fixture.layout();
  const std::size_t n = layout.entries;
  run(kCallStampMatrix, {{kMatrixArea, layout.FirstIndices(n)},
                         {kMatrixArea, layout.SecondIndices(n)},
                         {kMatrixArea, layout.EntryValues(n)}});
  run(kCallCheckBlocks, {});
  run(kCallEvaluate, {{kVectorArea, layout.RhsSlots()}, {kMatrixArea, layout.EntryValues(n)}});
  // Last, because call 6 reads out what call 3 evaluated.
  run(kCallOutputValue, {ResultSlot()});
  context.Judge(kName, std::move(problems),
                "calls 1, 2, 4, 3 and 6 on blocks whose handles have bits set past the low 32 (" +
                    FormatHandle(fixture.handleOf(kInstanceArea)) +
                    " and the like) lock and unlock those handles whole");
}

}  // namespace rg::host
