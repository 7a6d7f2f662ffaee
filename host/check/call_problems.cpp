/*
 * Turns what was observed around one call into problem texts: bytes changed in a block, lock
 * counts before and after, the sequence of lock events, the messages sent and the requests made.
 * Each checker appends to lists its caller owns and neither clears nor reads them, so the checkers
 * keep no state between them and can run in any order. The lock checks complement one another: the
 * counts show the net effect on each block, the trace shows which handles were locked and whether
 * unlocks had a lock to match, and the order check looks at the sequence. Findings about the
 * ground element's own choices, and about the frame's order, go to separate lists so that the
 * caller can treat them differently.
 */
#include "call_problems.h"

#include <algorithm>
#include <map>

#include "kit/call_log.h"
#include "kit/text.h"

namespace rg::host {
namespace {

// The range is half open and printed with its last byte included: 4 and 5 give "byte 4", 4 and 8
// give "bytes 4-7". The end must lie beyond the begin, since the subtraction is unsigned.
std::string ByteRange(std::size_t begin, std::size_t end) {
  return end - begin == 1 ? "byte " + std::to_string(begin)
                          : "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1);
}

// Doubles as a marker: AddWriteProblems compares region names with it to decide whether changed
// bytes with a gap between them may be joined.
constexpr const char* kUnnamed = "guard bytes";

// The first region that contains the offset gives the name, so where regions overlap their order
// in the list decides.
std::string RegionName(const std::vector<Region>& regions, std::size_t offset) {
  for (const Region& region : regions) {
    if (region.span.Contains(offset)) return region.name;
  }
  return kUnnamed;
}

}  // namespace

// Compares two snapshots of one block and adds at most one problem, however many bytes changed. A
// byte overwritten with the value it already had looks the same in both snapshots and is not
// reported.
void AddWriteProblems(const Fixture& fixture, Area area, const std::vector<unsigned char>& before,
                      const std::vector<unsigned char>& after, const std::vector<Span>& allowed,
                      const std::string& label, std::vector<Problem>& problems) {
  struct Run {
    std::size_t begin;
    std::size_t end;
    std::string region;
  };
  const std::vector<Region> regions = fixture.Regions(area);
  std::vector<Run> runs;
  const std::size_t size = std::min(before.size(), after.size());
  for (std::size_t i = 0; i < size; ++i) {
    if (before[i] == after[i]) continue;
    if (std::any_of(allowed.begin(), allowed.end(), [i](const Span& span) { return span.Contains(i); })) continue;
    // Changes at 8 and 11 in one named region become bytes 8-11, while changes at 100 and 105
    // among the guard bytes stay two ranges, because nothing ties those bytes together. Only the
    // latest run can grow, which is enough because the offsets ascend.
    std::string region = RegionName(regions, i);
    // A named field is one range however many of its bytes kept their value.
    if (!runs.empty() && runs.back().region == region && (runs.back().end == i || region != kUnnamed)) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1, std::move(region)});
    }
  }
  if (runs.empty()) return;
  std::string text = label + " wrote outside its slots: " + kAreaNames[area] + " ";
  // Keeps the text short after a call that overwrote much: with five runs, three are written out
  // and the text ends in "and 2 more ranges".
  constexpr std::size_t kShown = 3;
  for (std::size_t i = 0; i < runs.size() && i < kShown; ++i) {
    if (i != 0) text += ", ";
    text += ByteRange(runs[i].begin, runs[i].end) + " (" + runs[i].region + ")";
  }
  if (runs.size() > kShown) text += " and " + Plural(runs.size() - kShown, "more range", "more ranges");
  problems.push_back({Aspect::kWrites, text});
}

