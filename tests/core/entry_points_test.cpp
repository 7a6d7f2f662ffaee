// The constant queries, UDMInit and the declaration list.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>

#include "core/module_harness.h"

namespace rg::test {
namespace {

TEST(ConstantQueries, AnswerTheSameBeforeAndAfterInit) {
  EXPECT_EQ(GetVersionNumber(), 2);
  EXPECT_EQ(UDCmodelOpt(), 9);
  std::array<unsigned char, 6> record{};
  EXPECT_EQ(UDMInit(nullptr, nullptr, record.data()), 0);
  EXPECT_EQ(GetVersionNumber(), 2);
  EXPECT_EQ(UDCmodelOpt(), 9);
}

TEST(UDMInit, WritesExactlyTheSixCapabilityBytes) {
  // Guard bytes on both sides show the record is not overrun.
  std::array<unsigned char, 10> buffer;
  buffer.fill(kGuardByte);
  EXPECT_EQ(UDMInit(nullptr, nullptr, buffer.data() + 2), 0);
  const std::array<unsigned char, 10> expected{
      kGuardByte, kGuardByte,
      0x02, 0x00,  // first capability word: 2
      0x28, 0x01,  // InstanceBlock size: 296
      0x00, 0x00,  // third capability word: 0
      kGuardByte, kGuardByte};
  EXPECT_EQ(buffer, expected);
}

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

struct DeclarationCase {
  std::int32_t index;
  const char* name;
  std::int32_t kind;
  const char* description;
};

const DeclarationCase kDeclarationCases[] = {
    {0, "GND", 1, "Ground node"},
    {1, "Nul", 1, "Ground node"},
    {2, "M", 3, "Torque [Nm] supplied to ground"},
};

std::string FieldText(const unsigned char* record, std::size_t offset, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(record + offset);
  const void* end = std::memchr(text, '\0', size);
  EXPECT_NE(end, nullptr) << "field at " << offset << " is not terminated inside its width";
  return end == nullptr ? std::string() : std::string(text);
}

TEST(ListNodeInfo2, DeclaresTheTwoTerminalsAndTheTorque) {
  for (const DeclarationCase& c : kDeclarationCases) {
    SCOPED_TRACE(c.index);
    auto* record = static_cast<unsigned char*>(ListNodeInfo2(c.index));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FieldText(record, kNodeNameOffset, kNodeNameSize), c.name);
    std::int32_t kind;
    std::memcpy(&kind, record + kNodeKindOffset, sizeof kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(FieldText(record, kNodeDescriptionOffset, kNodeDescriptionSize), c.description);
  }
}

TEST(ListNodeInfo2, WritesOnlyTheFieldsOfTheEntry) {
  // The host may look at the record's bytes; fill them to see which change.
  auto* record = static_cast<unsigned char*>(ListNodeInfo2(0));
  ASSERT_NE(record, nullptr);
  std::memset(record, 0xEE, kNodeInfoRecordSize);
  ASSERT_EQ(ListNodeInfo2(2), record);

  std::array<unsigned char, kNodeInfoRecordSize> expected;
  expected.fill(0xEE);
  std::memcpy(expected.data() + kNodeNameOffset, "M", 2);
  const std::int32_t outputKind = 3;
  std::memcpy(expected.data() + kNodeKindOffset, &outputKind, sizeof outputKind);
  const char description[] = "Torque [Nm] supplied to ground";
  std::memcpy(expected.data() + kNodeDescriptionOffset, description, sizeof description);
  EXPECT_EQ(std::memcmp(record, expected.data(), kNodeInfoRecordSize), 0)
      << "index 2 wrote outside its name, kind and description";

  ASSERT_EQ(ListNodeInfo2(1), record);
  std::memcpy(expected.data() + kNodeNameOffset, "Nul", 4);
  const std::int32_t terminalKind = 1;
  std::memcpy(expected.data() + kNodeKindOffset, &terminalKind, sizeof terminalKind);
  std::memcpy(expected.data() + kNodeDescriptionOffset, "Ground node", 12);
  std::memcpy(expected.data() + kNodeNatureOffset, "ROTATIONAL_V", 13);
  EXPECT_EQ(std::memcmp(record, expected.data(), kNodeInfoRecordSize), 0);
}

TEST(ListNodeInfo2, KeepsTheNatureOfTheLastTerminalAfterTheOutput) {
  auto* record = static_cast<unsigned char*>(ListNodeInfo2(0));
  ASSERT_EQ(ListNodeInfo2(2), record);
  EXPECT_EQ(FieldText(record, kNodeNatureOffset, kNodeNatureSize), "ROTATIONAL_V");
}

TEST(ListNodeInfo2, ReturnsNullBeyondTheListAndLeavesTheRecord) {
  auto* record = static_cast<unsigned char*>(ListNodeInfo2(1));
  ASSERT_NE(record, nullptr);
  std::array<unsigned char, kNodeInfoRecordSize> before;
  std::memcpy(before.data(), record, before.size());
  for (std::int32_t index : {3, 4, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ListNodeInfo2(index), nullptr);
    EXPECT_EQ(std::memcmp(record, before.data(), before.size()), 0);
  }
}

}  // namespace
}  // namespace rg::test
