// The NodeInfoRecord byte for byte against a model of it, on a fresh load:
// one record, the same pointer every time, zero at load; each entry writes
// its name, kind and description (and a terminator's nature) and leaves
// every byte past each terminator as the previous call left it; every index
// past the list, negative and large ones included, gives null and writes
// nothing.
#include <array>
#include <climits>
#include <cstring>

#include "check_text.h"
#include "fixture.h"
#include "groups.h"
#include "kit/text.h"

namespace rg::host {
namespace {

using Record = std::array<unsigned char, kNodeInfoRecordSize>;

void Put(Record& record, std::size_t offset, const std::string& text) {
  std::memcpy(record.data() + offset, text.c_str(), text.size() + 1);
}

const char* FieldAt(std::size_t offset) {
  if (offset < kNodeKindOffset) return "name";
  if (offset < kNodeDescriptionOffset) return "kind";
  if (offset < kNodeNatureOffset) return "description";
  return "nature";
}

// The first difference, as "byte 60 (description) is 00, not 6e".
std::string Difference(const Record& expected, const unsigned char* actual) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    std::size_t count = 0;
    for (std::size_t j = i; j < expected.size(); ++j) count += expected[j] != actual[j] ? 1u : 0u;
    return "byte " + std::to_string(i) + " (" + FieldAt(i) + ") is " + FormatBytes({actual[i]}) + ", not " +
           FormatBytes({expected[i]}) + " (" + Plural(count, "byte differs", "bytes differ") + ")";
  }
  return {};
}

}  // namespace

void CheckNodeInfo(GroupContext& context) {
  const std::vector<Declaration>& declarations = context.facts().declarations;
  const auto count = static_cast<std::int32_t>(declarations.size());
  if (count == 0) {
    context.Skip("NodeInfoRecord", "the module declares nothing");
    return;
  }
  Record model{};
  const unsigned char* first = nullptr;
  std::vector<Problem> problems;
  // The last entry first on a fresh load, then the list in order and once
  // more backwards, so every entry follows one that wrote other texts.
  std::vector<std::int32_t> order = {count - 1};
  for (std::int32_t i = 0; i < count; ++i) order.push_back(i);
  for (std::int32_t i = count - 1; i >= 0; --i) order.push_back(i);
  const std::int32_t outside[] = {count, -1, 256, 65536, 65537, INT_MAX, INT_MIN, 3};
  for (const std::int32_t index : order) {
    context.Running("ListNodeInfo2(" + std::to_string(index) + ")");
    const unsigned char* record = context.api().ListNodeInfo2(index);
    const std::string label = "ListNodeInfo2(" + std::to_string(index) + ")";
    if (record == nullptr) {
      problems.push_back({Aspect::kDeclarations, label + " returned null the second time"});
      continue;
    }
    if (first == nullptr) first = record;
    if (record != first) {
      problems.push_back({Aspect::kDeclarations, label + " returned another record than the first call"});
    }
    const Declaration& declaration = declarations[static_cast<std::size_t>(index)];
    Put(model, kNodeNameOffset, declaration.name);
    std::memcpy(model.data() + kNodeKindOffset, &declaration.kind, sizeof declaration.kind);
    Put(model, kNodeDescriptionOffset, declaration.description);
    if (declaration.kind == kNodeKindTerminal) Put(model, kNodeNatureOffset, declaration.nature);
    const std::string difference = Difference(model, record);
    if (!difference.empty()) {
      std::string text = "after ";
      text += label;
      text += " ";
      text += difference;
      text +=
          ": an entry writes its texts, their terminators and its kind and leaves every other byte as the last "
          "call left it";
      problems.push_back({Aspect::kDeclarations, std::move(text)});
      std::memcpy(model.data(), record, model.size());
    }
  }
  for (const std::int32_t index : outside) {
    if (index >= 0 && index < count) continue;
    context.Running("ListNodeInfo2(" + std::to_string(index) + ")");
    const unsigned char* record = context.api().ListNodeInfo2(index);
    const std::string label = "ListNodeInfo2(" + std::to_string(index) + ")";
    if (record != nullptr) {
      problems.push_back({Aspect::kDeclarations, label + " returned a record, not null"});
    }
    const std::string difference = first == nullptr ? std::string() : Difference(model, first);
    if (!difference.empty()) {
      std::string text = label;
      text += " changed the record: ";
      text += difference;
      problems.push_back({Aspect::kDeclarations, std::move(text)});
      std::memcpy(model.data(), first, model.size());
    }
  }
  context.Judge("NodeInfoRecord", std::move(problems),
                "one record at one address; entry " + std::to_string(count - 1) +
                    " first on a fresh load leaves every other byte zero; each entry keeps the bytes past its "
                    "terminators; indices " +
                    std::to_string(count) +
                    ", -1, 256, 65536, 65537 and the 32-bit extremes give null and leave the record alone");
}

}  // namespace rg::host