// Looks at the net change only, so a call that locks and unlocks a block equally often passes here
// whatever the order. The comparison comes before each subtraction, so the difference given to
// Plural is always positive.
void AddLockCountProblems(const LockCounts& before, const LockCounts& after, const Call& call,
                          std::vector<Problem>& problems) {
  for (std::size_t block = 0; block < kBlockCount; ++block) {
    // This only selects the extra words for a lock that was released without having been taken: if
    // the host held the block during the call, the lock that went missing was the host's.
    const bool held = std::find(call.hostHolds.begin(), call.hostHolds.end(), static_cast<Area>(block)) !=
                      call.hostHolds.end();
    if (after[block] > before[block]) {
      problems.push_back({Aspect::kLocks, call.label + " left the " + kAreaNames[block] + " locked (" +
                                              Plural(after[block] - before[block], "lock", "locks") +
                                              " more than before the call)"});
    } else if (after[block] < before[block]) {
      problems.push_back({Aspect::kLocks, call.label + " released " +
                                              Plural(before[block] - after[block], "lock", "locks") + " of the " +
                                              kAreaNames[block] + " that it had not taken" +
                                              (held ? " (the host's own lock on it is lost)" : "")});
    }
  }
}

// Walks the events in order and judges each lock by its block, the call type and the call's
// result, and each unlock by the locks that came before it on the same handle. Locks still open at
// the end are not reported here; AddLockCountProblems finds them in the counts.
void AddTraceProblems(const Fixture& fixture, const Call& call, std::int32_t result,
                      const std::vector<LockEvent>& events, std::vector<Problem>& problems,
                      std::vector<Problem>& ground) {
  // A position in this array is cast to an Area below, so the entries must stand in the order of
  // the Area values.
  const ModuleMemoryHandle handles[kBlockCount] = {fixture.handleOf(kInstanceArea), fixture.handleOf(kSimulatorArea),
                                                   fixture.handleOf(kVectorArea), fixture.handleOf(kMatrixArea)};
  const auto areaOf = [&handles](ModuleMemoryHandle handle) {
    for (std::size_t block = 0; block < kBlockCount; ++block) {
      if (handles[block] == handle) return static_cast<Area>(block);
    }
    // kAreaCount stands for a foreign handle. It is no valid index into the arrays below, so each
    // use has to test for it first.
    return kAreaCount;
  };
  // Which blocks the call type may lock: the frame's two, and the solver's
  // blocks for the call types that need them. A call type without action
  // has no handler to need them, whatever the element; which of calls 1-6
  // need them is the ground's own choice.
  const bool noAction = call.callType < kCallInitialise || call.callType > kCallOutputValue;
  bool mayLock[kBlockCount] = {true, true, !noAction, !noAction};
  bool groundMayLock[kBlockCount] = {true, true, true, true};
  if (fixture.facts().ground) {
    const bool solver = call.callType == kCallStampMatrix || call.callType == kCallEvaluate ||
                        call.callType == kCallCheckBlocks;
    // For the ground, an output call may lock the VectorBlock but not the MatrixBlock, and an
    // initialise call neither. This narrower table is consulted only after the general one has
    // allowed the lock, so one lock is never reported by both.
    groundMayLock[kVectorArea] = solver || call.callType == kCallOutputValue;
    groundMayLock[kMatrixArea] = solver;
  }
  // True only if the call deliberately passes a null handle for one of the frame's two blocks. In
  // that case no lock at all is expected before the missing-handle result; otherwise the frame's
  // own locks are in order and only the solver's blocks count.
  const bool frameMissing = (call.replaceInstance && call.instance == nullptr) ||
                            (call.replaceSimulator && call.simulator == nullptr);
  std::map<ModuleMemoryHandle, long> balance;
  std::map<ModuleMemoryHandle, bool> failed;
  for (const LockEvent& event : events) {
    const Area area = areaOf(event.handle);
    const std::string what = area == kAreaCount
                                 ? "a handle that is none of the instance's blocks (" + FormatHandle(event.handle) + ")"
                                 : std::string("the ") + kAreaNames[area];
    if (event.lock) {
      if (area == kAreaCount) {
        problems.push_back({Aspect::kLocks, call.label + " locked " + what});
      } else if (!mayLock[area]) {
        problems.push_back({Aspect::kLocks, call.label + " locked " + what + ", which call type " +
                                                std::to_string(call.callType) + " has no use for"});
      } else if (!groundMayLock[area]) {
        ground.push_back({Aspect::kLocks, call.label + " locked " + what + ", which the ground's call type " +
                                              std::to_string(call.callType) + " has no use for"});
      }
      // Stands apart from the chain above, so one lock can add two problems: one for the call type
      // and one for the result.
      if (result == kResultMissingHandle && (frameMissing || area == kVectorArea || area == kMatrixArea)) {
        problems.push_back({Aspect::kLocks, call.label + " locked " + what + " on its way to 28195, which locks " +
                                                (frameMissing ? "nothing" : "neither solver block")});
      }
      // Only a lock that yielded raises the balance. After a failed lock the balance is still 0,
      // so an unlock takes it to -1 and is reported, with the failure named as the cause.
      if (event.yielded) {
        ++balance[event.handle];
      } else {
        failed[event.handle] = true;
      }
    } else if (--balance[event.handle] < 0) {
      problems.push_back({Aspect::kLocks,
                          call.label + " unlocked " + what +
                              (failed[event.handle] ? " after its lock had failed" : " more often than it locked it")});
      // Without this reset one surplus unlock would spoil the rest of the trace: from -1, a later
      // correct lock and unlock would go to 0 and back to -1 and be reported too.
      balance[event.handle] = 0;
    }
  }
}

