// The ground's own rules over the call sequence: what each of its call types
// writes, which blocks it locks, and that only call 2 reports. They bind the
// ground element alone; another element's line says why it was not judged.
#include "kit/text.h"
#include "sequence.h"

namespace rg::host {
namespace {

// Every observed call of the four runs, in the order they ran.
std::vector<const Observation*> CallsOf(const SequenceRuns& runs) {
  std::vector<const Observation*> calls;
  for (const RunTrace* run : {&runs.odd, &runs.aligned, &runs.high, &runs.zero}) {
    for (const Observation* call : {&run->call1, &run->call2, &run->call4, &run->call3}) calls.push_back(call);
    for (const std::vector<NamedCall>* named : {&run->names, &run->outputs, &run->badIndices, &run->otherTypes}) {
      for (const NamedCall& call : *named) calls.push_back(&call.observation);
    }
  }
  return calls;
}

// A module that gets one of these wrong gets it wrong in every run: the
// first few problems, each once, and how many more.
void JudgeGroundRule(GroupContext& context, const SequenceRuns& runs, const std::string& name,
                     std::vector<Problem> Observation::*problemsOf, const std::string& detail) {
  constexpr std::size_t kShown = 3;
  std::vector<Problem> all;
  for (const Observation* call : CallsOf(runs)) Append(all, call->*problemsOf);
  Deduplicate(all);
  std::vector<Problem> problems(all.begin(), all.begin() + static_cast<long>(std::min(all.size(), kShown)));
  if (all.size() > kShown) {
    problems.push_back({all[kShown].aspect, "and " + Plural(all.size() - kShown, "more", "more") + " alike"});
  }
  context.Judge(name, std::move(problems), detail);
}

}  // namespace

void JudgeGroundWrites(GroupContext& context, const SequenceRuns& runs) {
  constexpr const char* kName = "the ground's writes per call";
  if (!context.GroundRuleApplies(kName,
                                 "which bytes of its InstanceBlock each call writes, and whether call 3 writes entry "
                                 "values, are its own; only what no element may write is judged")) {
    return;
  }
  JudgeGroundRule(context, runs, kName, &Observation::groundWrites,
                  "calls 1 and 3 write only the torque, call 2 only totalIndexCount, firstEntry, entryCount and "
                  "instanceName, calls 4-6 nothing of the InstanceBlock; reserved bytes 12-19 and 28-35 untouched; "
                  "call 3 leaves the MatrixBlock as it was");
}

void JudgeGroundBlocks(GroupContext& context, const SequenceRuns& runs) {
  constexpr const char* kName = "the ground's blocks per call";
  if (!context.GroundRuleApplies(kName, "which solver blocks each of calls 1-6 locks is its own")) return;
  if (context.tracing() != GroupContext::Tracing::kSeen) {
    context.Skip(kName,
                 "the module's lock calls do not reach this host's wrappers, so which blocks a call locks "
                 "is unseen");
    return;
  }
  JudgeGroundRule(context, runs, kName, &Observation::groundBlocks,
                  "calls 1 and 5 lock no solver block, call 6 the VectorBlock alone, calls 2, 3 and 4 the "
                  "VectorBlock before the MatrixBlock");
}

void JudgeGroundReports(GroupContext& context, const SequenceRuns& runs) {
  constexpr const char* kName = "the ground's reports only in call 2";
  if (!context.GroundRuleApplies(kName,
                                 "it may report and ask the host in any call; each message is judged by its form")) {
    return;
  }
  JudgeGroundRule(context, runs, kName, &Observation::groundReports,
                  "calls 1 and 3-6 and the call types without action send no message and ask the host nothing");
}

}  // namespace rg::host
