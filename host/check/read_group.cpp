// Reads past the end: the module gets its InstanceBlock in bytes that end
// at a no-access page, and call 5's name ends at one too, so any access past
// the last byte is seen (and then let through).
#include <array>
#include <cstring>

#include "groups.h"
#include "kit/text.h"
#include "observe.h"

namespace rg::host {
namespace {

// Words the first fault only, so the list must not be empty. Fault offsets count from the end of
// the block: with 400 bytes, offset 0 is byte 400, the first one past the end.
std::string Reached(const std::vector<GuardFault>& faults, std::size_t size, const std::string& what) {
  const GuardFault& first = faults.front();
  return std::string(first.write ? "wrote" : "read") + " byte " + std::to_string(size + first.offset) + " of " + what +
         " of " + std::to_string(size) + " bytes, past its end";
}

}  // namespace

namespace {

// An output is held as an index into the declarations, which is where its name comes from. A
// module without outputs is asked for "M".
std::string FirstOutputName(const ModuleFacts& facts) {
  return facts.outputVariables.empty() ? std::string("M") : facts.declarations[facts.outputVariables.front()].name;
}

// What calls 0-7 on a guarded InstanceBlock reached past its end, and on
// four sealed blocks outside their locks.
struct GuardedRun {
  // Kept apart from `outside` because CheckReads judges each of the two on its own report line,
  // with its own reason to skip.
  std::vector<Problem> past;
  std::vector<Problem> outside;
  bool seen = false;  // some call was handed the guarded bytes
  // Some call ran with the block sealed outside its locks.
  std::array<bool, kBlockCount> sealed = {};
};

// Adds what one call showed to the run. The flags are only ever switched on, so a single call that
// was watched is enough to say that the check had something to see.
void ObserveGuarded(GroupContext& context, Fixture& fixture, const Call& call, GuardedRun& run) {
  const Observation observation = Observe(context, fixture, call);
  run.seen = run.seen || observation.pastInstanceSeen;
  for (std::size_t area = 0; area < kBlockCount; ++area) {
    run.sealed[area] = run.sealed[area] || observation.sealed[area];
    // At most one problem is made for a block and call, from the first fault; a call that walks
    // through a whole sealed block would otherwise fill the report.
    if (observation.outsideLock[area].empty()) continue;
    const GuardFault& fault = observation.outsideLock[area].front();
    run.outside.push_back({fault.write ? Aspect::kWrites : Aspect::kReads,
                           call.label + (fault.write ? " wrote" : " read") + " byte " + std::to_string(fault.offset) +
                               " of its " + kAreaNames[area] +
                               " while it held no lock on it (through a pointer kept past an unlock, or from an "
                               "earlier call)"});
  }
  // Filed under reads whichever way the byte was touched, as this is the line about reaching past
  // the end; the text from Reached says whether it was read or wrote.
  if (!observation.pastInstance.empty()) {
    run.past.push_back({Aspect::kReads,
                        call.label + " " +
                            Reached(observation.pastInstance, context.facts().instanceSize, "its InstanceBlock")});
  }
}

// Runs the call types one after another on the same instance, so each call finds the state the
// earlier ones left. The caller must have guarded the fixture's blocks before.
GuardedRun RunGuarded(GroupContext& context, Fixture& fixture) {
  const ModuleFacts& facts = context.facts();
  const std::string output = FirstOutputName(facts);
  const double argument = 1.0;
  GuardedRun run;
  // Call 1 comes first because it declares the entry count that the matrix is sized by. Types 0
  // and 7, which ask for no action, come last and so run on an instance that has been fully used.
  for (const std::int32_t callType : {1, 2, 3, 4, 5, 6, 0, 7}) {
    // The matrix must have room for the entries the module declared before call 2 stamps them, so
    // the count is read back from the SimulatorBlock at this point.
    if (callType == kCallStampMatrix) {
      fixture.ResizeMatrix(fixture.simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset));
    }
    // Taken after the resize, so that the entry count and the ranges below belong to the matrix as
    // it now is.
    const BlockLayout& layout = fixture.layout();
    const std::size_t n = layout.entries;
    Call call = FullCall(callType, CallLabel(callType, ""), output.c_str(), &argument);
    // One list serves all the call types and is wider than a single call needs. ObserveGuarded
    // uses only the guard faults of the observation, so which slot a call wrote is not judged
    // here.
    call.allowed = {Whole(kInstanceArea, facts.instanceSize),
                    ResultSlot(),
                    {kSimulatorArea, {2, 8}},
                    {kMatrixArea, layout.FirstIndices(n)},
                    {kMatrixArea, layout.SecondIndices(n)},
                    {kMatrixArea, layout.EntryValues(n)},
                    {kVectorArea, layout.RhsSlots()}};
    // Makes the blocks no-access while the module holds no lock on them; without it no fault
    // outside a lock could be seen.
    call.sealBlocks = true;
    fixture.ResetResult();
    ObserveGuarded(context, fixture, call, run);
  }
  return run;
}

// The name ends, terminator included, at the last byte before the page.
void CheckNameRead(GroupContext& context) {
  const std::string output = FirstOutputName(context.facts());
  std::vector<Problem> problems;
  // One byte more than the characters, for the terminator: "M" takes two bytes, and the second is
  // the last one before the page.
  GuardedBytes name(output.size() + 1);
  // Without a no-access page there is nothing to observe, so the check ends without a report line
  // of its own.
  if (!name.usable()) return;
  // The terminator is copied too. The faults are then taken once and dropped, so that those taken
  // after the call can be put down to call 5.
  std::memcpy(name.data(), output.c_str(), output.size() + 1);
  (void)name.TakeFaults();
  // A fixture of its own with nothing guarded in it: the page behind the name is the only one this
  // check looks at.
  Fixture plain(context.facts(), false, kGuardA, "check_name_read");
  const std::string label = "call 5 with " + QuoteText(output.c_str()) + " ending at a no-access page";
  const double argument = 1.0;
  Call call = FullCall(kCallMatchOutputName, label, reinterpret_cast<const char*>(name.data()), &argument);
  call.allowed = {ResultSlot()};
  (void)Observe(context, plain, call);
  // The faults are recorded with the name's bytes and not in the observation, which is why the
  // observation is dropped and these are asked for instead.
  const std::vector<GuardFault> faults = name.TakeFaults();
  if (!faults.empty()) {
    // Offsets start at 0 for the first byte after the terminator, so that a fault at offset 0 is
    // reported as 1 byte past it. Only the first fault is told.
    problems.push_back({Aspect::kReads, label + " read " + std::to_string(faults.front().offset + 1) +
                                            " byte(s) past the name's terminator"});
  }
  context.Judge("call 5 name read", std::move(problems),
                "call 5 reads nothing past the terminator of a name that ends at a no-access page");
}

}  // namespace