namespace {

std::string BlockName(const Fixture& fixture, ModuleMemoryHandle handle) {
  for (std::size_t block = 0; block < kBlockCount; ++block) {
    if (fixture.handleOf(static_cast<Area>(block)) == handle) return std::string("the ") + kAreaNames[block];
  }
  return "a handle that is none of the instance's blocks (" + FormatHandle(handle) + ")";
}

// Index of the last event for `handle` of the given kind, or -1.
long LastEvent(const std::vector<LockEvent>& events, ModuleMemoryHandle handle, bool lock) {
  // The test looks at i before lowering it, so index 0 is still visited and an empty list ends at
  // once, although i is unsigned and can never be negative.
  for (std::size_t i = events.size(); i-- > 0;) {
    if (events[i].handle == handle && events[i].lock == lock) return static_cast<long>(i);
  }
  return -1;
}

// Index of the first event for `handle` of the given kind, or -1.
long FirstEvent(const std::vector<LockEvent>& events, ModuleMemoryHandle handle, bool lock) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].handle == handle && events[i].lock == lock) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

// Checks the sequence in three parts: the first two locks against the frame, the last unlocks of
// the frame's blocks, and the ground's order for the solver blocks. A mismatch in the first part
// ends the check, since the later parts assume that the frame was locked as expected.
void AddOrderProblems(const Fixture& fixture, const Call& call, const std::vector<LockEvent>& events,
                      std::vector<Problem>& order, std::vector<Problem>& problems, std::vector<Problem>& ground) {
  // Unlocks are left out so that positions 0 and 1 are the first two lock attempts, failed ones
  // included. The pointers refer into events, which must not change while they are in use.
  std::vector<const LockEvent*> locks;
  for (const LockEvent& event : events) {
    if (event.lock) locks.push_back(&event);
  }
  const ModuleMemoryHandle frame[] = {fixture.handleOf(kInstanceArea), fixture.handleOf(kSimulatorArea)};
  // A call that stops after no lock or one lock is not faulted for that here; only the locks it
  // did attempt are compared.
  for (std::size_t i = 0; i < 2 && i < locks.size(); ++i) {
    if (locks[i]->handle != frame[i]) {
      order.push_back({Aspect::kLocks, call.label + " locked " + BlockName(fixture, locks[i]->handle) +
                                           (i == 0 ? " first" : " second") + ", where the frame locks the " +
                                           kAreaNames[i] + (i == 0 ? " first" : " second")});
      return;
    }
    // A failed lock is acceptable as the last one. If the InstanceBlock's lock fails and a second
    // lock follows, the size 2 exceeds 1 and the call is reported for going on.
    if (!locks[i]->yielded && locks.size() > i + 1) {
      problems.push_back({Aspect::kLocks, call.label + " went on to lock " + BlockName(fixture, locks[i + 1]->handle) +
                                              " after the " + kAreaNames[i] + "'s lock had failed"});
      return;
    }
  }
  const long instanceUnlock = LastEvent(events, frame[0], false);
  const long simulatorUnlock = LastEvent(events, frame[1], false);
  // With locks at 0 and 1, an InstanceBlock unlock at 2 and a SimulatorBlock unlock at 3 are
  // reported, since 3 > 2. The first test is needed because a missing InstanceBlock unlock is -1,
  // which any SimulatorBlock unlock would exceed.
  if (instanceUnlock >= 0 && simulatorUnlock > instanceUnlock) {
    order.push_back({Aspect::kLocks, call.label + " unlocked the InstanceBlock before the SimulatorBlock; the "
                                                  "frame unlocks them in the reverse order of its locks"});
  }
  const long vectorLock = FirstEvent(events, fixture.handleOf(kVectorArea), true);
  const long matrixLock = FirstEvent(events, fixture.handleOf(kMatrixArea), true);
  // Both locks must have been found: a missing MatrixBlock lock is -1 and would otherwise count as
  // earlier than the VectorBlock's.
  if (fixture.facts().ground && vectorLock >= 0 && matrixLock >= 0 && matrixLock < vectorLock) {
    ground.push_back({Aspect::kLocks, call.label + " locked the MatrixBlock before the VectorBlock"});
  }
}

