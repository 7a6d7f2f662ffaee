// The fixed hub's physics in call type 3, at aligned and at odd host offsets;
// call type 6 then reports both stored values.
#include <gtest/gtest.h>

#include "module_harness.h"

namespace rg::test {
namespace {

// Runs the hub through call types 1, 3 and 6 in that order, with the solver's values put into the
// VectorBlock between the first two. The same test runs once for each set of slot offsets. It
// compares whole blocks, so a stray write shows as well as a wrong value.
class FixedHubEvaluation : public ::testing::TestWithParam<SlotOffsets> {
 protected:
  void SetUp() override { recorder.Install(); }
  HostRecorder recorder;
  InstanceBlocks blocks{GetParam()};
};

TEST_P(FixedHubEvaluation, KeepsTorqueAndVelocityAndClearsTheRightHandSides) {
  const SlotOffsets& offsets = GetParam();
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  InstanceBlocks::Edit(blocks.vector, [&](Bytes& bytes) {
    Put(bytes, offsets.value + 0u, 0.25);  // velocity
    Put(bytes, offsets.value + 8u, -3.0);  // torque
  });
  auto expected = blocks.Capture();
  // The two values change order on the way: the torque is variable 1 but is stored first, at 273,
  // and so is output 1.
  Put(expected.instance, 273, -3.0);
  Put(expected.instance, 281, 0.25);
  Put(expected.vector, offsets.rhs + 0u, 0.0);
  Put(expected.vector, offsets.rhs + 8u, 0.0);

  EXPECT_EQ(blocks.Call(kCallEvaluate), kResultOk);
  blocks.ExpectState(expected);
  blocks.ExpectAllUnlocked();

  for (const auto& [argument, value] : {std::pair{1.0, -3.0}, std::pair{2.0, 0.25}}) {
    double result = 0.0;
    EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, &argument, &result), kResultOk);
    EXPECT_EQ(result, value);
  }
}

INSTANTIATE_TEST_SUITE_P(HostOffsets, FixedHubEvaluation, ::testing::Values(kAlignedOffsets, kOddOffsets),
                         [](const auto& param) { return param.index == 0 ? "Aligned" : "Odd"; });

}  // namespace
}  // namespace rg::test
