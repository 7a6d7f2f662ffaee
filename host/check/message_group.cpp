// The two messages of call type 2: a failed instance-name request and an
// entry count that differs from the one call type 1 declared. For the
// ground element their exact texts and levels; for any module their form.
#include <algorithm>

#include "groups.h"
#include "kit/text.h"
#include "observe.h"

namespace rg::host {

namespace {

// Both levels are asked of each module that comes through here, ground or not; only the exact
// texts are kept for the ground element.
constexpr std::int32_t kLevelNameFailure = 2;
constexpr std::int32_t kLevelCountMismatch = 3;

// Whether `text` holds `value` as a whole decimal number.
bool ContainsNumber(const std::string& text, long long value) {
  // Each hit counts only if no digit touches it on either side. For 12 in "112, 12" the hit at 1
  // follows a digit and is passed over, and the one at 5 ends the text and is taken. The search
  // resumes one character past the last hit, so overlapping hits are tried too. The casts matter
  // because isdigit is undefined for a negative char.
  const std::string digits = std::to_string(value);
  for (std::size_t at = text.find(digits); at != std::string::npos; at = text.find(digits, at + 1)) {
    const bool startsClean = at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const std::size_t after = at + digits.size();
    const bool endsClean = after == text.size() || !std::isdigit(static_cast<unsigned char>(text[after]));
    if (startsClean && endsClean) return true;
  }
  return false;
}

void ExpectOneMessage(const Observation& observation, std::int32_t level, const std::string& label,
                      std::vector<Problem>& problems) {
  // Both the level and the total are tested: silence, a second message at any level, or a lone
  // message at the wrong level each give one problem that describes everything sent.
  std::size_t atLevel = 0;
  for (const MessageRecord& message : observation.messages) {
    if (message.level == level) ++atLevel;
  }
  if (atLevel == 1 && observation.messages.size() == 1) return;
  problems.push_back({Aspect::kMessages, label + " sent " + DescribeMessages(observation.messages) +
                                             "; expected one message at level " + std::to_string(level)});
}

void ExpectText(const Observation& observation, const std::string& expected, const std::string& label,
                std::vector<Problem>& problems) {
  // With no message at all this adds nothing, since ExpectOneMessage has already reported the
  // silence.
  for (const MessageRecord& message : observation.messages) {
    if (message.text != expected) {
      problems.push_back({Aspect::kMessages, label + " sent " + QuoteText(message.text.c_str(), 160) + ", not " +
                                                 QuoteText(expected.c_str(), 160)});
    }
  }
}

std::vector<Allowed> StampingSlots(const Fixture& fixture, std::size_t entries) {
  // The spans cover the two index arrays and the value array for `entries` entries, added to the
  // instance slots of call type 2. A change elsewhere in the matrix block is reported as a write
  // problem by Observe.
  return SlotsOf(fixture.facts(), kCallStampMatrix,
                 {{kMatrixArea, fixture.layout().FirstIndices(entries)},
                  {kMatrixArea, fixture.layout().SecondIndices(entries)},
                  {kMatrixArea, fixture.layout().EntryValues(entries)}});
}

// The entries a call 2 wrote, to compare with those of a plain call 2.
std::vector<std::vector<unsigned char>> Entries(const Fixture& fixture, const Snapshot& snapshot, std::size_t count) {
  const BlockLayout& layout = fixture.layout();
  std::vector<std::vector<unsigned char>> entries;
  // Each entry gives three slices, so entry k sits at 3k to 3k + 2: two 4-byte indices, then the
  // 8-byte value. CheckMessages divides by this three to get the entry count back. Values are
  // compared as bytes, not as doubles, so even a changed sign of zero shows.
  for (std::size_t k = 0; k < count; ++k) {
    entries.push_back(Slice(snapshot[kMatrixArea], layout.firstIndexOffset + 4 * k, 4));
    entries.push_back(Slice(snapshot[kMatrixArea], layout.secondIndexOffset + 4 * k, 4));
    entries.push_back(Slice(snapshot[kMatrixArea], layout.matrixValueOffset + 8 * k, 8));
  }
  return entries;
}

std::vector<std::vector<unsigned char>> PlainEntries(GroupContext& context) {
  // The module's own output is the yardstick: the later checks ask for the same bytes as this
  // undisturbed call, whatever those are.
  const auto fixture = Prepared(context, "check_plain", false);
  Call call = MakeCall("call 2", kCallStampMatrix, {});
  call.allowed = StampingSlots(*fixture, fixture->layout().entries);
  const Observation observation = Observe(context, *fixture, call);
  return Entries(*fixture, observation.after, fixture->layout().entries);
}

}  // namespace

std::string NameFailureText(const std::string& name) {
  return std::string(MODULE_MESSAGE_FAMILY_PREFIX) + name + MODULE_MESSAGE_NAME_SEPARATOR +
         "Error retrieving model instance name !";
}

std::string CountMismatchText(const std::string& name, long long total, long long entries) {
  // `total` is the count declared by call type 1 and `entries` the one found at call type 2. For 4
  // and 5 the text ends in "Total index count = 4, #entries = 5 !". ExpectText compares the whole
  // string, so the line breaks and the blanks before them count.
  return std::string(MODULE_MESSAGE_FAMILY_PREFIX) + name + MODULE_MESSAGE_NAME_SEPARATOR +
         "Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! \nTotal index count = " +
         std::to_string(total) + ", #entries = " + std::to_string(entries) + " !";
}

namespace {

void JudgeNameFailure(GroupContext& context, const std::vector<std::vector<unsigned char>>& plain) {
  std::vector<Problem> problems;
  const auto fixture = Prepared(context, "check_name_fails", false);
  // Set after Prepared has run call 1, so only the observed call 2 meets this answer.
  fixture->AnswerName("check_name_fails", 1);
  const std::string label = "call 2 with a failing instance-name request";
  Call call = MakeCall(label, kCallStampMatrix, {});
  call.allowed = StampingSlots(*fixture, fixture->layout().entries);
  const Observation observation = Observe(context, *fixture, call);
  ExpectResult(observation, kResultOk, label, problems);
  Append(problems, observation.problems);
  ExpectOneMessage(observation, kLevelNameFailure, label, problems);
  if (context.facts().ground) ExpectText(observation, NameFailureText(fixture->name()), label, problems);
  // The comparison shows whether a failed request made the module skip or alter its stamping; the
  // message alone would not tell.
  if (Entries(*fixture, observation.after, fixture->layout().entries) != plain) {
    problems.push_back({Aspect::kEntries, label + " did not write its entries as it does after a successful request"});
  }
  context.Judge("failed instance-name request", std::move(problems),
                "returns 0, still writes its entries and reports " + DescribeMessages(observation.messages));
}

// Call 2 after the host changed matrixEntryCount to `claimed`: the message
// names the count, read as the unsigned 16 bits it is.
std::string ExpectMismatch(GroupContext& context, std::uint16_t claimed, bool roomForClaimed,
                           const std::vector<std::vector<unsigned char>>& plain, std::vector<Problem>& problems) {
  const auto fixture = Prepared(context, "check_count", false);
  // Read before the Put below overwrites the field; the expected message and the entry comparison
  // both need the count from call 1.
  const auto declared = fixture->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset);
  // Without this the matrix keeps the size Prepared gave it, which fits the declared count only.
  if (roomForClaimed) fixture->ResizeMatrix(claimed);
  fixture->simulator().Put(kSimulatorMatrixEntryCountOffset, claimed);
  // The host's word beside the count is not zero either, so a count read
  // wider than 16 bits shows.
  fixture->simulator().Put<std::uint16_t>(kSimulatorHeaderCountBOffset, 0xA5A5);
  const std::string label = "call 2 with matrixEntryCount changed to " + std::to_string(claimed);
  Call call = MakeCall(label, kCallStampMatrix, {});
  // The slots follow the room there is. With room, an entry past the declared count may be written
  // or left alone; without it, a write past the declared entries is a problem.
  call.allowed = StampingSlots(*fixture, roomForClaimed ? claimed : declared);
  const Observation observation = Observe(context, *fixture, call);
  ExpectResult(observation, kResultOk, label, problems);
  Append(problems, observation.problems);
  ExpectOneMessage(observation, kLevelCountMismatch, label, problems);
  if (context.facts().ground) {
    ExpectText(observation, CountMismatchText(fixture->name(), declared, claimed), label, problems);
  } else {
    // Messages at other levels are skipped, as ExpectOneMessage has reported them. The text is
    // free, but both counts must stand in it as whole numbers. With 4 declared and 32772 claimed,
    // a module that reads the count as signed would print -32764 and fail here.
    for (const MessageRecord& message : observation.messages) {
      if (message.level != kLevelCountMismatch ||
          (ContainsNumber(message.text, declared) && ContainsNumber(message.text, claimed))) {
        continue;
      }
      problems.push_back({Aspect::kMessages, label + " sent a message that does not name both counts " +
                                                 std::to_string(declared) + " and " + std::to_string(claimed)});
    }
  }
  // Only the declared entries are compared, since the plain call wrote no more than those.
  if (Entries(*fixture, observation.after, declared) != plain) {
    problems.push_back({Aspect::kEntries, label + " did not write its entries as it does with the declared count"});
  }
  return DescribeMessages(observation.messages);
}

}  // namespace

void CheckMessages(GroupContext& context) {
  // The plain call comes first because each later check compares its entries with these bytes.
  const auto plain = PlainEntries(context);
  JudgeNameFailure(context, plain);
  std::vector<Problem> problems;
  // Entries gives three slices for each entry, so 12 slices mean 4 declared entries.
  const auto declared = static_cast<std::uint16_t>(plain.size() / 3);
  const std::string reported = ExpectMismatch(context, static_cast<std::uint16_t>(declared + 1), true, plain, problems);
  // Past 32767, where a count read as signed turns negative.
  constexpr std::uint16_t kHighBit = 0x8000;
  (void)ExpectMismatch(context, static_cast<std::uint16_t>(declared + kHighBit), false, plain, problems);
  // Both mismatch runs put their problems into one list and are judged as one line; the messages
  // quoted in it come from the first run.
  context.Judge("entry count mismatch", std::move(problems),
                "returns 0, still writes its entries and reports " + reported + "; the same with a count of " +
                    std::to_string(declared + kHighBit) + " beside a host word that is not zero");
}

}  // namespace rg::host
