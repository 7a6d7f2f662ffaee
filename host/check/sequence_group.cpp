// The normal sequence of calls on a fresh instance, twice: with the slots
// at odd offsets and guard 0xa5, and at aligned offsets and guard 0x5a. A
// slot that holds the same bytes after both runs was written; every other
// byte must keep its guard. Each report line has a judge of its own.
#include "groups.h"
#include "kit/text.h"
#include "sequence.h"

namespace rg::host {
namespace {

using SequenceJudge = void (*)(GroupContext& context, const SequenceRuns& runs);

// In report order, after call 1's line; each decides one line.
constexpr SequenceJudge kJudges[] = {
    &JudgeStamp,        &JudgeNameRequest,   &JudgeHostRequests, &JudgeMatrixEntries, &JudgeGroundPattern,
    &JudgeCheckBlocks,  &JudgeEvaluate,      &JudgeOutputNames,  &JudgeOutputValues,  &JudgeBadIndices,
    &JudgeOtherTypes,   &JudgeLockOrder,     &JudgeHighOffsets,  &JudgeZeroOffsets,   &JudgeGroundWrites,
    &JudgeGroundBlocks, &JudgeGroundReports,
};

// Every observed call of a run, in the order they ran.
std::vector<const Observation*> CallsOf(const RunTrace& run) {
  // Call 4 stands before call 3 because RunSolverCalls makes them in that order; problems found by
  // walking this list then come out in running order.
  std::vector<const Observation*> calls = {&run.call1, &run.call2, &run.call4, &run.call3};
  for (const std::vector<NamedCall>* named : {&run.names, &run.outputs, &run.badIndices, &run.otherTypes}) {
    // The list holds pointers into the trace, so the RunTrace must outlive it and its vectors must
    // not grow while the list is in use.
    for (const NamedCall& call : *named) calls.push_back(&call.observation);
  }
  return calls;
}

// A call's result and the problems of both runs, as one line.
void JudgePlainCall(GroupContext& context, const Observation& odd, const Observation& aligned, const std::string& label,
                    const std::string& name, const std::string& detail) {
  // The result is taken from the odd run. The aligned run adds its problems through MergeRuns,
  // which drops any text the odd run already has and marks the rest "(with aligned offsets)", so a
  // fault seen in both runs is told once.
  std::vector<Problem> problems;
  ExpectResult(odd, kResultOk, label, problems);
  MergeRuns(problems, odd.problems, aligned.problems);
  context.Judge(name, std::move(problems), detail);
}

}  // namespace

// Needs only call 1 of the first run, so CheckSequence can call it before the other three runs
// start. The outcome here also tells the reader why JudgeLockOrder and JudgeGroundBlocks may skip
// their lines later.
void JudgeLockTracing(GroupContext& context, const RunTrace& odd) {
  std::size_t locks = 0;
  std::size_t unlocks = 0;
  // The conditional picks the counter itself, not a copy of it, so each event raises exactly one
  // of the two.
  for (const LockEvent& event : odd.call1.locks) (event.lock ? locks : unlocks) += 1;
  // The tracing state decides the line; the two counts only fill its text.
  if (context.tracing() == GroupContext::Tracing::kSeen) {
    context.Pass("lock tracing", "the module's GlobalLock and GlobalUnlock calls reach this host's wrappers (" +
                                     Plural(locks, "lock", "locks") + " and " + Plural(unlocks, "unlock", "unlocks") +
                                     " in call 1); every call's locks are checked one by one");
  } else {
    // A note rather than a failure: a module may reach the lock functions without passing the
    // wrappers and still lock correctly.
    context.Note("lock tracing",
                 "no GlobalLock call of the module was seen in call 1, which must lock its two "
                 "blocks: the module reaches the functions some other way, so locks are checked by "
                 "the blocks' lock counts alone",
                 "the module's locks bypass this host's wrappers: checked by lock counts alone");
  }
}

// Reads nothing but call 1, the counts and declaredEntries, all of which RunInitialise fills even
// when the layout does not fit. That is why it can run ahead of the layout test in CheckSequence.
void JudgeInitialise(GroupContext& context, const SequenceRuns& runs) {
  const RunTrace& odd = runs.odd;
  std::vector<Problem> problems;
  ExpectResult(odd.call1, kResultOk, "call 1", problems);
  MergeRuns(problems, odd.call1.problems, runs.aligned.call1.problems);
  const char* words[] = {"headerCountA", "matrixEntryCount", "headerCountB"};
  for (std::size_t w = 0; w < 3; ++w) {
    // The two runs start from different guards, so a word the module never wrote reads a5 a5 in
    // one and 5a 5a in the other. counts begins at SimulatorBlock byte 2: for w = 1 the slice
    // starts at 2 and the text names bytes 4-5.
    if (Slice(odd.counts, 2 * w, 2) != Slice(runs.aligned.counts, 2 * w, 2)) {
      problems.push_back({Aspect::kUnwritten, std::string("call 1 left ") + words[w] + " (SimulatorBlock bytes " +
                                                  std::to_string(2 + 2 * w) + "-" + std::to_string(3 + 2 * w) +
                                                  ") unwritten"});
    }
  }
  context.Judge(
      "call 1 initialise", std::move(problems),
      "with null name, argument and result, returns 0; counts " +
          std::to_string(Decode<std::uint16_t>(Slice(odd.counts, 0, 2))) + ", " + std::to_string(odd.declaredEntries) +
          ", " + std::to_string(Decode<std::uint16_t>(Slice(odd.counts, 4, 2))) +
          " at SimulatorBlock bytes 2-7; nothing else written; no lock left; " + DescribeMessages(odd.call1.messages));
}

// Covers the result and the recorded problems of call 2 only; the bytes kept in RunTrace::entries
// are not compared here.
void JudgeStamp(GroupContext& context, const SequenceRuns& runs) {
  JudgePlainCall(context, runs.odd.call2, runs.aligned.call2, "call 2", "call 2 matrix entries",
                 "with null name, argument and result, returns 0; wrote only within its " +
                     Plural(runs.odd.declaredEntries, "entry", "entries") + "; no lock left; " +
                     DescribeMessages(runs.odd.call2.messages));
}

// RunSolverCalls names no slot of its own for call 4, which is what "nothing written" in the
// detail rests on.
void JudgeCheckBlocks(GroupContext& context, const SequenceRuns& runs) {
  JudgePlainCall(context, runs.odd.call4, runs.aligned.call4, "call 4", "call 4 block check",
                 "with null name, argument and result, returns 0; nothing written; no lock left; " +
                     DescribeMessages(runs.odd.call4.messages));
}

// Relies on both runs having got past the layout test: rhs is filled only then, with one slot per
// variable of the same facts, so an index valid in the odd run is valid in the aligned one too.
void JudgeEvaluate(GroupContext& context, const SequenceRuns& runs) {
  const RunTrace& odd = runs.odd;
  std::vector<Problem> problems;
  ExpectResult(odd.call3, kResultOk, "call 3", problems);
  MergeRuns(problems, odd.call3.problems, runs.aligned.call3.problems);
  std::string slots;
  for (std::size_t i = 0; i < odd.rhs.size(); ++i) {
    // Both runs give the variables the same values, so a written slot should hold the same eight
    // bytes in each, while an untouched one still shows two different guards.
    if (odd.rhs[i] != runs.aligned.rhs[i]) {
      problems.push_back({Aspect::kUnwritten, "call 3 left right-hand-side slot " + std::to_string(i) + " unwritten"});
    } else {
      slots += (i == 0 ? "" : ", ") + FormatDouble(Decode<double>(odd.rhs[i]));
    }
  }
  context.Judge("call 3 evaluate", std::move(problems),
                "with null name, argument and result, returns 0; wrote its " +
                    Plural(odd.rhs.size(), "right-hand-side slot", "right-hand-side slots") + " (" + slots +
                    ") and nothing outside them; no lock left; " + DescribeMessages(odd.call3.messages));
}

// One line for the order of every call's locks, since a module that gets it
// wrong gets it wrong in every call.
void JudgeLockOrder(GroupContext& context, const SequenceRuns& runs) {
  // Without traced events there is no order to look at, and an empty problem list would read as if
  // the order had been checked.
  if (context.tracing() != GroupContext::Tracing::kSeen) {
    context.Skip("lock order", "the module's lock calls do not reach this host's wrappers, so their order is unseen");
    return;
  }
  constexpr std::size_t kShown = 3;
  std::vector<Problem> problems;
  std::size_t more = 0;
  // Takes the whole odd run before the aligned one, so the problems shown come from the odd run
  // first. The high and zero runs are not searched.
  for (const RunTrace* run : {&runs.odd, &runs.aligned}) {
    for (const Observation* call : CallsOf(*run)) {
      for (const Problem& problem : call->order) {
        // Keeps the first three and counts the rest: with five problems, three are shown and more
        // ends at 2.
        if (problems.size() < kShown) {
          problems.push_back(problem);
        } else {
          ++more;
        }
      }
    }
  }
  if (more != 0) problems.push_back({Aspect::kLocks, "and " + Plural(more, "more call", "more calls") + " alike"});
  context.Judge("lock order", std::move(problems),
                "every call locks the InstanceBlock, then the SimulatorBlock, and unlocks the SimulatorBlock "
                "before the InstanceBlock");
}

// Makes four runs, each on a fixture of its own, then judges them together. The odd run has to
// come first, because the high and zero layouts are built from the entry count it declares.
void CheckSequence(GroupContext& context) {
  context.LogNote("a fresh instance, slots at odd offsets, guard 0xa5");
  Fixture oddFixture(context.facts(), false, kGuardA, "check_odd");
  const RunTrace odd = RunSequence(context, oddFixture);
  JudgeLockTracing(context, odd);
  context.LogNote("a fresh instance, slots at aligned offsets, guard 0x5a");
  Fixture alignedFixture(context.facts(), true, kGuardB, "check_aligned");
  const RunTrace aligned = RunSequence(context, alignedFixture);
  context.LogNote("a fresh instance, slots at offsets past 32767, guard 0xa5");
  // Here the layout is given in full instead of by the aligned flag, and it must be sized for the
  // declared entries before the fixture exists.
  Fixture highFixture(context.facts(), HighOffsetLayout(context.facts().variables(), odd.declaredEntries), kGuardA,
                      "check_high");
  const RunTrace high = RunSequence(context, highFixture);
  context.LogNote("a fresh instance, the first slots at offset 0, guard 0xa5");
  Fixture zeroFixture(context.facts(), ZeroOffsetLayout(context.facts().variables(), odd.declaredEntries), kGuardA,
                      "check_zero");
  const RunTrace zero = RunSequence(context, zeroFixture);
  // The order in the braces is the order of the members; swapping two would compile and make the
  // judges compare the wrong runs.
  const SequenceRuns runs{odd, aligned, high, zero};
  JudgeInitialise(context, runs);
  // RunSequence stops after call 1 when the layout does not fit, leaving entries, rhs and the
  // named calls empty, so the judges below must not see such runs. The high and zero runs are not
  // tested here, since JudgeOtherLayout skips its own line when theirs do not fit.
  if (!odd.layoutFits || !aligned.layoutFits) {
    // Uses the line name of JudgeStamp, which will not run, so the failure appears where a reader
    // looks for call 2.
    context.Emit({"call 2 matrix entries",
                  Verdict::kFail,
                  "",
                  {{Aspect::kEntries, "the module declares " + std::to_string(odd.declaredEntries) +
                                          " matrix entries; their arrays do not fit the 16-bit offsets"}},
                  {}});
    context.Skip("further UDMMain64 calls", "not run: no MatrixBlock layout for the declared entries");
    return;
  }
  // The table's order is the report's order, so a new judge goes where its line should appear.
  for (const SequenceJudge judge : kJudges) judge(context, runs);
}

}  // namespace rg::host
