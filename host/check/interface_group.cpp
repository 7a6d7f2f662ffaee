// The calls before any instance: the two constants, UDMInit and its
// CapabilityRecord, the declaration list; and the open probe of UDMInit
// with a null record.
#include <array>
#include <set>

#include "check_text.h"
#include "fixture.h"
#include "groups.h"
#include "kit/text.h"

namespace rg::host {
namespace {

// Judges what a module answers before any instance is made and gathers the findings in
// context.facts(). CheckInterface reads version and options, has CheckInit call UDMInit, and only
// then lets CheckConstants read both again, so the first readings must stay ahead of UDMInit.
// CheckDeclarations then fills in the declarations, which JudgeGroundConstants reads back from the
// facts and judges together with the options and the record. The facts are sent last, once it is
// settled whether the module is usable. ProbeNullRecord stands apart and judges nothing.
constexpr std::size_t kDescriptionLimit = 63;

// Takes the first readings as arguments, because UDMInit has already been called when this runs
// and they could not be had any more.
void CheckConstants(GroupContext& context, std::int32_t versionBefore, std::int32_t optionsBefore) {
  const ModuleApi& api = context.api();
  context.LogNote("version and model options, after UDMInit");
  const std::int32_t versionAfter = api.GetVersionNumber();
  const std::int32_t optionsAfter = api.UDCmodelOpt();
  std::vector<Problem> version;
  // Both readings are held against the host's own version, not against each other: a module that
  // gives the same wrong number twice still fails.
  if (versionBefore != kInterfaceVersion || versionAfter != kInterfaceVersion) {
    version.push_back({Aspect::kValue, "returned " + std::to_string(versionBefore) + " before and " +
                                           std::to_string(versionAfter) + " after UDMInit; this host speaks version " +
                                           std::to_string(kInterfaceVersion)});
  }
  context.Judge("GetVersionNumber", std::move(version),
                "returns " + std::to_string(kInterfaceVersion) + " before and after UDMInit");
  std::vector<Problem> options;
  // Here only a change counts: 5 before and 5 after pass, 5 and 4 fail.
  if (optionsBefore != optionsAfter) {
    options.push_back({Aspect::kValue, "returned " + std::to_string(optionsBefore) + " before and " +
                                           std::to_string(optionsAfter) + " after UDMInit; it must be a constant"});
  }
  context.Judge("UDCmodelOpt", std::move(options),
                "returns " + std::to_string(optionsBefore) +
                    " before and after UDMInit (the bits are reported, not judged)");
}

// Calls UDMInit twice over buffers filled with different guard bytes. A byte the module writes
// comes out alike in both runs, while one it leaves alone shows kGuardA in one and kGuardB in the
// other; this works only as long as the two guards differ. Returns whether the record can be built
// on.
bool CheckInit(GroupContext& context, std::vector<unsigned char>& record) {
  // The record at an odd and at an even offset of a guard-filled buffer.
  constexpr std::size_t kBufferSize = 32;
  std::array<std::vector<unsigned char>, 2> records;
  std::vector<Problem> problems;
  HostServices& services = HostServices::Get();
  for (std::size_t run = 0; run < 2; ++run) {
    const unsigned char guard = run == 0 ? kGuardA : kGuardB;
    // The record takes bytes 9 to 14 in the first run and 8 to 13 in the second, so there are
    // guard bytes on both sides of it to catch a stray write.
    const std::size_t offset = run == 0 ? 9 : 8;
    std::array<unsigned char, kBufferSize> buffer;
    buffer.fill(guard);
    context.LogNote("UDMInit with the record at buffer offset " + std::to_string(offset));
    context.Running("UDMInit");
    const std::int32_t result = context.api().UDMInit(services.messageCallback(), services.queryCallback(),
                                                      buffer.data() + offset);
    if (result != 0) problems.push_back({Aspect::kValue, "UDMInit returned " + std::to_string(result) + ", not 0"});
    // A stray write that happens to equal the guard goes unseen in that run, but the same value
    // differs from the other run's guard and shows there.
    for (std::size_t i = 0; i < kBufferSize; ++i) {
      const bool inside = i >= offset && i < offset + kCapabilityRecordSize;
      if (!inside && buffer[i] != guard) {
        // The position is signed, so that a write ahead of the record reads as negative: with
        // offset 9, buffer index 8 is byte -1 and index 15 is byte 6, the first one past the end.
        problems.push_back({Aspect::kWrites,
                            "UDMInit wrote outside the 6-byte record: byte " +
                                std::to_string(static_cast<long long>(i) - static_cast<long long>(offset)) +
                                " relative to the record"});
      }
    }
    records[run].assign(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                        buffer.begin() + static_cast<std::ptrdiff_t>(offset + kCapabilityRecordSize));
  }
  for (std::size_t i = 0; i < kCapabilityRecordSize; ++i) {
    if (records[0][i] != records[1][i]) {
      problems.push_back({Aspect::kUnwritten, "UDMInit left record byte " + std::to_string(i) + " unwritten"});
    }
  }
  // The low byte comes first: 28 01 in the size word is 0x0128, or 296 bytes.
  const auto first = Decode<std::uint16_t>(Slice(records[0], kCapabilityFirstWordOffset, 2));
  const auto size = Decode<std::uint16_t>(Slice(records[0], kCapabilityInstanceSizeOffset, 2));
  const auto third = Decode<std::uint16_t>(Slice(records[0], kCapabilityThirdWordOffset, 2));
  if (size == 0) problems.push_back({Aspect::kValue, "the record asks for an InstanceBlock of 0 bytes"});
  context.facts().instanceSize = size;
  // A return value other than 0 or a write outside the record is reported as a problem but does
  // not make the record unusable; only a zero size or a difference between the two runs does.
  const bool usable = size != 0 && records[0] == records[1];
  record = records[0];
  context.Judge("UDMInit", std::move(problems),
                "returns 0; CapabilityRecord " + FormatBytes(records[0]) + " (words " + std::to_string(first) + ", " +
                    std::to_string(size) + " = InstanceBlock bytes, " + std::to_string(third) +
                    "), nothing written outside its 6 bytes");
  return usable;
}

// Judges each declaration on a line of its own and then the list as a whole. Problems within a
// single declaration do not change the result: false means that the list did not end or holds no
// terminal.
bool CheckDeclarations(GroupContext& context) {
  context.LogNote("declarations, from index 0 until null");
  context.Running("ListNodeInfo2");
  const DeclarationList list = ReadDeclarations(context.api());
  ModuleFacts& facts = context.facts();
  std::size_t terminals = 0;
  std::set<std::string> names;
  for (const Declaration& declaration : list.entries) {
    std::vector<Problem> problems;
    std::string what;
    // A declaration gets one name problem at most. An unterminated or empty name does not enter
    // the set, so it cannot make another look like a duplicate; of two equal names the second is
    // the one reported.
    if (!declaration.nameTerminated) {
      problems.push_back({Aspect::kDeclarations, "the name has no terminator within its 52 bytes"});
    } else if (declaration.name.empty()) {
      problems.push_back({Aspect::kDeclarations, "the name is empty"});
    } else if (!names.insert(declaration.name).second) {
      problems.push_back({Aspect::kDeclarations,
                          "the name " + QuoteText(declaration.name.c_str()) + " is declared twice"});
    }
    if (declaration.kind == kNodeKindTerminal) {
      ++terminals;
      what = "terminal " + QuoteText(declaration.name.c_str()) + ", nature " + QuoteText(declaration.nature.c_str());
      if (!declaration.natureTerminated) {
        problems.push_back({Aspect::kDeclarations, "the nature has no terminator within its 84 bytes"});
      } else if (declaration.nature.empty()) {
        problems.push_back({Aspect::kDeclarations, "a terminal without a nature"});
      }
    } else if (declaration.kind == kNodeKindOutput) {
      what = "output " + QuoteText(declaration.name.c_str());
      // Appended to what is there, so running this twice on the same facts would list the outputs
      // twice.
      facts.outputVariables.push_back(static_cast<std::size_t>(declaration.index));
    } else {
      problems.push_back({Aspect::kDeclarations,
                          "kind " + std::to_string(declaration.kind) + " is neither a terminal (1) nor an output (3)"});
    }
    if (!declaration.descriptionTerminated) {
      // 63 characters pass and 64 do not, although the field has room for 307 and a terminator.
      problems.push_back({Aspect::kDeclarations, "the description has no terminator within its 308 bytes"});
    } else if (declaration.description.size() > kDescriptionLimit) {
      problems.push_back({Aspect::kDeclarations, "the description has " +
                                                     std::to_string(declaration.description.size()) +
                                                     " characters, more than 63"});
    }
    context.Judge("declaration " + std::to_string(declaration.index), std::move(problems),
                  what + ", description " + QuoteText(declaration.description.c_str()));
  }
  std::vector<Problem> listProblems;
  const std::size_t count = list.entries.size();
  if (!list.ended) {
    listProblems.push_back({Aspect::kDeclarations, "ListNodeInfo2 still returns a record at index " +
                                                       std::to_string(kDeclarationLimit - 1) +
                                                       "; the list never ends"});
  }
  if (terminals == 0) listProblems.push_back({Aspect::kDeclarations, "the module declares no terminal"});
  facts.declarations = list.entries;
  facts.ground = DeclaresGround(list.entries);
  context.Judge("declaration list", std::move(listProblems),
                std::to_string(count) + " declarations (" + Plural(terminals, "terminal", "terminals") + ", " +
                    Plural(facts.outputVariables.size(), "output", "outputs") + "); null at index " +
                    std::to_string(count) +
                    (facts.ground ? "; the ground element's terminals and output, so its own checks run too"
                                  : "; not the ground element, so the interface checks alone run"));
  return list.ended && terminals > 0;
}

// The ground's own answers: model options 9 and the record 02 00 28 01 00
// 00, an InstanceBlock of 296 bytes. Another element chooses its own.
void JudgeGroundConstants(GroupContext& context, std::int32_t options, const std::vector<unsigned char>& record) {
  constexpr std::int32_t kGroundOptions = 9;
  const std::vector<unsigned char> groundRecord = {2, 0, 0x28, 1, 0, 0};
  if (!context.GroundRuleApplies("the ground's options and record",
                                 "its model options and CapabilityRecord are its own to choose")) {
    return;
  }
  std::vector<Problem> problems;
  if (options != kGroundOptions) {
    problems.push_back({Aspect::kValue, "UDCmodelOpt returned " + std::to_string(options) + ", not 9"});
  }
  if (record != groundRecord) {
    problems.push_back({Aspect::kValue, "UDMInit wrote the record " + FormatBytes(record) + ", not 02 00 28 01 00 00"});
  }
  // Its names, kinds and natures make it the ground; its texts are its own.
  const char* const descriptions[] = {"Ground node", "Ground node", "Torque [Nm] supplied to ground"};
  const std::vector<Declaration>& declarations = context.facts().declarations;
  // Stops at the shorter of the two lists, so a missing or an extra declaration is no problem
  // here; at most the first three texts are compared.
  for (std::size_t i = 0; i < declarations.size() && i < std::size(descriptions); ++i) {
    if (declarations[i].description == descriptions[i]) continue;
    problems.push_back({Aspect::kDeclarations, "declaration " + std::to_string(i) + " is described as " +
                                                   QuoteText(declarations[i].description.c_str()) + ", not " +
                                                   QuoteText(descriptions[i])});
  }
  context.Judge("the ground's options and record", std::move(problems),
                "UDCmodelOpt returns 9; the CapabilityRecord is 02 00 28 01 00 00 (an InstanceBlock of 296 bytes); "
                "the declarations are described as \"Ground node\" twice and \"Torque [Nm] supplied to ground\"");
}

}  // namespace

void CheckInterface(GroupContext& context) {
  const ModuleApi& api = context.api();
  context.LogNote("version and model options, before UDMInit");
  context.Running("GetVersionNumber");
  const std::int32_t versionBefore = api.GetVersionNumber();
  context.Running("UDCmodelOpt");
  const std::int32_t optionsBefore = api.UDCmodelOpt();
  std::vector<unsigned char> record;
  const bool initUsable = CheckInit(context, record);
  CheckConstants(context, versionBefore, optionsBefore);
  const bool listUsable = CheckDeclarations(context);
  JudgeGroundConstants(context, optionsBefore, record);
  // One unusable half is enough to make the module unusable. Both checks have run by now, so the
  // problems of each are in the report either way.
  context.facts().usable = initUsable && listUsable;
  context.SendFacts();
}

// Notes the return value without judging it. The call is announced to Running first, because a
// module that writes through the null pointer may not come back.
void ProbeNullRecord(GroupContext& context) {
  HostServices& services = HostServices::Get();
  context.LogNote("UDMInit with a null record");
  context.Running("UDMInit with a null record");
  const std::int32_t result = context.api().UDMInit(services.messageCallback(), services.queryCallback(), nullptr);
  context.Note("UDMInit with a null record",
               "returns " + std::to_string(result) + "; the interface does not require a module to accept one",
               "returns " + std::to_string(result));
}

}  // namespace rg::host
