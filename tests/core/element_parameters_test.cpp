// The frame's parameters in call type 2, shown through the example damper:
// the request it makes after the name request, the text it reads with the
// support library's parser, the pattern values it multiplies by what it
// read, and what a missing or unreadable text leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module_harness.h"
#include "rotational_support/parameter_parser.h"

namespace rg::test {
namespace {

constexpr std::size_t kDampingOffset = 272;
constexpr std::size_t kEntries = 7;
// Index arrays and values side by side, with room for all seven entries.
constexpr SlotOffsets kDamperOffsets{0, 24, 0, 28, 56};

class DamperParameters : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder.Install();
    ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  }

  // Call type 2, then the damping it kept and the values of its entries.
  struct Stamped {
    double damping;
    std::vector<double> values;
  };
  Stamped Stamp() {
    EXPECT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
    blocks.ExpectAllUnlocked();
    const Bytes matrix = Snapshot(blocks.matrix);
    Stamped stamped{Get<double>(Snapshot(blocks.instance), kDampingOffset), {}};
    for (std::size_t k = 0; k < kEntries; ++k) {
      stamped.values.push_back(Get<double>(matrix, kDamperOffsets.matrixValue + 8 * k));
    }
    return stamped;
  }

  HostRecorder recorder;
  InstanceBlocks blocks{kDamperOffsets};
};

// The pattern's values for the damping d, in the element's order.
std::vector<double> PatternFor(double d) { return {d, d, -d, -d, 1.0, -d, d}; }

TEST_F(DamperParameters, RequestOneComesAfterTheNameRequestInTheWrappersForm) {
  recorder.hostAnswers[1] = std::string("250m", 5);
  (void)Stamp();
  ASSERT_EQ(recorder.queries.size(), 2u);
  EXPECT_EQ(recorder.queries[0].slot0, 4.0);  // the name first
  const HostRecorder::Query& request = recorder.queries[1];
  EXPECT_EQ(request.request, kQueryRequest);
  EXPECT_EQ(request.slot0, 1.0);
  EXPECT_EQ(request.slot1Bits, 0u) << "slot 1 carries no operand";
  EXPECT_EQ(request.size, 128);
  // The text goes to a buffer of the frame's, never into a host block.
  for (HGLOBAL block : {blocks.instance, blocks.simulator, blocks.vector, blocks.matrix}) {
    const auto* start = static_cast<const unsigned char*>(GlobalLock(block));
    const auto* target = static_cast<const unsigned char*>(request.target);
    EXPECT_FALSE(target >= start && target < start + GlobalSize(block));
    GlobalUnlock(block);
  }
}

// The support library's reading of a text, which the frame must give as it is.
double ParsedValue(const char* text) {
  ParseParameterText(text);
  return ParsedParameterResult()->doubleValue;
}

TEST_F(DamperParameters, TheTextReadsAsParameterTextAndScalesThePattern) {
  struct Case {
    const char* text;
    double damping;
  };
  // The parser's digit-by-digit sum gives 1.5k as a neighbour of 1500.
  for (const Case& c :
       {Case{"500m", 0.5}, Case{"1.5k", ParsedValue("1.5k")}, Case{" 2,5 ", 2.5}, Case{"-4e-1", -0.4}}) {
    SCOPED_TRACE(c.text);
    recorder.hostAnswers[1] = std::string(c.text) + '\0';
    recorder.messages.clear();
    const Stamped stamped = Stamp();
    EXPECT_EQ(stamped.damping, c.damping);
    EXPECT_EQ(stamped.values, PatternFor(c.damping));
    EXPECT_TRUE(recorder.messages.empty());
  }
}

TEST_F(DamperParameters, WithoutAnAnswerTheDefaultStandsSilently) {
  recorder.hostAnswers.clear();  // request 1 fails
  const Stamped stamped = Stamp();
  EXPECT_EQ(stamped.damping, 1.0);
  EXPECT_EQ(stamped.values, PatternFor(1.0));
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(DamperParameters, AnUnreadableTextIsReportedAndTheDefaultStands) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const Case& c : {Case{"no number", std::string("fast", 5)}, Case{"blank", std::string("   ", 4)},
                        Case{"no terminator within the buffer", std::string(128, '7')}}) {
    SCOPED_TRACE(c.what);
    recorder.hostAnswers[1] = c.bytes;
    recorder.messages.clear();
    const Stamped stamped = Stamp();
    EXPECT_EQ(stamped.damping, 1.0);
    EXPECT_EQ(stamped.values, PatternFor(1.0));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].level, 2);
    EXPECT_EQ(recorder.messages[0].text, "Kalvaro - ground1 : request 1 is no number: the damping is 1 N*m*s/rad");
  }
}

TEST_F(DamperParameters, AFailedNameRequestStillReadsTheParameter) {
  recorder.queryResult = 1;
  recorder.hostAnswers[1] = std::string("2", 2);
  const Stamped stamped = Stamp();
  EXPECT_EQ(stamped.damping, 2.0);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].level, kMessageLevelNameFailure);
}

TEST_F(DamperParameters, CallTypeOneClearsWhatCallTypeTwoRead) {
  recorder.hostAnswers[1] = std::string("3", 2);
  ASSERT_EQ(Stamp().damping, 3.0);
  ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  EXPECT_EQ(Get<double>(Snapshot(blocks.instance), kDampingOffset), 0.0);
}

}  // namespace
}  // namespace rg::test