// Makes up to three report lines: reads past the InstanceBlock, touches of a block outside its
// lock, and the read of call 5's name. The first two come from the same guarded run; the third
// uses its own fixture.
void CheckReads(GroupContext& context) {
  const ModuleFacts& facts = context.facts();
  auto fixture = std::make_unique<Fixture>(facts, false, kGuardA, "check_reads");
  fixture->GuardInstance();
  fixture->GuardSolverBlocks();
  // If the InstanceBlock could not be guarded the whole group stops here, the name check included,
  // and one skipped line stands for it.
  if (!fixture->guardedInstance()->usable()) {
    context.Skip("reads past the InstanceBlock", "no no-access page could be set up on this system");
    return;
  }
  GuardedRun run = RunGuarded(context, *fixture);
  // No fault means something only if the module was handed the guarded bytes. If it never was, and
  // no fault turned up either, a pass would claim what nobody saw, so the line is skipped.
  if (!run.seen && run.past.empty()) {
    context.Skip("reads past the InstanceBlock",
                 "the module's GlobalLock calls do not reach this host's wrappers, so it was never handed the "
                 "InstanceBlock that ends at a no-access page");
  } else {
    context.Judge("reads past the InstanceBlock", std::move(run.past),
                  "call types 0-7 reach no byte past the " + std::to_string(facts.instanceSize) +
                      " bytes of an InstanceBlock that ends at a no-access page");
  }
  // Only blocks that were sealed in some call are named, so the text of a pass claims no more than
  // was watched.
  std::vector<std::string> sealed;
  for (std::size_t area = 0; area < kBlockCount; ++area) {
    if (run.sealed[area]) sealed.emplace_back(kAreaNames[area]);
  }
  if (sealed.empty()) {
    context.Skip("blocks outside the module's locks",
                 "the module's lock calls do not reach this host's wrappers, so when it holds a block is not known");
  } else {
    context.Judge("blocks outside the module's locks", std::move(run.outside),
                  "call types 0-7 touch the " + Join(sealed, ", ", " and ") +
                      " only while they hold a lock on it: each is no-access from each call's start to its lock "
                      "and from its last unlock on");
  }
  // Runs whatever the two lines above said, since it does not depend on the module's locks being
  // traced.
  CheckNameRead(context);
}

