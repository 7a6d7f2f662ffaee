// The ground element's six call types, checked byte for byte: each call
// writes its own slots and leaves every other byte of every block alone, at
// aligned and at odd host offsets, and leaves no block locked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/module_harness.h"

namespace rg::test {
namespace {

class Handlers : public ::testing::TestWithParam<SlotOffsets> {
 protected:
  void SetUp() override { recorder.Install(); }

  const SlotOffsets& offsets() const { return GetParam(); }

  // Variable values {gnd, nul, torque} as the solver leaves them.
  void SetSolution(double gnd, double nul, double torque) {
    InstanceBlocks::Edit(blocks.vector, [&](Bytes& bytes) {
      Put(bytes, offsets().value + 0u, gnd);
      Put(bytes, offsets().value + 8u, nul);
      Put(bytes, offsets().value + 16u, torque);
    });
  }

  HostRecorder recorder;
  InstanceBlocks blocks{GetParam()};
};

TEST_P(Handlers, InitialiseClearsTheTorqueAndDeclaresTheCounts) {
  auto expected = blocks.Capture();
  Put(expected.instance, kInstanceTorqueOffset, 0.0);
  Put<std::uint16_t>(expected.simulator, kSimulatorHeaderCountAOffset, 1);
  Put<std::uint16_t>(expected.simulator, kSimulatorMatrixEntryCountOffset, 4);
  Put<std::uint16_t>(expected.simulator, kSimulatorHeaderCountBOffset, 0);

  EXPECT_EQ(blocks.Call(kCallInitialise), kResultOk);
  blocks.ExpectState(expected);
  blocks.ExpectAllUnlocked();
}

TEST_P(Handlers, StampWritesTheFourEntriesAndTheBookkeeping) {
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  auto expected = blocks.Capture();
  const std::int32_t first[] = {2, 0, 2, 1};
  const std::int32_t second[] = {0, 2, 1, 2};
  const double values[] = {1.0, 1.0, -1.0, -1.0};
  for (std::size_t k = 0; k < 4; ++k) {
    Put(expected.matrix, offsets().firstIndex + 4 * k, first[k]);
    Put(expected.matrix, offsets().secondIndex + 4 * k, second[k]);
    Put(expected.matrix, offsets().matrixValue + 8 * k, values[k]);
  }
  Put<std::int32_t>(expected.instance, kInstanceTotalIndexCountOffset, 4);
  Put<std::int32_t>(expected.instance, kInstanceFirstEntryOffset, 0);
  Put<std::int32_t>(expected.instance, kInstanceEntryCountOffset, 4);
  std::memcpy(expected.instance.data() + kInstanceNameOffset, recorder.nameToWrite.data(),
              recorder.nameToWrite.size());

  EXPECT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  blocks.ExpectState(expected);
  blocks.ExpectAllUnlocked();
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_P(Handlers, StampAsksForTheInstanceNameWithTheHandleBits) {
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  ASSERT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  ASSERT_EQ(recorder.queries.size(), 1u);
  const HostRecorder::Query& query = recorder.queries[0];
  EXPECT_EQ(query.request, 4);
  EXPECT_EQ(Bits(query.slot0), Bits(4.0));
  // The handle's own 64 bits, not the bits of a double converted from it.
  EXPECT_EQ(query.slot1Bits, HandleBits(blocks.instance));
  EXPECT_EQ(query.size, 260);
  auto* instance = static_cast<unsigned char*>(GlobalLock(blocks.instance));
  EXPECT_EQ(query.target, instance + kInstanceNameOffset);
  GlobalUnlock(blocks.instance);
}

TEST_P(Handlers, EvaluateTakesTheTorqueAndClearsTheRightHandSides) {
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  SetSolution(3.25, -8.0, 7.5);
  auto expected = blocks.Capture();
  Put(expected.instance, kInstanceTorqueOffset, 7.5);
  for (std::size_t slot = 0; slot < 3; ++slot) Put(expected.vector, offsets().rhs + 8 * slot, 0.0);

  EXPECT_EQ(blocks.Call(kCallEvaluate), kResultOk);
  blocks.ExpectState(expected);
  blocks.ExpectAllUnlocked();

  const double argument = 1.0;
  double result = 0.0;
  EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, &argument, &result), kResultOk);
  EXPECT_EQ(result, 7.5);
}

TEST_P(Handlers, CheckBlocksWritesNothing) {
  const auto before = blocks.Capture();
  EXPECT_EQ(blocks.Call(kCallCheckBlocks), kResultOk);
  blocks.ExpectState(before);
  blocks.ExpectAllUnlocked();
}

INSTANTIATE_TEST_SUITE_P(HostOffsets, Handlers, ::testing::Values(kAlignedOffsets, kOddOffsets),
                         [](const auto& param) { return param.index == 0 ? "Aligned" : "Odd"; });

// ---- failures while acquiring the VectorBlock and the MatrixBlock ----

enum class BlockFault { VectorMissing, MatrixMissing, VectorUnlockable, MatrixUnlockable };

struct AcquisitionCase {
  std::int32_t callType;
  BlockFault fault;
  std::int32_t expected;
};

const char* FaultName(BlockFault fault) {
  switch (fault) {
    case BlockFault::VectorMissing: return "vector handle 0";
    case BlockFault::MatrixMissing: return "matrix handle 0";
    case BlockFault::VectorUnlockable: return "vector discarded";
    case BlockFault::MatrixUnlockable: return "matrix discarded";
  }
  return "";
}

const AcquisitionCase kAcquisitionCases[] = {
    {kCallStampMatrix, BlockFault::VectorMissing, kResultMissingHandle},
    {kCallStampMatrix, BlockFault::MatrixMissing, kResultMissingHandle},
    {kCallStampMatrix, BlockFault::VectorUnlockable, kResultLockFailed},
    {kCallStampMatrix, BlockFault::MatrixUnlockable, kResultLockFailed},
    {kCallEvaluate, BlockFault::VectorMissing, kResultMissingHandle},
    {kCallEvaluate, BlockFault::MatrixMissing, kResultMissingHandle},
    {kCallEvaluate, BlockFault::VectorUnlockable, kResultLockFailed},
    {kCallEvaluate, BlockFault::MatrixUnlockable, kResultLockFailed},
    {kCallCheckBlocks, BlockFault::VectorMissing, kResultMissingHandle},
    {kCallCheckBlocks, BlockFault::MatrixMissing, kResultMissingHandle},
    {kCallCheckBlocks, BlockFault::VectorUnlockable, kResultLockFailed},
    {kCallCheckBlocks, BlockFault::MatrixUnlockable, kResultLockFailed},
    // The output value needs the VectorBlock only.
    {kCallOutputValue, BlockFault::VectorMissing, kResultMissingHandle},
    {kCallOutputValue, BlockFault::VectorUnlockable, kResultLockFailed},
    {kCallOutputValue, BlockFault::MatrixMissing, kResultOk},
    {kCallOutputValue, BlockFault::MatrixUnlockable, kResultOk},
};

TEST(BlockAcquisition, FailsCleanlyWithNothingWritten) {
  for (const AcquisitionCase& c : kAcquisitionCases) {
    SCOPED_TRACE(testing::Message() << "call type " << c.callType << ", " << FaultName(c.fault));
    HostRecorder recorder;
    recorder.Install();
    InstanceBlocks blocks;
    ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
    switch (c.fault) {
      case BlockFault::VectorMissing:
        InstanceBlocks::Edit(blocks.simulator, [](Bytes& b) { Put<std::uint64_t>(b, kSimulatorVectorHandleOffset, 0); });
        break;
      case BlockFault::MatrixMissing:
        InstanceBlocks::Edit(blocks.simulator, [](Bytes& b) { Put<std::uint64_t>(b, kSimulatorMatrixHandleOffset, 0); });
        break;
      case BlockFault::VectorUnlockable: Discard(blocks.vector); break;
      case BlockFault::MatrixUnlockable: Discard(blocks.matrix); break;
    }
    const auto before = blocks.Capture();
    const double argument = 2.0;
    double result = -1.0;
    EXPECT_EQ(blocks.Call(c.callType, nullptr, &argument, &result), c.expected);
    blocks.ExpectAllUnlocked();
    if (c.expected != kResultOk) {
      blocks.ExpectState(before);
      EXPECT_EQ(result, -1.0) << "a failed call wrote its result value";
      EXPECT_TRUE(recorder.queries.empty()) << "the name was asked for although the blocks were missing";
    }
  }
}

// ---- call type 5: is the name one of the element's outputs ----

TEST(OutputName, MatchesOnlyTheExactTextM) {
  struct Case {
    const char* name;
    double expected;
  };
  const Case cases[] = {
      {"M", 1.0}, {"m", 0.0}, {"M ", 0.0}, {"", 0.0}, {"MM", 0.0}, {" M", 0.0}, {"GND", 0.0}, {nullptr, 0.0},
  };
  InstanceBlocks blocks;
  const auto before = blocks.Capture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    double result = -1.0;
    EXPECT_EQ(blocks.Call(kCallMatchOutputName, c.name, nullptr, &result), kResultOk);
    EXPECT_EQ(Bits(result), Bits(c.expected));
    blocks.ExpectAllUnlocked();
  }
  blocks.ExpectState(before);
}

