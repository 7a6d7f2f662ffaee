// The constant queries, UDMInit and the declaration list.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>

#include "module_harness.h"

namespace rg::test {
namespace {

// Calls the module's exported functions and compares their answers, and the bytes they write, with
// fixed numbers or with ExpectedElement(). UDMInit is checked for the record it fills and for the
// callbacks it keeps, which show only once call types 1 and 2 run on an InstanceBlocks and the
// recorder counts what arrives. ListNodeInfo2 returns the same record for each valid index, so
// that record is state shared between calls: text from one entry has to be read before the next
// index is asked for.
TEST(ConstantQueries, AnswerTheSameBeforeAndAfterInit) {
  EXPECT_EQ(GetVersionNumber(), 2);
  EXPECT_EQ(UDCmodelOpt(), 9);
  std::array<unsigned char, 6> record{};
  EXPECT_EQ(UDMInit(nullptr, nullptr, record.data()), 0);
  EXPECT_EQ(GetVersionNumber(), 2);
  EXPECT_EQ(UDCmodelOpt(), 9);
}

// Low and High split a size into the bytes of a 16-bit word, low byte first in the record. A size
// of 288 is 0x0120 and gives 0x20, then 0x01; a size above 65535 would lose its upper bits here.
unsigned char Low(std::size_t word) { return static_cast<unsigned char>(word & 0xFF); }
unsigned char High(std::size_t word) { return static_cast<unsigned char>(word >> 8); }

TEST(UDMInit, WritesExactlyTheSixCapabilityBytes) {
  const std::size_t size = ExpectedElement().instanceBlockSize;
  // Guard bytes on both sides show the record is not overrun.
  std::array<unsigned char, 10> buffer;
  buffer.fill(kGuardByte);
  EXPECT_EQ(UDMInit(nullptr, nullptr, buffer.data() + 2), 0);
  const std::array<unsigned char, 10> expected{kGuardByte, kGuardByte, 0x02, 0x00,  // first capability word: 2
                                               Low(size),  High(size),              // InstanceBlock size
                                               0x00,       0x00,                    // third capability word: 0
                                               kGuardByte, kGuardByte};
  EXPECT_EQ(buffer, expected);
}

// A failing name request makes the frame send a message, so one stamp exercises both callbacks.
// The count of one query holds for an element that asks the host for nothing but its name.
TEST(UDMInit, WithNullRecordStillStoresTheCallbacks) {
  HostRecorder recorder;
  HostRecorder::Current() = &recorder;
  EXPECT_EQ(UDMInit(&HostRecorder::OnMessage, &HostRecorder::OnQuery, nullptr), 0);
  recorder.queryResult = 1;
  InstanceBlocks blocks;
  EXPECT_EQ(blocks.Call(kCallInitialise), 0);
  EXPECT_EQ(blocks.Call(kCallStampMatrix), 0);
  EXPECT_EQ(recorder.queries.size(), 1u);
  EXPECT_EQ(recorder.messages.size(), 1u);
}

std::string FieldText(const unsigned char* record, std::size_t offset, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(record + offset);
  // The search stops at the field's width, so a field without a terminator fails the test and
  // yields an empty string instead of letting the string constructor read on into the next field.
  const void* end = std::memchr(text, '\0', size);
  EXPECT_NE(end, nullptr) << "field at " << offset << " is not terminated inside its width";
  return end == nullptr ? std::string() : std::string(text);
}

std::int32_t DeclarationCount() { return static_cast<std::int32_t>(ExpectedElement().declarations.size()); }

TEST(ListNodeInfo2, DeclaresTheElementsTerminalsAndOutputs) {
  for (std::int32_t index = 0; index < DeclarationCount(); ++index) {
    SCOPED_TRACE(index);
    const ExpectedDeclaration& expected = ExpectedElement().declarations[static_cast<std::size_t>(index)];
    auto* record = static_cast<unsigned char*>(ListNodeInfo2(index));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FieldText(record, kNodeNameOffset, kNodeNameSize), expected.name);
    std::int32_t kind;
    std::memcpy(&kind, record + kNodeKindOffset, sizeof kind);
    EXPECT_EQ(kind, expected.kind);
    EXPECT_EQ(FieldText(record, kNodeDescriptionOffset, kNodeDescriptionSize), expected.description);
    // An entry without a nature leaves that field as the previous call left it, so there is
    // nothing of its own to compare.
    if (expected.nature) {
      EXPECT_EQ(FieldText(record, kNodeNatureOffset, kNodeNatureSize), *expected.nature);
    }
  }
}

TEST(ListNodeInfo2, WritesOnlyTheFieldsOfTheEntry) {
  // The host may look at the record's bytes; fill them to see which change.
  auto* record = static_cast<unsigned char*>(ListNodeInfo2(0));
  ASSERT_NE(record, nullptr);
  std::memset(record, 0xEE, kNodeInfoRecordSize);
  // The expected bytes build up over the loop and are not refilled, because the record also keeps
  // what a longer earlier text left behind. For the hub, index 1 writes 63 characters of
  // description; index 0 then writes 16 and a terminator, and the tail of the longer text must
  // still be there.
  std::array<unsigned char, kNodeInfoRecordSize> expected;
  expected.fill(0xEE);
  // Last to first, so that an output follows a terminal and the other way round.
  for (std::int32_t index = DeclarationCount() - 1; index >= 0; --index) {
    SCOPED_TRACE(index);
    const ExpectedDeclaration& entry = ExpectedElement().declarations[static_cast<std::size_t>(index)];
    ASSERT_EQ(ListNodeInfo2(index), record);
    std::memcpy(expected.data() + kNodeNameOffset, entry.name.c_str(), entry.name.size() + 1);
    std::memcpy(expected.data() + kNodeKindOffset, &entry.kind, sizeof entry.kind);
    std::memcpy(expected.data() + kNodeDescriptionOffset, entry.description.c_str(), entry.description.size() + 1);
    if (entry.nature) std::memcpy(expected.data() + kNodeNatureOffset, entry.nature->c_str(), entry.nature->size() + 1);
    EXPECT_EQ(std::memcmp(record, expected.data(), kNodeInfoRecordSize), 0)
        << "the entry wrote outside its name, kind, description and nature";
  }
}

TEST(ListNodeInfo2, KeepsTheNatureOfTheLastTerminalAfterAnOutput) {
  const auto& declarations = ExpectedElement().declarations;
  std::int32_t terminal = -1;
  std::int32_t output = -1;
  for (std::size_t i = 0; i < declarations.size(); ++i) {
    // Takes the first entry with a nature and the first without one. For the ground these are
    // indices 0 and 2.
    if (declarations[i].nature && terminal < 0) terminal = static_cast<std::int32_t>(i);
    if (!declarations[i].nature && output < 0) output = static_cast<std::int32_t>(i);
  }
  ASSERT_GE(terminal, 0);
  ASSERT_GE(output, 0);
  auto* record = static_cast<unsigned char*>(ListNodeInfo2(terminal));
  ASSERT_EQ(ListNodeInfo2(output), record);
  EXPECT_EQ(FieldText(record, kNodeNatureOffset, kNodeNatureSize),
            *declarations[static_cast<std::size_t>(terminal)].nature);
}

TEST(ListNodeInfo2, ReturnsNullBeyondTheListAndLeavesTheRecord) {
  // A valid call first gives the record known contents, against which each refused index is
  // compared.
  auto* record = static_cast<unsigned char*>(ListNodeInfo2(DeclarationCount() - 1));
  ASSERT_NE(record, nullptr);
  std::array<unsigned char, kNodeInfoRecordSize> before;
  std::memcpy(before.data(), record, before.size());
  for (std::int32_t index : {DeclarationCount(), DeclarationCount() + 1, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ListNodeInfo2(index), nullptr);
    EXPECT_EQ(std::memcmp(record, before.data(), before.size()), 0);
  }
}

}  // namespace
}  // namespace rg::test
