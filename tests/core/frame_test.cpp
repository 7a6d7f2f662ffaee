// The UDMMain64 frame: handle checks, the two frame locks and their release
// on every path, and call types the element does not know.
#include <gtest/gtest.h>

#include <climits>

#include "module_harness.h"

namespace rg::test {
namespace {

// Calls UDMMain64 with handles that are null, with blocks that cannot be locked and with call
// types outside the known six. Each test compares the blocks, the result value and the host
// queries with what they were before. After each call it also checks that no lock is left.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override { recorder.Install(); }
  HostRecorder recorder;
  InstanceBlocks blocks;
};

TEST_F(Frame, MissingInstanceOrSimulatorHandleLocksNothing) {
  const auto before = blocks.Capture();
  const double argument = 1.0;
  // The range takes in unknown call types such as -1, 0 and 7, so the handle check has to come
  // before the call type is looked at.
  for (std::int32_t callType = -1; callType <= 7; ++callType) {
    SCOPED_TRACE(callType);
    double result = -1.0;
    EXPECT_EQ(UDMMain64(callType, "M", &argument, &result, nullptr, blocks.simulator), kResultMissingHandle);
    EXPECT_EQ(UDMMain64(callType, "M", &argument, &result, blocks.instance, nullptr), kResultMissingHandle);
    EXPECT_EQ(UDMMain64(callType, "M", &argument, &result, nullptr, nullptr), kResultMissingHandle);
    EXPECT_EQ(result, -1.0);
    blocks.ExpectAllUnlocked();
  }
  blocks.ExpectState(before);
  EXPECT_TRUE(recorder.queries.empty());
}

TEST(FrameLocks, ABlockThatFailsToLockGivesLockFailedAndReleasesTheOther) {
  struct Case {
    const char* label;
    bool instanceLocks;
    bool simulatorLocks;
  };
  const Case cases[] = {
      {"instance discarded", false, true},
      {"simulator discarded", true, false},
      {"both discarded", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own blocks, since a discarded block would carry its fault into the next
    // case.
    HostRecorder recorder;
    recorder.Install();
    InstanceBlocks blocks;
    if (!c.instanceLocks) Discard(blocks.instance);
    if (!c.simulatorLocks) Discard(blocks.simulator);
    const auto before = blocks.Capture();
    // Call types 0 and 7 fail here too, although they succeed with good blocks: both frame locks
    // are taken before the call type is chosen.
    for (std::int32_t callType = 0; callType <= 7; ++callType) {
      SCOPED_TRACE(callType);
      double result = -1.0;
      const double argument = 1.0;
      EXPECT_EQ(blocks.Call(callType, "M", &argument, &result), kResultLockFailed);
      EXPECT_EQ(result, -1.0);
      blocks.ExpectAllUnlocked();
    }
    blocks.ExpectState(before);
    EXPECT_TRUE(recorder.queries.empty());
  }
}

TEST_F(Frame, UnknownCallTypesDoNothingAndSucceed) {
  const auto before = blocks.Capture();
  for (std::int32_t callType : {0, 7, 8, -1, 100, INT_MIN, INT_MAX}) {
    // The handles are good here, so kResultOk and the untouched -1.0 come from the call type
    // alone.
    SCOPED_TRACE(callType);
    double result = -1.0;
    const double argument = 1.0;
    EXPECT_EQ(blocks.Call(callType, "M", &argument, &result), kResultOk);
    EXPECT_EQ(result, -1.0);
    blocks.ExpectAllUnlocked();
  }
  blocks.ExpectState(before);
  EXPECT_TRUE(recorder.queries.empty());
  EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
}  // namespace rg::test