namespace {

// Bytes that fault at their first byte: a pointer a call must not follow.
struct Untouchable {
  // Zero bytes in front of the page put data() at the page itself, so that even a read of the
  // first byte faults.
  GuardedBytes bytes{0};
  const char* what;
  // Takes the faults gathered since the last time, so calling it after each call puts a fault down
  // to the call that caused it. One problem is added at most, and `what` has to complete the
  // sentence "call ... read".
  bool Reached(const std::string& label, std::vector<Problem>& problems) {
    const std::vector<GuardFault> faults = bytes.TakeFaults();
    if (faults.empty()) return false;
    problems.push_back({faults.front().write ? Aspect::kWrites : Aspect::kReads,
                        label + (faults.front().write ? " wrote through " : " read ") + what});
    return true;
  }
};

}  // namespace

// Only call 5 reads `name`, only call 6 reads `argument`, and only calls 5
// and 6 write through `result`: every other call gets them pointing at a
// no-access page.
void CheckUnusedArguments(GroupContext& context) {
  const ModuleFacts& facts = context.facts();
  Untouchable name{GuardedBytes(0), "its name, which only call 5 reads"};
  Untouchable argument{GuardedBytes(0), "its argument, which only call 6 reads"};
  Untouchable result{GuardedBytes(0), "its result pointer, which only calls 5 and 6 write"};
  // All three pages are needed, because most calls are handed all three pointers at once.
  if (!name.bytes.usable() || !argument.bytes.usable() || !result.bytes.usable()) {
    context.Skip("arguments a call does not use", "no no-access page could be set up on this system");
    return;
  }
  Fixture fixture(facts, false, kGuardA, "check_arguments");
  const std::string output = facts.outputVariables.empty() ? std::string("M")
                                                           : facts.declarations[facts.outputVariables.front()].name;
  const double index = 1.0;
  std::vector<Problem> problems;
  // The same order as in RunGuarded, and for the same reason: call 1 declares the count by which
  // the matrix is sized before call 2.
  for (const std::int32_t callType : {1, 2, 3, 4, 5, 6, 0, 7}) {
    if (callType == kCallStampMatrix) {
      fixture.ResizeMatrix(fixture.simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset));
    }
    // Calls 5 and 6 each get the one input they read as a real value and the other one at its
    // page. So call 5 is still watched for touching the argument, and call 6 for touching the
    // name.
    const bool five = callType == kCallMatchOutputName;
    const bool six = callType == kCallOutputValue;
    Call call = FullCall(callType, CallLabel(callType, "with the arguments it does not use at a no-access page"),
                         five ? output.c_str() : reinterpret_cast<const char*>(name.bytes.data()),
                         six ? &index : reinterpret_cast<const double*>(argument.bytes.data()));
    // Calls 5 and 6 write their result and keep the fixture's own slot; the other types get a
    // pointer that faults if they follow it.
    if (!five && !six) call.resultAt = reinterpret_cast<double*>(result.bytes.data());
    call.unlogged = true;
    // The blocks are allowed whole, since this check is about the three arguments and not about
    // which slots a call writes.
    call.allowed = {Whole(kInstanceArea, facts.instanceSize), ResultSlot(), Whole(kSimulatorArea, kSimulatorBlockSize),
                    Whole(kVectorArea, fixture.layout().vectorSize), Whole(kMatrixArea, fixture.layout().matrixSize)};
    fixture.ResetResult();
    (void)Observe(context, fixture, call);
    (void)name.Reached(call.label, problems);
    (void)argument.Reached(call.label, problems);
    (void)result.Reached(call.label, problems);
  }
  context.Judge("arguments a call does not use", std::move(problems),
                "call types 0-7 reach no argument they have no use for: name only in call 5, argument only in "
                "call 6, result only in calls 5 and 6");
}

