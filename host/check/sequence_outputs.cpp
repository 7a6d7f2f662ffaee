// The judges of the calls that answer the host: call 5's name matches, call
// 6's output values and bad indices, and the call types without action.
#include "kit/call_log.h"

#include <bit>
#include <cstdint>
#include "kit/text.h"
#include "sequence.h"

namespace rg::host {
namespace {

// Each call's result and, when `expectValue`, its value, in both runs.
void JudgeCalls(GroupContext& context, const std::string& name, const std::vector<NamedCall>& oddCalls,
                const std::vector<NamedCall>& alignedCalls, bool expectValue, const std::string& detail) {
  std::vector<Problem> problems;
  // Pairs the calls by position. Both runs build their lists from the same facts in the same
  // order, so equal positions mean the same call.
  for (std::size_t i = 0; i < oddCalls.size() && i < alignedCalls.size(); ++i) {
    for (const NamedCall* call : {&oddCalls[i], &alignedCalls[i]}) {
      ExpectResult(call->observation, call->expectedResult, call->label, problems);
      // Compares bits, not numbers: -0.0 does not pass for 0.0, and a value that lost its low bits
      // on the way through a float is caught.
      if (!expectValue || std::bit_cast<std::uint64_t>(call->value) == std::bit_cast<std::uint64_t>(call->expected))
        continue;
      problems.push_back({Aspect::kValue, call->label + " gave " +
                                              (call->untouched ? std::string("nothing (the value was not written)")
                                                               : FormatDouble(call->value)) +
                                              ", expected " + FormatDouble(call->expected)});
    }
    // Merged call by call, so a text is dropped as a repeat only within one pair; the same text
    // from another call stays.
    MergeRuns(problems, oddCalls[i].observation.problems, alignedCalls[i].observation.problems);
  }
  context.Judge(name, std::move(problems), detail);
}

}  // namespace

// The expected value is 1.0 for a declared output's name and 0.0 for every other text
// RunNameMatches tries, and both are compared.
void JudgeOutputNames(GroupContext& context, const SequenceRuns& runs) {
  std::string detail;
  for (const NamedCall& call : runs.odd.names) {
    detail += (detail.empty() ? "" : ", ") + call.what + " gives " + FormatDouble(call.expected);
  }
  JudgeCalls(context, "call 5 output names", runs.odd.names, runs.aligned.names, true, detail + "; result 0 each");
}

void JudgeOutputValues(GroupContext& context, const SequenceRuns& runs) {
  const ModuleFacts& facts = context.facts();
  const std::vector<NamedCall>& outputs = runs.odd.outputs;
  if (outputs.empty()) {
    context.Skip("call 6 output values", "the module declares no outputs");
    return;
  }
  std::string detail;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    // outputs and facts.outputVariables run in parallel, as RunOutputValues adds one call per
    // output variable in order; position k was asked for with index k + 1.
    detail += (k == 0 ? "" : ", ") + outputs[k].what + " reports " + FormatDouble(outputs[k].expected) +
              ", the value of variable " + std::to_string(facts.outputVariables[k]) + " after call 3";
  }
  // Only the ground's value is held to that of the variable. For another element expectValue is
  // false, so the result and the recorded problems alone decide.
  JudgeCalls(context, "call 6 output values", outputs, runs.aligned.outputs, facts.ground,
             facts.ground ? detail + "; result 0" : "each declared output's index returns 0");
}

// The comparison uses the expectedResult set in RunOutputValues; the number in the detail is text
// only and has to be kept in step with it.
void JudgeBadIndices(GroupContext& context, const SequenceRuns& runs) {
  JudgeCalls(context, "call 6 bad output index", runs.odd.badIndices, runs.aligned.badIndices, true,
             "indices 0, -1, 1000 and NaN return 28194 with the value 0.0");
}

// No value is expected, so none is compared. RunOtherTypes passes an empty slot list instead,
// which leaves even the result slot outside what these calls may write.
void JudgeOtherTypes(GroupContext& context, const SequenceRuns& runs) {
  JudgeCalls(context, "other call types", runs.odd.otherTypes, runs.aligned.otherTypes, false,
             "call types 0, 7 and -1 return 0 and write nothing, not even in the InstanceBlock");
}

}  // namespace rg::host