// Checks the form in steps that build on each other: terminator, length, family prefix, instance
// name. A missing terminator or a wrong prefix ends the check, while excess length does not, so an
// overlong message can be reported for its prefix or name as well.
void AddMessageFormProblems(const std::string& instanceName, const MessageRecord& message, const std::string& label,
                            std::vector<Problem>& problems) {
  const std::string level = "level " + std::to_string(message.level);
  if (!message.terminated) {
    problems.push_back({Aspect::kMessages, label + " sent a message at " + level + " with no terminator within " +
                                               std::to_string(kMessageReadLimit) + " bytes"});
    return;
  }
  const std::string& text = message.text;
  if (text.size() > (kMessageBufferSize - 1)) {
    problems.push_back({Aspect::kMessages, label + " sent a message of " + std::to_string(text.size()) +
                                               " characters at " + level + ", more than " +
                                               std::to_string((kMessageBufferSize - 1))});
  }
  // sizeof counts the terminating NUL of the prefix, which is not part of the text to compare.
  const std::size_t prefixLength = sizeof MODULE_MESSAGE_FAMILY_PREFIX - 1;
  // A text shorter than the prefix, even an empty one, compares unequal here instead of going out
  // of range. Past this point the text is at least as long as the prefix, which the next
  // comparison needs for its start position.
  if (text.compare(0, prefixLength, MODULE_MESSAGE_FAMILY_PREFIX) != 0) {
    problems.push_back({Aspect::kMessages, label + " sent a message at " + level + " that does not begin with \"" +
                                               MODULE_MESSAGE_FAMILY_PREFIX + "\": " + QuoteText(text.c_str(), 80)});
    return;
  }
  constexpr std::size_t kShortName = 64;
  // The name is compared only where it can be expected whole: names of more than 64 characters are
  // passed over, and so is a text that fills the buffer, as it may have been cut short.
  if (instanceName.size() <= kShortName && text.size() < (kMessageBufferSize - 1) &&
      text.compare(prefixLength, instanceName.size() + sizeof MODULE_MESSAGE_NAME_SEPARATOR - 1,
                   instanceName + MODULE_MESSAGE_NAME_SEPARATOR) != 0) {
    problems.push_back({Aspect::kMessages,
                        label + " sent a message at " + level +
                            " that does not go on with the instance name and \" : \": " + QuoteText(text.c_str(), 80)});
  }
}

// The call type is not looked at, so the caller must leave out call 2 itself. Messages and
// requests each add at most one problem, however many there were.
void AddOutsideCall2Problems(const Observation& observation, const std::string& label, std::vector<Problem>& problems) {
  if (!observation.messages.empty()) {
    problems.push_back({Aspect::kMessages,
                        label + " sent " + DescribeMessages(observation.messages) + "; only call 2 reports"});
  }
  if (!observation.queries.empty()) {
    problems.push_back({Aspect::kRequest, label + " made " + Plural(observation.queries.size(), "request", "requests") +
                                              " of the host; only call 2 asks for anything"});
  }
}

}  // namespace rg::host
