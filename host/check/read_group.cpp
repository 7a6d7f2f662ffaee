// Reads past the end: the module gets its InstanceBlock in bytes that end
// at a no-access page, and call 5's name ends at one too, so any access past
// the last byte is seen (and then let through).
#include <cstring>

#include "groups.h"
#include "observe.h"

namespace rg::host {
namespace {

std::string Reached(const std::vector<GuardFault>& faults, std::size_t size, const std::string& what) {
  const GuardFault& first = faults.front();
  return std::string(first.write ? "wrote" : "read") + " byte " + std::to_string(size + first.offset) + " of " + what +
         " of " + std::to_string(size) + " bytes, past its end";
}

}  // namespace

void CheckReads(GroupContext& context) {
  const ModuleFacts& facts = context.facts();
  auto fixture = std::make_unique<Fixture>(facts, false, kGuardA, "check_reads");
  fixture->GuardInstance();
  if (!fixture->guardedInstance()->usable()) {
    context.Skip("reads past the InstanceBlock", "no no-access page could be set up on this system");
    return;
  }
  std::vector<Problem> problems;
  const double argument = 1.0;
  const std::string output = facts.outputVariables.empty() ? std::string("M")
                                                           : facts.declarations[facts.outputVariables.front()].name;
  const Allowed instance = Whole(kInstanceArea, facts.instanceSize);
  for (const std::int32_t callType : {1, 2, 3, 4, 5, 6, 0, 7}) {
    if (callType == kCallStampMatrix) {
      fixture->ResizeMatrix(fixture->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset));
    }
    const std::size_t n = fixture->layout().entries;
    Call call = FullCall(callType, CallLabel(callType, ""), output.c_str(), &argument);
    call.allowed = {instance,
                    ResultSlot(),
                    {kSimulatorArea, {2, 8}},
                    {kMatrixArea, fixture->layout().FirstIndices(n)},
                    {kMatrixArea, fixture->layout().SecondIndices(n)},
                    {kMatrixArea, fixture->layout().EntryValues(n)},
                    {kVectorArea, fixture->layout().RhsSlots()}};
    fixture->ResetResult();
    const Observation observation = Observe(context, *fixture, call);
    if (!observation.pastInstance.empty()) {
      problems.push_back({Aspect::kReads,
                          call.label + " " +
                              Reached(observation.pastInstance, facts.instanceSize, "its InstanceBlock")});
    }
  }
  context.Judge("reads past the InstanceBlock", std::move(problems),
                "call types 0-7 reach no byte past the " + std::to_string(facts.instanceSize) +
                    " bytes of an InstanceBlock that ends at a no-access page");

  // The name ends, terminator included, at the last byte before the page.
  std::vector<Problem> nameProblems;
  GuardedBytes name(output.size() + 1);
  if (!name.usable()) return;
  std::memcpy(name.data(), output.c_str(), output.size() + 1);
  (void)name.TakeFaults();
  Fixture plain(facts, false, kGuardA, "check_name_read");
  const std::string label = "call 5 with " + QuoteText(output.c_str()) + " ending at a no-access page";
  Call call = FullCall(kCallMatchOutputName, label, reinterpret_cast<const char*>(name.data()), &argument);
  call.allowed = {ResultSlot()};
  (void)Observe(context, plain, call);
  const std::vector<GuardFault> faults = name.TakeFaults();
  if (!faults.empty()) {
    nameProblems.push_back({Aspect::kReads, label + " read " + std::to_string(faults.front().offset + 1) +
                                                " byte(s) past the name's terminator"});
  }
  context.Judge("call 5 name read", std::move(nameProblems),
                "call 5 reads nothing past the terminator of a name that ends at a no-access page");
}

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
  Call call = MakeCall(label, kCallStampMatrix, {Whole(kInstanceArea, facts.instanceSize)});
  const std::size_t n = fixture->layout().entries;
  call.allowed.push_back({kMatrixArea, fixture->layout().FirstIndices(n)});
  call.allowed.push_back({kMatrixArea, fixture->layout().SecondIndices(n)});
  call.allowed.push_back({kMatrixArea, fixture->layout().EntryValues(n)});
  const Observation observation = Observe(context, *fixture, call);
  std::vector<Problem> problems;
  for (const Problem& problem : observation.problems) {
    if (problem.aspect == Aspect::kLocks || problem.aspect == Aspect::kWrites) problems.push_back(problem);
  }
  std::size_t longest = 0;
  for (const MessageRecord& message : observation.messages) longest = std::max(longest, message.text.size());
  context.Probe("name without a terminator", std::move(problems),
                "the host's request filled all 260 bytes of the name with no terminator, which the interface does "
                "not allow a host: the module " +
                    (observation.pastInstance.empty()
                         ? std::string("read nothing past its InstanceBlock")
                         : Reached(observation.pastInstance, facts.instanceSize, "its InstanceBlock")) +
                    ", returned " + std::to_string(observation.result) + " and sent " +
                    Plural(observation.messages.size(), "message", "messages") +
                    (observation.messages.empty() ? "" : " (longest " + std::to_string(longest) + " characters)"));
}

}  // namespace rg::host
