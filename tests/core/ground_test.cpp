// The rotational ground's own physics in call type 3: it takes the torque
// from the solution and clears its three right-hand sides, at aligned and at
// odd host offsets; call type 6 then reports that torque.
#include <gtest/gtest.h>

#include <limits>

#include "module_harness.h"

namespace rg::test {
namespace {

// Follows the torque from the solver's third variable into the InstanceBlock by call type 3, and
// out again as output 1 by call type 6. Call type 1 comes first in each test, since it sets the
// stored torque to 0.0. The fixture's tests run at both sets of slot offsets; the failure test at
// the end uses the default blocks.
constexpr std::size_t kTorqueOffset = 0;  // f64 of the ground's InstanceBlock

class GroundEvaluation : public ::testing::TestWithParam<SlotOffsets> {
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

TEST_P(GroundEvaluation, TakesTheTorqueAndClearsTheRightHandSides) {
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  // Three different values, so that a torque taken from the wrong slot shows.
  SetSolution(3.25, -8.0, 7.5);
  auto expected = blocks.Capture();
  Put(expected.instance, kTorqueOffset, 7.5);
  for (std::size_t slot = 0; slot < 3; ++slot) Put(expected.vector, offsets().rhs + 8 * slot, 0.0);

  EXPECT_EQ(blocks.Call(kCallEvaluate), kResultOk);
  blocks.ExpectState(expected);
  blocks.ExpectAllUnlocked();

  const double argument = 1.0;
  double result = 0.0;
  EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, &argument, &result), kResultOk);
  EXPECT_EQ(result, 7.5);
}

TEST_P(GroundEvaluation, KeepsTheTorqueBitForBit) {
  // The torques are held and written as 64-bit patterns because comparing doubles would miss
  // changes: -0.0 equals 0.0, and a NaN does not equal even itself. A copy that went through
  // arithmetic could also alter the NaN's payload.
  const std::uint64_t kTorques[] = {
      Bits(-0.0),
      0x0000000000000001u,  // smallest subnormal
      0x7FF8000000000123u,  // NaN with a payload
      Bits(-std::numeric_limits<double>::infinity()),
      Bits(std::numeric_limits<double>::max()),
  };
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  for (const std::uint64_t torque : kTorques) {
    SCOPED_TRACE(torque);
    InstanceBlocks::Edit(blocks.vector, [&](Bytes& bytes) { Put(bytes, offsets().value + 16u, torque); });
    ASSERT_EQ(blocks.Call(kCallEvaluate), kResultOk);
    EXPECT_EQ(Get<std::uint64_t>(Snapshot(blocks.instance), kTorqueOffset), torque);
    const double argument = 1.0;
    double result = 0.0;
    EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, &argument, &result), kResultOk);
    EXPECT_EQ(Bits(result), torque) << "output 1 reports the torque";
  }
}

TEST_P(GroundEvaluation, InstancesKeepTheirOwnTorque) {
  InstanceBlocks other{GetParam()};
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  ASSERT_EQ(other.Call(kCallInitialise), kResultOk);
  SetSolution(0.0, 0.0, 7.5);
  ASSERT_EQ(blocks.Call(kCallEvaluate), kResultOk);
  // The second instance is evaluated before the first is read. If the torque were kept in the
  // module and not in the InstanceBlock, the first instance would now report -2.0 instead of 7.5.
  InstanceBlocks::Edit(other.vector, [&](Bytes& bytes) { Put(bytes, offsets().value + 16u, -2.0); });
  ASSERT_EQ(other.Call(kCallEvaluate), kResultOk);

  const double argument = 1.0;
  double result = 0.0;
  EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, &argument, &result), kResultOk);
  EXPECT_EQ(result, 7.5);
  EXPECT_EQ(other.Call(kCallOutputValue, nullptr, &argument, &result), kResultOk);
  EXPECT_EQ(result, -2.0);
  other.ExpectAllUnlocked();
}

INSTANTIATE_TEST_SUITE_P(HostOffsets, GroundEvaluation, ::testing::Values(kAlignedOffsets, kOddOffsets),
                         [](const auto& param) { return param.index == 0 ? "Aligned" : "Odd"; });

// Call type 3 needs the MatrixBlock's handle even though the ground's expected results change only
// the other blocks. With that handle 0 it stops before the torque is stored, and the 0.0 from call
// type 1 remains.
TEST(GroundEvaluationFailure, MissingMatrixLeavesTheTorque) {
  InstanceBlocks blocks;
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  InstanceBlocks::Edit(blocks.simulator, [](Bytes& b) { Put<std::uint64_t>(b, kSimulatorMatrixHandleOffset, 0); });
  EXPECT_EQ(blocks.Call(kCallEvaluate), kResultMissingHandle);
  EXPECT_EQ(Bits(Get<double>(Snapshot(blocks.instance), kTorqueOffset)), Bits(0.0));
}

}  // namespace
}  // namespace rg::test
