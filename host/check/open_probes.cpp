// Probes of what the interface leaves to the module's author: null pointers
// where calls 5 and 6 read or write, and a message that would pass 255
// characters. Each says what the module chose, as a NOTE; it fails only for
// what breaks the contract on the way: a lock left held or released too
// often, a byte written outside the call's slots, a result code that is not
// one of the four.
#include <string>

#include "groups.h"
#include "kit/text.h"
#include "observe.h"

namespace rg::host {
namespace {

bool KnownResult(std::int32_t result) {
  return result == kResultOk || result == kResultLockFailed || result == kResultBadOutputIndex ||
         result == kResultMissingHandle;
}

// Of the problems Observe found, only those about locks and writes are kept; the rest may follow
// from the module's own choice for an open case and must not fail the probe. A result outside the
// four codes is added last. An empty list means the probe ends as a NOTE.
std::vector<Problem> ContractProblems(const Observation& observation, const std::string& label) {
  std::vector<Problem> problems;
  for (const Problem& problem : observation.problems) {
    if (problem.aspect == Aspect::kLocks || problem.aspect == Aspect::kWrites) problems.push_back(problem);
  }
  if (!KnownResult(observation.result)) {
    problems.push_back({Aspect::kResult, label + " returned " + std::to_string(observation.result) +
                                             ", which is none of the four result codes"});
  }
  return problems;
}

// Says what the call left in the result slot. It is only true of the last call if ResetResult ran
// just before it, and ProbeNull asks it only when the call was given a result pointer.
std::string Written(const Fixture& fixture) {
  return fixture.ResultUntouched() ? "writes nothing" : "writes " + FormatDouble(fixture.ResultValue());
}

// Makes one call with the chosen pointers null and reports what came back. The three flags decide
// which pointers are null, while `what` only words the label and the texts, so the two must be
// kept in step by the callers below.
void ProbeNull(GroupContext& context, std::int32_t callType, const std::string& what, bool nullName, bool nullArgument,
               bool nullResult) {
  const auto fixture = Prepared(context, "check_null", true);
  const double argument = 1.0;
  // Call 5 is given the name of the module's first output. A module that declares none gets "M",
  // so that the name is a readable string unless the probe wants it null.
  const std::string output = context.facts().outputVariables.empty()
                                 ? std::string("M")
                                 : context.facts().declarations[context.facts().outputVariables.front()].name;
  const std::string label = CallLabel(callType, "with a null " + what);
  Call call = FullCall(callType, label, nullName ? nullptr : output.c_str(), nullArgument ? nullptr : &argument);
  call.withResult = !nullResult;
  // With a null result pointer the result slot is not added to the allowed slots, so a write there
  // counts as a write problem and fails the probe.
  if (!nullResult) call.allowed = {ResultSlot()};
  // Has to come before the call: Written tells a written slot from an untouched one by the state
  // set here.
  fixture->ResetResult();
  const Observation observation = Observe(context, *fixture, call);
  // Two texts go with the problems: the full one, and a brief one that FormatLine prints for a
  // NOTE unless the report is verbose.
  context.Probe(label, ContractProblems(observation, label),
                "returns " + std::to_string(observation.result) + " and " +
                    (nullResult ? std::string("writes nothing") : Written(*fixture)) +
                    "; the interface leaves a null " + what + " open",
                "returns " + std::to_string(observation.result) + " and " +
                    (nullResult ? std::string("writes nothing") : Written(*fixture)));
}

}  // namespace

void ProbeNullResult5(GroupContext& context) { ProbeNull(context, kCallMatchOutputName, "result", false, false, true); }
void ProbeNullResult6(GroupContext& context) { ProbeNull(context, kCallOutputValue, "result", true, false, true); }
// The name is null as well, since call 6 has no use for it; the only open question is what the
// module does about the missing argument.
void ProbeNullArgument6(GroupContext& context) { ProbeNull(context, kCallOutputValue, "argument", true, true, false); }
void ProbeNullName5(GroupContext& context) { ProbeNull(context, kCallMatchOutputName, "name", true, false, false); }

// Provokes the two messages that carry the instance name, one after a failed name request and one
// after an entry count that does not match, and describes how each was shortened. Both rounds end
// in one report line.
void ProbeLongName(GroupContext& context) {
  // The longest name the 260-byte field holds.
  std::string name;
  while (name.size() < kInstanceNameSize - 1) name += "long_name_" + std::to_string(name.size() / 10 % 10);
  // The loop adds 11 characters at a time and overshoots: 24 pieces make 264 characters, which are
  // cut here to 259, leaving one byte of the 260 for the terminator. The changing digits make a
  // shortened name easier to place.
  name.resize(kInstanceNameSize - 1);
  std::vector<Problem> problems;
  std::string detail;
  std::string brief;
  for (const bool fail : {true, false}) {
    const auto fixture = Prepared(context, "check_long_name", false);
    // Answer 1 makes the request fail and 0 lets it succeed. The name is handed over either way,
    // and both expected texts are built from it.
    fixture->AnswerName(name, fail ? 1 : 0);
    auto claimed = fixture->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset);
    const auto declared = claimed;
    // For the mismatch the host claims one entry more than call 1 declared, for example 5 where
    // the module declared 4. The matrix grows along with the count, so the slots of the extra
    // entry exist.
    if (!fail) {
      claimed = static_cast<std::uint16_t>(claimed + 1);
      fixture->ResizeMatrix(claimed);
      fixture->simulator().Put(kSimulatorMatrixEntryCountOffset, claimed);
    }
    const std::string label = std::string("call 2 with a 259-character name and ") +
                              (fail ? "a failing request" : "a count mismatch");
    Call call = MakeCall(label, kCallStampMatrix, SlotsOf(context.facts(), kCallStampMatrix, {}));
    // The slots are allowed up to the claimed count, so a module that stamps by the host's number
    // is not failed for writing the extra entry.
    call.allowed.push_back({kMatrixArea, fixture->layout().FirstIndices(claimed)});
    call.allowed.push_back({kMatrixArea, fixture->layout().SecondIndices(claimed)});
    call.allowed.push_back({kMatrixArea, fixture->layout().EntryValues(claimed)});
    const Observation observation = Observe(context, *fixture, call);
    // Neither a failed name request nor a count mismatch may turn into an error code: both rounds
    // expect kResultOk.
    ExpectResult(observation, kResultOk, label, problems);
    // Only what the interface fixes: 255 characters at most, a terminator,
    // the family prefix first.
    for (const Problem& problem : observation.problems) {
      // Drops the one message problem that is about the shortened name, which is left to the
      // module. It is found by its wording, so a change to that text where the problem is made
      // must be repeated here.
      if (problem.aspect != Aspect::kMessages || problem.text.find("instance name and") == std::string::npos) {
        problems.push_back(problem);
      }
    }
    if (observation.messages.empty()) problems.push_back({Aspect::kMessages, label + " sent no message"});
    const std::string full = fail ? NameFailureText(name) : CountMismatchText(name, declared, claimed);
    for (const MessageRecord& message : observation.messages) {
      const std::string& text = message.text;
      std::size_t kept = 0;
      // The array's size counts the terminator, hence the minus one. From the end of the prefix
      // on, the text is compared with the name, and `kept` ends as the number of leading name
      // characters that survived.
      const std::size_t prefix = sizeof MODULE_MESSAGE_FAMILY_PREFIX - 1;
      while (kept < name.size() && prefix + kept < text.size() && text[prefix + kept] == name[kept]) ++kept;
      std::string how;
      // The full wording is known for the ground element alone, so only there can a cut be named.
      // A text that equals the beginning of the full message was simply cut at its end; otherwise
      // what follows the kept part of the name is compared with the end of the full message.
      if (context.facts().ground && full.compare(0, text.size(), text) == 0) {
        how = "the whole cut at its end";
      } else if (context.facts().ground && text.size() > prefix + kept &&
                 full.compare(full.size() - (text.size() - prefix - kept), std::string::npos,
                              text.substr(prefix + kept)) == 0) {
        how = "the name cut to " + std::to_string(kept) + " characters, the rest whole";
      } else {
        // No known way of shortening fits, or the element is not the ground: the last 30
        // characters are quoted instead. A shorter text is quoted whole, which also keeps the
        // unsigned subtraction from wrapping.
        how = std::to_string(kept) + " characters of the name kept, ending " +
              QuoteText(text.substr(text.size() > 30 ? text.size() - 30 : 0).c_str());
      }
      brief += (brief.empty() ? "" : ", ") + std::to_string(text.size()) + " characters at level " +
               std::to_string(message.level);
      detail += (detail.empty() ? "" : "; ") + std::string(fail ? "name-failure" : "count-mismatch") +
                " message at level " + std::to_string(message.level) + ": " + std::to_string(text.size()) +
                " characters, " + how;
    }
  }
  context.Probe("long instance name", std::move(problems),
                detail + " (how a long message is shortened is the module's choice)",
                "messages of " + brief + ", shortened as the module chose");
}

}  // namespace rg::host
