// The call sequence group's two runs and its judges. The runs drive a fresh
// instance through calls 1, 2, 4, 3, 5 and 6 and the call types without
// action, once with the slots at odd offsets and guard 0xa5 and once at
// aligned offsets and guard 0x5a; each judge then decides one report line
// from what both runs saw.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "observe.h"

namespace rg::host {

// One call of a run whose result value is what it is judged on.
struct NamedCall {
  std::string label;
  std::string what;
  double expected = 0.0;
  std::int32_t expectedResult = kResultOk;
  Observation observation;
  double value = 0.0;
  bool untouched = false;
};

// The three fields of one matrix entry as bytes: first index, second index,
// value.
using EntryBytes = std::array<std::vector<unsigned char>, 3>;

struct RunTrace {
  BlockLayout layout;
  std::string name;
  ModuleMemoryHandle instanceHandle = nullptr;
  Observation call1;
  std::vector<unsigned char> counts;  // SimulatorBlock bytes 2-7 after call 1
  std::size_t declaredEntries = 0;
  bool layoutFits = true;
  Observation call2;
  std::vector<EntryBytes> entries;  // after call 2
  Observation call4;
  std::vector<double> values;  // what the host put in the value slots
  Observation call3;
  std::vector<std::vector<unsigned char>> rhs;  // after call 3
  std::vector<NamedCall> names;                 // call 5
  std::vector<NamedCall> outputs;               // call 6 for each output
  std::vector<NamedCall> badIndices;            // call 6 with indices no output has
  std::vector<NamedCall> otherTypes;            // call types outside 1..6
};

// The sequence on a fresh instance in `fixture`.
RunTrace RunSequence(GroupContext& context, Fixture& fixture);

struct SequenceRuns {
  const RunTrace& odd;
  const RunTrace& aligned;
  const RunTrace& high;  // slots past offset 32767, the odd run's guard
  const RunTrace& zero;  // the first slots at offset 0, the odd run's guard
};

// Collects the problems of the two runs; a problem only the aligned run
// showed says so.
void MergeRuns(std::vector<Problem>& problems, const std::vector<Problem>& oddRun,
               const std::vector<Problem>& alignedRun);

// One report line each.
void JudgeLockTracing(GroupContext& context, const RunTrace& odd);
void JudgeInitialise(GroupContext& context, const SequenceRuns& runs);
void JudgeStamp(GroupContext& context, const SequenceRuns& runs);
void JudgeNameRequest(GroupContext& context, const SequenceRuns& runs);
void JudgeHostRequests(GroupContext& context, const SequenceRuns& runs);
void JudgeMatrixEntries(GroupContext& context, const SequenceRuns& runs);
void JudgeGroundPattern(GroupContext& context, const SequenceRuns& runs);
void JudgeCheckBlocks(GroupContext& context, const SequenceRuns& runs);
void JudgeEvaluate(GroupContext& context, const SequenceRuns& runs);
void JudgeOutputNames(GroupContext& context, const SequenceRuns& runs);
void JudgeOutputValues(GroupContext& context, const SequenceRuns& runs);
void JudgeBadIndices(GroupContext& context, const SequenceRuns& runs);
void JudgeOtherTypes(GroupContext& context, const SequenceRuns& runs);
void JudgeLockOrder(GroupContext& context, const SequenceRuns& runs);
void JudgeHighOffsets(GroupContext& context, const SequenceRuns& runs);
void JudgeZeroOffsets(GroupContext& context, const SequenceRuns& runs);
// sequence_ground.cpp: the ground's own rules, a SKIP for another element.
void JudgeGroundWrites(GroupContext& context, const SequenceRuns& runs);
void JudgeGroundBlocks(GroupContext& context, const SequenceRuns& runs);
void JudgeGroundReports(GroupContext& context, const SequenceRuns& runs);

}  // namespace rg::host
