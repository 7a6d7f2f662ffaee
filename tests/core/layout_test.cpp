// The records and blocks of the ground's module written out byte by byte,
// with the offsets as literal positions rather than the constants the module
// reads: a wrong offset in the interface header or in the ground's layout
// shows here, even where the other tests, built on those constants, would
// move with it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "module_harness.h"

namespace rg::test {
namespace {

constexpr unsigned char kG = kGuardByte;  // a byte the module must leave alone

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}
Bytes Fill(std::size_t count, unsigned char value = kG) { return Bytes(count, value); }
Bytes Text(const std::string& text) { return Bytes(text.c_str(), text.c_str() + text.size() + 1); }
Bytes HandleBytes(HGLOBAL handle) {
  Bytes bytes(8);
  std::memcpy(bytes.data(), &handle, 8);
  return bytes;
}

TEST(Layout, CapabilityRecord) {
  std::array<unsigned char, 6> record;
  record.fill(kG);
  ASSERT_EQ(UDMInit(nullptr, nullptr, record.data()), 0);
  const std::array<unsigned char, 6> expected{
      0x02, 0x00,  // 0: first capability word, 2
      0x28, 0x01,  // 2: InstanceBlock size, 296
      0x00, 0x00,  // 4: third capability word, 0
  };
  EXPECT_EQ(record, expected);
}

TEST(Layout, NodeInfoRecordOfATerminalThenOfTheOutput) {
  constexpr unsigned char kF = 0xEE;  // what the record held before
  auto* record = static_cast<unsigned char*>(ListNodeInfo2(1));
  ASSERT_NE(record, nullptr);
  std::memset(record, kF, 448);

  ASSERT_EQ(ListNodeInfo2(1), record);
  // clang-format off
  const Bytes terminal = Join({
      Text("Nul"), Fill(48, kF),           //   0: name, char[52]
      {0x01, 0x00, 0x00, 0x00},            //  52: kind, 1 = terminal
      Text("Ground node"), Fill(296, kF),  //  56: description, char[308]
      Text("ROTATIONAL_V"), Fill(71, kF),  // 364: nature, char[84]
  });
  // clang-format on
  ASSERT_EQ(terminal.size(), 448u);
  EXPECT_EQ(Bytes(record, record + 448), terminal);

  ASSERT_EQ(ListNodeInfo2(2), record);
  // clang-format off
  const Bytes output = Join({
      Text("M"), {'l', 0x00}, Fill(48, kF),                     //   0: name; "l" is left of "Nul"
      {0x03, 0x00, 0x00, 0x00},                                 //  52: kind, 3 = output quantity
      Text("Torque [Nm] supplied to ground"), Fill(277, kF),    //  56: description
      Text("ROTATIONAL_V"), Fill(71, kF),                       // 364: nature, left as it was
  });
  // clang-format on
  ASSERT_EQ(output.size(), 448u);
  EXPECT_EQ(Bytes(record, record + 448), output);
}

// The SimulatorBlock as a host fills it, with odd offsets for the arrays.
Bytes SimulatorBytes(HGLOBAL vector, HGLOBAL matrix) {
  // clang-format off
  return Join({
      {kG, kG},              //  0: the host's
      {kG, kG},              //  2: headerCountA
      {kG, kG},              //  4: matrixEntryCount
      {kG, kG},              //  6: headerCountB
      HandleBytes(vector),   //  8: vectorHandle
      {kG, kG},              // 16: the host's
      {0x03, 0x00},          // 18: valueOffset, 3
      Fill(10),              // 20: the host's
      {0x1D, 0x00},          // 30: rhsOffset, 29
      HandleBytes(matrix),   // 32: matrixHandle
      {0x01, 0x00},          // 40: firstIndexOffset, 1
      {0x13, 0x00},          // 42: secondIndexOffset, 19
      {0x25, 0x00},          // 44: matrixValueOffset, 37
      Fill(18),              // 46: the host's, to the end of its 64 bytes
  });
  // clang-format on
}

constexpr unsigned char kPlusOne[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};        // f64 1.0
constexpr unsigned char kMinusOne[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF};       // f64 -1.0
constexpr unsigned char kSevenAndAHalf[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E, 0x40};  // f64 7.5
Bytes F64(const unsigned char (&bits)[8]) { return Bytes(bits, bits + 8); }

class LayoutCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder.Install();
    recorder.nameToWrite = std::string("hub", 4);
    const Bytes simulator = SimulatorBytes(blocks.vector, blocks.matrix);
    ASSERT_EQ(simulator.size(), 64u);
    InstanceBlocks::Edit(blocks.simulator, [&](Bytes& bytes) { bytes = simulator; });
  }
  HostRecorder recorder;
  InstanceBlocks blocks;
};

