/*
 * Turns the outcome of each check into a record for the group's sink, and carries the module's
 * facts between processes as text. The verdict methods all go through Emit, which sends a line as
 * an 'L' record; facts go out as 'F' and the name of the coming call as 'C'. EncodeFacts and
 * DecodeFacts are a pair and must agree on the order: size, ground, usable, count, then one hex
 * word for each declaration.
 */
#include "context.h"

#include <sstream>

#include "wire.h"

namespace rg::host {

std::string EncodeFacts(const ModuleFacts& facts) {
  std::string text = std::to_string(facts.instanceSize) + " " + (facts.ground ? "1" : "0") + " " +
                     (facts.usable ? "1" : "0") + " " + std::to_string(facts.declarations.size());
  for (const Declaration& declaration : facts.declarations) {
    text += " " +
            HexEncode(std::string(reinterpret_cast<const char*>(declaration.record.data()), declaration.record.size()));
  }
  return text;
}

// Returns false on a missing field or a record of the wrong size. The facts may be half filled by
// then, so the caller must not use them.
bool DecodeFacts(const std::string& text, ModuleFacts& facts) {
  std::istringstream in(text);
  int ground = 0;
  int usable = 0;
  std::size_t count = 0;
  if (!(in >> facts.instanceSize >> ground >> usable >> count)) return false;
  facts.ground = ground != 0;
  facts.usable = usable != 0;
  facts.declarations.clear();
  facts.outputVariables.clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::string hex;
    if (!(in >> hex)) return false;
    const std::string bytes = HexDecode(hex);
    if (bytes.size() != kNodeInfoRecordSize) return false;
    const Declaration declaration = ReadDeclaration(static_cast<std::int32_t>(i),
                                                    reinterpret_cast<const unsigned char*>(bytes.data()));
    // The text carries no output list, so it is rebuilt from the kinds: terminal, terminal, output
    // gives {2}.
    if (declaration.kind == kNodeKindOutput) facts.outputVariables.push_back(i);
    facts.declarations.push_back(declaration);
  }
  return true;
}

bool DeclaresGround(const std::vector<Declaration>& declarations) {
  // The size test comes first, so the three indexes exist when they are read.
  return declarations.size() == 3 && declarations[0].name == "GND" && declarations[0].kind == kNodeKindTerminal &&
         declarations[0].nature == kRotationalNature && declarations[1].name == "Nul" &&
         declarations[1].kind == kNodeKindTerminal && declarations[1].nature == kRotationalNature &&
         declarations[2].name == "M" && declarations[2].kind == kNodeKindOutput;
}

void GroupContext::Emit(CheckLine line) {
  line.group = group_;
  sink_('L', EncodeLine(line));
}

void GroupContext::Pass(const std::string& name, const std::string& detail) {
  Emit({name, Verdict::kPass, detail, {}, {}});
}

void GroupContext::Note(const std::string& name, const std::string& detail, const std::string& brief) {
  Emit({name, Verdict::kNote, detail, {}, {}, brief});
}

void GroupContext::Skip(const std::string& name, const std::string& detail) {
  Emit({name, Verdict::kSkip, detail, {}, {}});
}

bool GroupContext::GroundRuleApplies(const std::string& name, const std::string& why) {
  // The SKIP line is already sent when this returns false, so the caller has only to leave the
  // rule out.
  if (!facts_.ground) Skip(name, NotGroundDetail(why));
  return facts_.ground;
}

void GroupContext::Judge(const std::string& name, std::vector<Problem> problems, const std::string& detail) {
  Deduplicate(problems);
  // A braced list is evaluated left to right, so the verdict is settled before the problems are
  // moved into the line.
  Emit({name, problems.empty() ? Verdict::kPass : Verdict::kFail, detail, std::move(problems), {}});
}

void GroupContext::Probe(const std::string& name, std::vector<Problem> problems, const std::string& detail,
                         const std::string& brief) {
  Deduplicate(problems);
  Emit({name, problems.empty() ? Verdict::kNote : Verdict::kFail, detail, std::move(problems), {}, brief});
}

void GroupContext::SendFacts() { sink_('F', EncodeFacts(facts_)); }

void GroupContext::Running(const std::string& call) { sink_('C', call); }

void GroupContext::LogNote(const std::string& text) {
  if (api_.log() != nullptr) api_.log()->Note("-- " + text);
}

}  // namespace rg::host
