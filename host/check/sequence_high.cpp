// The judge of the run with every slot past offset 32767: a module that
// reads an offset with the wrong width or sign writes elsewhere there, or
// not at all, so each call must do what it did with small offsets.
#include <bit>
#include <cstdint>
#include <set>

#include "kit/call_log.h"
#include "kit/text.h"
#include "sequence.h"

namespace rg::host {
namespace {

// The high run's problems of kinds the odd run did not show: the offsets'
// own, not the same fault again at other bytes.
void AddNewProblems(const Observation& odd, const Observation& high, const std::string& kWhere,
                    std::vector<Problem>& problems) {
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

void CompareOutputs(const std::vector<NamedCall>& odd, const std::vector<NamedCall>& high, const std::string& kWhere,
                    std::vector<Problem>& problems) {
  for (std::size_t k = 0; k < odd.size() && k < high.size(); ++k) {
    AddNewProblems(odd[k].observation, high[k].observation, kWhere, problems);
    if (std::bit_cast<std::uint64_t>(odd[k].value) == std::bit_cast<std::uint64_t>(high[k].value)) continue;
    problems.push_back({Aspect::kValue, high[k].label + " gave " + FormatDouble(high[k].value) + kWhere + ", not " +
                                            FormatDouble(odd[k].value) + " as with small offsets"});
  }
}

// `high` against the odd run: what the offsets alone change.
void JudgeOtherLayout(GroupContext& context, const RunTrace& odd, const RunTrace& high, const char* name,
                      const std::string& kWhere, const std::string& detail) {
  if (!high.layoutFits) {
    context.Skip(name, "the declared entries' arrays do not fit the 16-bit offsets in this layout");
    return;
  }
  std::vector<Problem> problems;
  for (const auto member : {&RunTrace::call1, &RunTrace::call2, &RunTrace::call4, &RunTrace::call3}) {
    AddNewProblems(odd.*member, high.*member, kWhere, problems);
  }
  for (std::size_t k = 0; k < odd.entries.size() && k < high.entries.size(); ++k) {
    if (odd.entries[k] == high.entries[k]) continue;
    problems.push_back({Aspect::kEntries, "call 2 wrote entry " + std::to_string(k) + kWhere +
                                              " otherwise than with other offsets, or not at all"});
  }
  for (std::size_t i = 0; i < odd.rhs.size() && i < high.rhs.size(); ++i) {
    if (odd.rhs[i] == high.rhs[i]) continue;
    problems.push_back({Aspect::kUnwritten, "call 3 wrote right-hand-side slot " + std::to_string(i) + kWhere +
                                                " otherwise than with other offsets, or not at all"});
  }
  CompareOutputs(odd.names, high.names, kWhere, problems);
  CompareOutputs(odd.outputs, high.outputs, kWhere, problems);
  context.Judge(name, std::move(problems), detail + ": calls 1-6 write and report what they do with other offsets");
}

}  // namespace

void JudgeHighOffsets(GroupContext& context, const SequenceRuns& runs) {
  const BlockLayout& layout = runs.high.layout;
  JudgeOtherLayout(context, runs.odd, runs.high, "slots past offset 32767", " (with slots past offset 32767)",
                   "value slots at " + std::to_string(layout.valueOffset) + ", right-hand sides at " +
                       std::to_string(layout.rhsOffset) + ", index and value arrays at " +
                       std::to_string(layout.firstIndexOffset) + ", " + std::to_string(layout.secondIndexOffset) +
                       " and " + std::to_string(layout.matrixValueOffset));
}

void JudgeZeroOffsets(GroupContext& context, const SequenceRuns& runs) {
  JudgeOtherLayout(context, runs.odd, runs.zero, "slots at offset 0", " (with slots at offset 0)",
                   "value slots and first index array at offset 0");
}

}  // namespace rg::host