TEST_F(LayoutCalls, InitialiseWritesTheCountsAndTheTorque) {
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  Bytes expected = SimulatorBytes(blocks.vector, blocks.matrix);
  const unsigned char counts[] = {
      0x01, 0x00,  // 2: headerCountA, 1
      0x04, 0x00,  // 4: matrixEntryCount, 4
      0x00, 0x00,  // 6: headerCountB, 0
  };
  std::memcpy(expected.data() + 2, counts, sizeof counts);
  EXPECT_EQ(Snapshot(blocks.simulator), expected);
  EXPECT_EQ(Snapshot(blocks.instance), Join({Fill(8, 0x00), Fill(288)}));  // 0: torque, 0.0
}

TEST_F(LayoutCalls, StampWritesTheEntriesAndTheBookkeeping) {
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  ASSERT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  // clang-format off
  const Bytes matrix = Join({
      {kG},                                                    //  0
      {2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0},        //  1: first indices 2, 0, 2, 1
      {kG, kG},                                                // 17
      {0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},        // 19: second indices 0, 2, 1, 2
      {kG, kG},                                                // 35
      F64(kPlusOne), F64(kPlusOne), F64(kMinusOne), F64(kMinusOne),  // 37: values
      Fill(59),                                                // 69
  });
  // clang-format on
  EXPECT_EQ(Snapshot(blocks.matrix), matrix);
  // clang-format off
  const Bytes instance = Join({
      Fill(8, 0x00),                // 0: torque, 0.0
      {0x04, 0x00, 0x00, 0x00},     // 8: totalIndexCount, 4
      Fill(8),                      // 12: reserved
      {0x00, 0x00, 0x00, 0x00},     // 20: firstEntry, 0
      {0x04, 0x00, 0x00, 0x00},     // 24: entryCount, 4
      Fill(8),                      // 28: reserved
      Text("hub"), Fill(256),       // 36: instanceName, char[260]
  });
  // clang-format on
  EXPECT_EQ(Snapshot(blocks.instance), instance);
}

TEST_F(LayoutCalls, EvaluateReadsTheTorqueAndClearsTheRightHandSides) {
  InstanceBlocks::Edit(blocks.vector, [](Bytes& bytes) {
    std::memcpy(bytes.data() + 3 + 16, kSevenAndAHalf, 8);  // variable 2 at valueOffset + 16
  });
  ASSERT_EQ(blocks.Call(kCallEvaluate), kResultOk);
  // clang-format off
  const Bytes vector = Join({
      Fill(3),                        //  0
      Fill(16), F64(kSevenAndAHalf),  //  3: values of GND, Nul (left as the host wrote them) and M
      Fill(2),                        // 27
      Fill(24, 0x00),                 // 29: right-hand sides, three f64 0.0
      Fill(43),                       // 53
  });
  // clang-format on
  EXPECT_EQ(Snapshot(blocks.vector), vector);
  EXPECT_EQ(Snapshot(blocks.instance), Join({F64(kSevenAndAHalf), Fill(288)}));  // 0: torque
}

}  // namespace
}  // namespace rg::test
