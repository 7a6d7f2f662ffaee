// A second UDMInit replaces both callbacks: after a first UDMInit with a
// pair of this host's decoys and a second with its real pair, call 2 must
// ask and report through the second pair alone.
#include <atomic>

#include "groups.h"
#include "observe.h"

namespace rg::host {
namespace {

std::atomic<int> decoyMessages{0};
std::atomic<int> decoyQueries{0};

std::int32_t DecoyMessage(std::int32_t /*level*/, const char* /*text*/) {
  decoyMessages.fetch_add(1);
  return 0;
}

// Fails, so that a module that asks it reports a failed request too.
std::int32_t DecoyQuery(std::int32_t /*request*/, void* /*target*/, void* /*values*/, std::int64_t /*size*/) {
  decoyQueries.fetch_add(1);
  return 1;
}

}  // namespace

void CheckSecondInit(GroupContext& context) {
  const char* const kName = "a second UDMInit";
  if (!context.facts().usable) {
    context.Skip(kName, "not run: no InstanceBlock size or declaration list to run call 2 on");
    return;
  }
  HostServices& services = HostServices::Get();
  unsigned char record[4 * kCapabilityRecordSize] = {};
  context.Running("UDMInit with a first pair of callbacks");
  (void)context.api().UDMInit(&DecoyMessage, &DecoyQuery, record);
  context.Running("UDMInit with a second pair of callbacks");
  (void)context.api().UDMInit(services.messageCallback(), services.queryCallback(), record);
  const auto fixture = Prepared(context, "check_second_init", false);
  // A failing request, so that call 2 uses both callbacks.
  fixture->AnswerName("check_second_init", 1);
  const std::size_t n = fixture->layout().entries;
  const Call call = MakeCall("call 2 after a second UDMInit", kCallStampMatrix,
                             SlotsOf(context.facts(), kCallStampMatrix,
                                     {{kMatrixArea, fixture->layout().FirstIndices(n)},
                                      {kMatrixArea, fixture->layout().SecondIndices(n)},
                                      {kMatrixArea, fixture->layout().EntryValues(n)}}));
  const Observation observation = Observe(context, *fixture, call);
  // What call 2 wrote and locked is the call sequence's to judge.
  std::vector<Problem> problems;
  if (decoyQueries.load() != 0) {
    problems.push_back({Aspect::kRequest, call.label + " asked the QueryCallback of the first UDMInit, which the "
                                                       "second replaced"});
  }
  if (decoyMessages.load() != 0) {
    problems.push_back({Aspect::kMessages, call.label + " reported through the MessageCallback of the first "
                                                        "UDMInit, which the second replaced"});
  }
  if (decoyQueries.load() == 0 && observation.queries.empty()) {
    context.Skip(kName, "call 2 asks the host nothing, so there is no callback to follow");
    return;
  }
  context.Judge(kName, std::move(problems),
                "after UDMInit with one pair of callbacks and then with another, call 2 asks and reports through "
                "the second pair alone (" +
                    DescribeMessages(observation.messages) + ")");
}

// What a module does when call 2 needs callbacks that no UDMInit supplied
// is its author's choice.
void ProbeCallsBeforeInit(GroupContext& context) {
  const char* const kName = "call 2 before any UDMInit";
  if (!context.facts().usable) {
    context.Skip(kName, "not run: no InstanceBlock size or declaration list to run call 2 on");
    return;
  }
  const auto fixture = Prepared(context, "check_no_init", false);
  const std::size_t n = fixture->layout().entries;
  const Call call = MakeCall(kName, kCallStampMatrix,
                             SlotsOf(context.facts(), kCallStampMatrix,
                                     {{kMatrixArea, fixture->layout().FirstIndices(n)},
                                      {kMatrixArea, fixture->layout().SecondIndices(n)},
                                      {kMatrixArea, fixture->layout().EntryValues(n)}}));
  const Observation observation = Observe(context, *fixture, call);
  std::vector<Problem> problems;
  for (const Problem& problem : observation.problems) {
    if (problem.aspect == Aspect::kLocks || problem.aspect == Aspect::kWrites) problems.push_back(problem);
  }
  context.Probe(kName, std::move(problems),
                "returns " + std::to_string(observation.result) +
                    " with no callbacks to call; what a module does "
                    "without the callbacks of UDMInit is its author's choice",
                "returns " + std::to_string(observation.result));
}

}  // namespace rg::host
