// The frame's handling of the six call types for the element it carries,
// checked byte for byte against what the element is expected to be: each call
// writes its own slots and leaves every other byte of every block alone, at
// aligned and at odd host offsets, and leaves no block locked.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "module_harness.h"

namespace rg::test {
namespace {

// Drives the six call types through UDMMain64 and builds the expected bytes from
// ExpectedElement(), so the same tests serve whichever element is linked. The usual pattern is to
// capture the blocks, put the expected changes into the copy, make the call and compare
// everything. The fixture's tests run at two sets of slot offsets; the later tests build their own
// blocks to try faults, names and index conversion. Stamping relies on call type 1 having run,
// while the name and output value tests do without it.
class Handlers : public ::testing::TestWithParam<SlotOffsets> {
 protected:
  void SetUp() override { recorder.Install(); }

  const SlotOffsets& offsets() const { return GetParam(); }
  const ElementExpectations& element = ExpectedElement();

  HostRecorder recorder;
  InstanceBlocks blocks{GetParam()};
};

TEST_P(Handlers, InitialiseClearsTheStateAndDeclaresTheCounts) {
  auto expected = blocks.Capture();
  // Only the state range is cleared. For the ground that is bytes 0 to 7; the name and the entry
  // bookkeeping keep their old bytes until call type 2.
  std::memset(expected.instance.data() + element.stateOffset, 0, element.stateSize);
  Put<std::uint16_t>(expected.simulator, kSimulatorHeaderCountAOffset, element.headerCountA);
  // The host reads the entry count from a 16-bit field, so the pattern's size is narrowed before
  // it is put there.
  Put(expected.simulator, kSimulatorMatrixEntryCountOffset, static_cast<std::uint16_t>(element.pattern.size()));
  Put<std::uint16_t>(expected.simulator, kSimulatorHeaderCountBOffset, element.headerCountB);

  EXPECT_EQ(blocks.Call(kCallInitialise), kResultOk);
  blocks.ExpectState(expected);
  blocks.ExpectAllUnlocked();
}

TEST_P(Handlers, StampWritesTheEntriesAndTheBookkeeping) {
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  auto expected = blocks.Capture();
  // Indices are 4 bytes wide and values 8, each counted from its own slot offset. The ground's
  // last entry, k = 3, puts 1 and 2 at 12 bytes past the two index offsets and -1.0 at 24 bytes
  // past the value offset.
  for (std::size_t k = 0; k < element.pattern.size(); ++k) {
    Put(expected.matrix, offsets().firstIndex + 4 * k, element.pattern[k].firstIndex);
    Put(expected.matrix, offsets().secondIndex + 4 * k, element.pattern[k].secondIndex);
    Put(expected.matrix, offsets().matrixValue + 8 * k, element.pattern[k].value);
  }
  const auto count = static_cast<std::int32_t>(element.pattern.size());
  Put<std::int32_t>(expected.instance, element.totalIndexCountOffset, count);
  // The entries begin at number 0, and both counts equal the pattern's size.
  Put<std::int32_t>(expected.instance, element.firstEntryOffset, 0);
  Put<std::int32_t>(expected.instance, element.entryCountOffset, count);
  // Only the bytes the recorder writes change; the rest of the name field must stay as it was.
  std::memcpy(expected.instance.data() + element.nameOffset, recorder.nameToWrite.data(), recorder.nameToWrite.size());

  EXPECT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  blocks.ExpectState(expected);
  blocks.ExpectAllUnlocked();
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_P(Handlers, StampAsksForTheInstanceNameWithTheHandleBits) {
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  // The recorder notes the lock counts of these blocks during the query, which is the only moment
  // at which the frame's locks can be seen from outside.
  recorder.watched = {blocks.instance, blocks.simulator, blocks.vector, blocks.matrix};
  ASSERT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  ASSERT_EQ(recorder.queries.size(), 1u);
  const HostRecorder::Query& query = recorder.queries[0];
  EXPECT_EQ(query.request, 4);
  EXPECT_EQ(Bits(query.slot0), Bits(4.0));
  // The handle's own 64 bits, not the bits of a double converted from it.
  EXPECT_EQ(query.slot1Bits, HandleBits(blocks.instance));
  EXPECT_EQ(query.size, 260);
  auto* instance = static_cast<unsigned char*>(GlobalLock(blocks.instance));
  EXPECT_EQ(query.target, instance + element.nameOffset);
  GlobalUnlock(blocks.instance);
  EXPECT_EQ(query.lockCounts, (std::vector<unsigned>{1, 1, 1, 1})) << "all four blocks locked meanwhile";
}

TEST_P(Handlers, InitialiseNeedsNoSolverBlocks) {
  // With both handles 0, an attempt to acquire either solver block would give
  // kResultMissingHandle, so success shows that call type 1 uses just the two frame blocks.
  InstanceBlocks::Edit(blocks.simulator, [](Bytes& b) {
    Put<std::uint64_t>(b, kSimulatorVectorHandleOffset, 0);
    Put<std::uint64_t>(b, kSimulatorMatrixHandleOffset, 0);
  });
  EXPECT_EQ(blocks.Call(kCallInitialise), kResultOk);
  EXPECT_EQ(Get<std::uint16_t>(Snapshot(blocks.simulator), kSimulatorMatrixEntryCountOffset), element.pattern.size());
  blocks.ExpectAllUnlocked();
}

// Call type 4 gives its answer in the return code alone; the table below covers its failures.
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

// One row: a call type, the single fault set up before it and the code it must return.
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

// A handle of 0 and a handle whose block will not lock give different codes. Call types 2, 3 and 4
// need both solver blocks.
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
    // Call type 1 runs before the fault is set, so that the failing call meets an initialised
    // instance.
    ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
    switch (c.fault) {
      case BlockFault::VectorMissing:
        InstanceBlocks::Edit(blocks.simulator,
                             [](Bytes& b) { Put<std::uint64_t>(b, kSimulatorVectorHandleOffset, 0); });
        break;
      case BlockFault::MatrixMissing:
        InstanceBlocks::Edit(blocks.simulator,
                             [](Bytes& b) { Put<std::uint64_t>(b, kSimulatorMatrixHandleOffset, 0); });
        break;
      // The handle in the SimulatorBlock is left as it is, so the frame gets past the check for 0
      // and fails at the lock itself.
      case BlockFault::VectorUnlockable: Discard(blocks.vector); break;
      case BlockFault::MatrixUnlockable: Discard(blocks.matrix); break;
    }
    const auto before = blocks.Capture();
    // Index 2 has to be a valid output of the linked element, because the two MatrixBlock rows for
    // call type 6 expect kResultOk. The ground and the hub both list two outputs.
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

TEST(OutputName, MatchesOnlyTheExactNameOfAnOutput) {
  struct Case {
    std::string name;
    double expected;
  };
  std::vector<Case> cases = {{"", 0.0}};
  for (const ExpectedDeclaration& declaration : ExpectedElement().declarations) {
    const std::string& name = declaration.name;
    // Terminals are declared names too, but they are not outputs and must answer 0.0.
    if (declaration.kind != 3) {
      cases.push_back({name, 0.0});
      continue;
    }
    std::string lower = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    cases.push_back({name, 1.0});
    // A name already in lower case would otherwise be listed twice with opposite answers. For "Tq"
    // the variants are "tq", "Tq ", " Tq", "TqTq" and "T", each expected to give 0.0.
    if (lower != name) cases.push_back({lower, 0.0});
    cases.push_back({name + " ", 0.0});
    cases.push_back({" " + name, 0.0});
    cases.push_back({name + name, 0.0});
    // Shortening a one-letter name such as "M" would only repeat the empty name at the head of the
    // list.
    if (name.size() > 1) cases.push_back({name.substr(0, name.size() - 1), 0.0});
  }
  InstanceBlocks blocks;
  const auto before = blocks.Capture();
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    double result = -1.0;
    EXPECT_EQ(blocks.Call(kCallMatchOutputName, c.name.c_str(), nullptr, &result), kResultOk);
    EXPECT_EQ(Bits(result), Bits(c.expected));
    blocks.ExpectAllUnlocked();
  }
  double result = -1.0;
  // A null name counts as no match: the call succeeds and writes 0.0.
  EXPECT_EQ(blocks.Call(kCallMatchOutputName, nullptr, nullptr, &result), kResultOk) << "null name";
  EXPECT_EQ(Bits(result), Bits(0.0));
  blocks.ExpectState(before);
}

TEST(OutputName, NullResultWritesNothing) {
  InstanceBlocks blocks;
  const auto before = blocks.Capture();
  // Without a place for the answer the call returns the same code as for a missing handle.
  EXPECT_EQ(blocks.Call(kCallMatchOutputName, ExpectedElement().declarations[0].name.c_str(), nullptr, nullptr),
            kResultMissingHandle);
  blocks.ExpectState(before);
  blocks.ExpectAllUnlocked();
}

// ---- call type 6: the output value by index ----

TEST(OutputValue, ConvertsTheArgumentToAnIndex) {
  struct Case {
    double argument;
    double expected;
    std::int32_t code;
  };
  const auto& outputs = ExpectedElement().outputs;
  InstanceBlocks blocks;
  std::vector<Case> cases;
  for (std::size_t index = 1; index <= outputs.size(); ++index) {
    // A value of its own in each stored output, so that a wrong index shows.
    const double value = -2.5 * static_cast<double>(index);
    const std::optional<std::size_t>& offset = outputs[index - 1];
    if (offset) InstanceBlocks::Edit(blocks.instance, [&](Bytes& b) { Put(b, *offset, value); });
    // An index without an offset, such as the ground's output 2, is valid and reports 0.0 with
    // kResultOk, which sets it apart from a bad index.
    const double expected = offset ? value : 0.0;
    const double i = static_cast<double>(index);
    cases.push_back({i, expected, kResultOk});
    cases.push_back({i + 0.9, expected, kResultOk});  // truncation toward zero
    cases.push_back({i + 0.999, expected, kResultOk});
    cases.push_back({i + 1e-7, expected, kResultOk});
    cases.push_back({i + 65536.0, expected, kResultOk});       // only the low 16 bits count
    cases.push_back({i - 65536.0, expected, kResultOk});       // e.g. -65535 is 0x...0001 in its low 16 bits
    cases.push_back({i + 2147418112.0, expected, kResultOk});  // 0x7FFF0000 + index
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double beyond = static_cast<double>(outputs.size() + 1);
  // These end on an index outside the list. 0.9 and -0.5 truncate to 0, 65536.0 has 0 in its low
  // 16 bits, and -1.0 has 0xFFFF there. A NaN or a value outside 32 bits becomes -2147483648,
  // whose low 16 bits are 0.
  for (double argument :
       {beyond, 0.0, 0.9, -0.5, -1.0, -1.5, 65536.0, nan, 1e20, -1e20, inf, -inf, 2147483648.0, -2147483649.0,
        2147483647.0,     // low 16 bits 0xFFFF
        4294967297.0}) {  // outside 32 bits: -2147483648, not 1

    // A bad index still writes 0.0 over the -1.0, unlike the calls that fail for a missing handle
    // or lock.
    cases.push_back({argument, 0.0, kResultBadOutputIndex});
  }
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
  // Either null pointer gives the missing-handle code, and a result that was supplied keeps its
  // -1.0.
  EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, nullptr, &result), kResultMissingHandle);
  EXPECT_EQ(result, -1.0);
  EXPECT_EQ(blocks.Call(kCallOutputValue, nullptr, &argument, nullptr), kResultMissingHandle);
  blocks.ExpectState(before);
  blocks.ExpectAllUnlocked();
}

}  // namespace
}  // namespace rg::test
