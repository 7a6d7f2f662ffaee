// The judge of the run with every slot past offset 32767: a module that
// reads an offset with the wrong width or sign writes elsewhere there, or
// not at all, so each call must do what it did with small offsets.
#include <set>

#include "kit/call_log.h"
#include "sequence.h"

namespace rg::host {
namespace {

constexpr const char* kWhere = " (with slots past offset 32767)";

// The high run's problems of kinds the odd run did not show: the offsets'
// own, not the same fault again at other bytes.
void AddNewProblems(const Observation& odd, const Observation& high, std::vector<Problem>& problems) {
  std::set<Aspect> seen;
  for (const Problem& problem : odd.problems) seen.insert(problem.aspect);
  for (const Problem& problem : high.problems) {
    if (seen.count(problem.aspect) == 0) problems.push_back({problem.aspect, problem.text + kWhere});
  }
  if (high.result != odd.result) {
    problems.push_back({Aspect::kResult, "a call returned " + std::to_string(high.result) + kWhere + ", not " +
                                             std::to_string(odd.result) + " as with small offsets"});
  }
}

void CompareOutputs(const std::vector<NamedCall>& odd, const std::vector<NamedCall>& high,
                    std::vector<Problem>& problems) {
  for (std::size_t k = 0; k < odd.size() && k < high.size(); ++k) {
    AddNewProblems(odd[k].observation, high[k].observation, problems);
    if (Bits(odd[k].value) == Bits(high[k].value)) continue;
    problems.push_back({Aspect::kValue, high[k].label + " gave " + FormatDouble(high[k].value) + kWhere + ", not " +
                                            FormatDouble(odd[k].value) + " as with small offsets"});
  }
}

}  // namespace

void JudgeHighOffsets(GroupContext& context, const SequenceRuns& runs) {
  const RunTrace& odd = runs.odd;
  const RunTrace& high = runs.high;
  const char* const kName = "slots past offset 32767";
  if (!high.layoutFits) {
    context.Skip(kName, "the declared entries' arrays do not fit the 16-bit offsets when they start past 32767");
    return;
  }
  std::vector<Problem> problems;
  AddNewProblems(odd.call1, high.call1, problems);
  AddNewProblems(odd.call2, high.call2, problems);
  AddNewProblems(odd.call4, high.call4, problems);
  AddNewProblems(odd.call3, high.call3, problems);
  for (std::size_t k = 0; k < odd.entries.size() && k < high.entries.size(); ++k) {
    if (odd.entries[k] == high.entries[k]) continue;
    problems.push_back({Aspect::kEntries, "call 2 wrote entry " + std::to_string(k) + kWhere +
                                              " otherwise than with small offsets, or not at all"});
  }
  for (std::size_t i = 0; i < odd.rhs.size() && i < high.rhs.size(); ++i) {
    if (odd.rhs[i] == high.rhs[i]) continue;
    problems.push_back({Aspect::kUnwritten, "call 3 wrote right-hand-side slot " + std::to_string(i) + kWhere +
                                                " otherwise than with small offsets, or not at all"});
  }
  CompareOutputs(odd.names, high.names, problems);
  CompareOutputs(odd.outputs, high.outputs, problems);
  context.Judge(kName, std::move(problems),
                "value slots at " + std::to_string(high.layout.valueOffset) + ", right-hand sides at " +
                    std::to_string(high.layout.rhsOffset) + ", index and value arrays at " +
                    std::to_string(high.layout.firstIndexOffset) + ", " +
                    std::to_string(high.layout.secondIndexOffset) + " and " +
                    std::to_string(high.layout.matrixValueOffset) +
                    ": calls 1-6 write and report what they do with small offsets");
}

}  // namespace rg::host