TEST(OutputName, NullResultWritesNothing) {
  InstanceBlocks blocks;
  const auto before = blocks.Capture();
  EXPECT_EQ(blocks.Call(kCallMatchOutputName, "M", nullptr, nullptr), kResultMissingHandle);
  blocks.ExpectState(before);
  blocks.ExpectAllUnlocked();
}

// ---- call type 6: the output value by index ----

TEST(OutputValue, ConvertsTheArgumentToAnIndex) {
  constexpr double kTorque = -2.5;
  struct Case {
    double argument;
    double expected;
    std::int32_t code;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1.0, kTorque, kResultOk},
      {2.0, 0.0, kResultOk},
      {1.9, kTorque, kResultOk},     // truncation toward zero
      {2.999, 0.0, kResultOk},
      {65537.0, kTorque, kResultOk},  // only the low 16 bits count
      {-65535.0, kTorque, kResultOk}, // -65535 is 0x...0001 in its low 16 bits
      {3.0, 0.0, kResultBadOutputIndex},
      {0.0, 0.0, kResultBadOutputIndex},
      {0.9, 0.0, kResultBadOutputIndex},
      {-1.0, 0.0, kResultBadOutputIndex},
      {-1.5, 0.0, kResultBadOutputIndex},
      {nan, 0.0, kResultBadOutputIndex},
      {1e20, 0.0, kResultBadOutputIndex},
      {-1e20, 0.0, kResultBadOutputIndex},
      {inf, 0.0, kResultBadOutputIndex},
      {-inf, 0.0, kResultBadOutputIndex},
      {2147483648.0, 0.0, kResultBadOutputIndex},
      {2147418113.0, kTorque, kResultOk},  // 0x7FFF0001
  };
  InstanceBlocks blocks;
  InstanceBlocks::Edit(blocks.instance, [&](Bytes& b) { Put(b, kInstanceTorqueOffset, kTorque); });
  const auto before = blocks.Capture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    double result = -1.0;
    EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, &c.argument, &result), c.code);
    EXPECT_EQ(Bits(result), Bits(c.expected));
    blocks.ExpectAllUnlocked();
  }
  blocks.ExpectState(before);
}

TEST(OutputValue, NullArgumentOrResultWritesNothing) {
  InstanceBlocks blocks;
  const auto before = blocks.Capture();
  const double argument = 1.0;
  double result = -1.0;
  EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, nullptr, &result), kResultMissingHandle);
  EXPECT_EQ(result, -1.0);
  EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, &argument, nullptr), kResultMissingHandle);
  blocks.ExpectState(before);
  blocks.ExpectAllUnlocked();
}

TEST(Evaluate, MissingMatrixLeavesTheTorque) {
  InstanceBlocks blocks;
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  InstanceBlocks::Edit(blocks.simulator, [](Bytes& b) { Put<std::uint64_t>(b, kSimulatorMatrixHandleOffset, 0); });
  EXPECT_EQ(blocks.Call(kCallEvaluate), kResultMissingHandle);
  EXPECT_EQ(Bits(Get<double>(Snapshot(blocks.instance), kInstanceTorqueOffset)), Bits(0.0));
}

}  // namespace
}  // namespace rg::test