// Answers call 2's name request with 260 characters and no terminator. A module that looks for the
// end of the string then runs off the field, and the page behind the InstanceBlock shows whether
// it also ran off the block.
void ProbeUnterminatedName(GroupContext& context) {
  const ModuleFacts& facts = context.facts();
  const auto fixture = Prepared(context, "check_unterminated", false);
  fixture->GuardInstance();
  if (!fixture->guardedInstance()->usable()) {
    context.Skip("name without a terminator", "no no-access page could be set up on this system");
    return;
  }
  // A failing request, so the module formats the name into its message.
  fixture->AnswerName("no_terminator_", 1, false);
  const std::string label = "call 2 with a 260-byte name and no terminator";
  Call call = MakeCall(label, kCallStampMatrix, SlotsOf(facts, kCallStampMatrix, {}));
  const std::size_t n = fixture->layout().entries;
  call.allowed.push_back({kMatrixArea, fixture->layout().FirstIndices(n)});
  call.allowed.push_back({kMatrixArea, fixture->layout().SecondIndices(n)});
  call.allowed.push_back({kMatrixArea, fixture->layout().EntryValues(n)});
  const Observation observation = Observe(context, *fixture, call);
  std::vector<Problem> problems;
  for (const Problem& problem : observation.problems) {
    // Only lock and write problems count against the module here. What it makes of such a name is
    // its own choice and is told in the text of the NOTE.
    if (problem.aspect == Aspect::kLocks || problem.aspect == Aspect::kWrites) problems.push_back(problem);
  }
  // Stays 0 when no message was sent, in which case the text below leaves the length out.
  std::size_t longest = 0;
  for (const MessageRecord& message : observation.messages) longest = std::max(longest, message.text.size());
  // Whatever the host wrote, a module reads no memory it was not given: a
  // host with this very bug is where such a read brings the simulator down.
  if (!observation.pastInstance.empty()) {
    problems.push_back({Aspect::kReads, label + " " +
                                            Reached(observation.pastInstance, facts.instanceSize, "its InstanceBlock") +
                                            " (the host left the name without a terminator, which the interface does "
                                            "not allow a host; a module still reads only the block it was given)"});
  }
  // The order of the tests matters: first whether the guarded block was handed over at all, as
  // otherwise an empty fault list proves nothing, then whether the list is empty, because Reached
  // needs a first fault.
  context.Probe("name without a terminator", std::move(problems),
                "the host's request filled all 260 bytes of the name with no terminator, which the interface does "
                "not allow a host: the module " +
                    (!observation.pastInstanceSeen ? std::string("was never handed the InstanceBlock that ends at a "
                                                                 "no-access page (its locks are not traced), so "
                                                                 "what it read is not known")
                     : observation.pastInstance.empty()
                         ? std::string("read nothing past its InstanceBlock")
                         : Reached(observation.pastInstance, facts.instanceSize, "its InstanceBlock")) +
                    ", returned " + std::to_string(observation.result) + " and sent " +
                    Plural(observation.messages.size(), "message", "messages") +
                    (observation.messages.empty() ? "" : " (longest " + std::to_string(longest) + " characters)"),
                !observation.pastInstanceSeen
                    ? std::string("what it read of an unterminated name is not known")
                    : "read nothing past its InstanceBlock, returned " + std::to_string(observation.result));
}

}  // namespace rg::host
