// What the element reports through the MessageCallback: the two texts, their
// levels, how a long or unterminated instance name is cut, and what happens
// when the host supplied no callbacks.
#include <gtest/gtest.h>

#include <string>

#include "module_harness.h"

namespace rg::test {
namespace {

// Drives the stamp call on the fixture's blocks and checks what reached the recorder. SetUp
// installs the callbacks and then initialises, which leaves the declared entry count equal to the
// real one. A failed or absent name query then brings the name-failure text, and a changed count
// brings the mismatch text. Neither stops the call, which still returns kResultOk.
constexpr char kNameFailureBody[] = " : Error retrieving model instance name !";

// The counts are printed without padding, so the length follows their digits: 119 characters for
// two one-digit counts, 123 for one digit and five.
std::string CountMismatchBody(int total, int declared) {
  return " : Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! "
         "\nTotal index count = " +
         std::to_string(total) + ", #entries = " + std::to_string(declared) + " !";
}

int EntryCount() { return static_cast<int>(ExpectedElement().pattern.size()); }

// c_str() has size() + 1 readable bytes, so the result carries its own zero byte; the recorder
// copies exactly size() bytes and adds no terminator.
std::string Terminated(const std::string& name) { return std::string(name.c_str(), name.size() + 1); }

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder.Install();
    ASSERT_EQ(blocks.Call(kCallInitialise), kResultOk);
  }
  // Must follow the initialise call, which writes this same field. Put copies as many bytes as its
  // value has, so an int here would also overwrite the field after it.
  void DeclareEntryCount(std::uint16_t count) {
    InstanceBlocks::Edit(blocks.simulator, [&](Bytes& b) { Put(b, kSimulatorMatrixEntryCountOffset, count); });
  }
  HostRecorder recorder;
  InstanceBlocks blocks;
};

TEST_F(Messages, FailedNameRequestIsReportedAtLevelTwoAndTheEntriesStillWritten) {
  // The recorder writes the name before it returns the failure, so the text still shows "partial".
  recorder.queryResult = 1;
  recorder.nameToWrite = Terminated("partial");
  EXPECT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].level, 2);
  EXPECT_EQ(recorder.messages[0].text, std::string("Kalvaro - partial") + kNameFailureBody);
  const Bytes matrix = Snapshot(blocks.matrix);
  const auto& pattern = ExpectedElement().pattern;
  EXPECT_EQ(Get<std::int32_t>(matrix, kAlignedOffsets.firstIndex), pattern.front().firstIndex);
  // The doubles lie 8 bytes apart: with four entries the last is at 32 + 24 = 56.
  EXPECT_EQ(Get<double>(matrix, kAlignedOffsets.matrixValue + 8 * (pattern.size() - 1)), pattern.back().value);
  blocks.ExpectAllUnlocked();
}

TEST_F(Messages, CountMismatchIsReportedAtLevelThree) {
  // More, none, fewer, and the most a host can declare.
  for (const int declared : {EntryCount() + 1, 0, EntryCount() - 1, 65535}) {
    SCOPED_TRACE(declared);
    recorder.messages.clear();
    DeclareEntryCount(static_cast<std::uint16_t>(declared));
    EXPECT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].level, 3);
    EXPECT_EQ(recorder.messages[0].text, "Kalvaro - ground1" + CountMismatchBody(EntryCount(), declared));
    // The stored total is the element's own count, whatever the host declared.
    EXPECT_EQ(Get<std::int32_t>(Snapshot(blocks.instance), ExpectedElement().totalIndexCountOffset), EntryCount());
  }
}

TEST_F(Messages, OneCallCanSendBothInOrder) {
  recorder.queryResult = 7;
  DeclareEntryCount(65535);
  EXPECT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].level, 2);
  EXPECT_EQ(recorder.messages[1].level, 3);
  EXPECT_EQ(recorder.messages[1].text, "Kalvaro - ground1" + CountMismatchBody(EntryCount(), 65535));
}

TEST_F(Messages, LongNamesAreCutSoThePrefixAndTheBodyStayWhole) {
  // 204 fills the room exactly, 205 is the first to lose a character, and 259 is the longest that
  // fits the 260-byte name field with its terminator.
  struct Case {
    std::size_t nameLength;
    std::size_t keptLength;
  };
  // 255 characters in all: the name-failure text leaves room for 204.
  const Case cases[] = {{204, 204}, {205, 204}, {259, 204}, {10, 10}};
  recorder.queryResult = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameLength);
    recorder.messages.clear();
    const std::string name(c.nameLength, 'n');
    recorder.nameToWrite = Terminated(name);
    ASSERT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, "Kalvaro - " + name.substr(0, c.keptLength) + kNameFailureBody);
    EXPECT_LE(recorder.messages[0].text.size(), 255u);
  }
}

// 10 characters of prefix, 126 of name and 119 of body make 255, so 127 is the first length to be
// cut; for 126 substr returns the whole name.
TEST_F(Messages, CountMismatchCutsTheNameToWhatTheBodyLeaves) {
  // With one-digit counts the count-mismatch text leaves room for 126.
  ASSERT_LT(EntryCount(), 10);
  DeclareEntryCount(5);
  for (const std::size_t length : {126u, 127u}) {
    SCOPED_TRACE(length);
    recorder.messages.clear();
    const std::string name(length, 'c');
    recorder.nameToWrite = Terminated(name);
    ASSERT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, "Kalvaro - " + name.substr(0, 126) + CountMismatchBody(EntryCount(), 5));
  }
}

TEST_F(Messages, CountMismatchWithALongNameKeepsBothNumbers) {
  DeclareEntryCount(12345);
  recorder.nameToWrite = Terminated(std::string(259, 'x'));
  ASSERT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  ASSERT_EQ(recorder.messages.size(), 1u);
  const std::string& text = recorder.messages[0].text;
  EXPECT_EQ(text.size(), 255u);
  // With the ground's four entries the body takes 123 characters, so 255 - 10 - 123 = 122 of the
  // 259 name characters remain.
  const std::string body = CountMismatchBody(EntryCount(), 12345);
  EXPECT_EQ(text.substr(0, 10), "Kalvaro - ");
  EXPECT_EQ(text.substr(text.size() - body.size()), body);
  EXPECT_EQ(text.substr(10, text.size() - 10 - body.size()), std::string(255 - 10 - body.size(), 'x'));
}

TEST_F(Messages, UnterminatedNameIsNotReadPastItsField) {
  // The ground's name field runs to the last byte of its block: reading on would leave it.
  recorder.queryResult = 1;
  recorder.nameToWrite = std::string(kInstanceNameSize, 'u');
  ASSERT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].text, "Kalvaro - " + std::string(204, 'u') + kNameFailureBody);
}

TEST_F(Messages, WithoutAQueryCallbackTheNameRequestCountsAsFailed) {
  // Current() still points at the recorder, so messages arrive there although the module has no
  // query to call.
  UDMInit(&HostRecorder::OnMessage, nullptr, nullptr);
  // The name field still holds the guard bytes the host filled in.
  ASSERT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].level, 2);
  EXPECT_EQ(recorder.messages[0].text,
            "Kalvaro - " + std::string(204, static_cast<char>(kGuardByte)) + kNameFailureBody);
  EXPECT_EQ(Get<std::int32_t>(Snapshot(blocks.instance), ExpectedElement().entryCountOffset), EntryCount());
}

TEST_F(Messages, WithoutAMessageCallbackMessagesAreDropped) {
  UDMInit(nullptr, nullptr, nullptr);
  // The missing query callback and the count of 9 would each bring a message, so the empty list
  // below stands for two dropped texts.
  DeclareEntryCount(9);
  EXPECT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(Get<std::int32_t>(Snapshot(blocks.instance), ExpectedElement().totalIndexCountOffset), EntryCount());
  blocks.ExpectAllUnlocked();
}

TEST_F(Messages, ASecondInitReplacesBothCallbacks) {
  HostRecorder second;
  // Makes the stamp send a message; with a matching count and a successful query there would be
  // none to count.
  second.queryResult = 1;
  second.Install();
  ASSERT_EQ(blocks.Call(kCallStampMatrix), kResultOk);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_TRUE(recorder.queries.empty());
  EXPECT_EQ(second.queries.size(), 1u);
  EXPECT_EQ(second.messages.size(), 1u);
}

}  // namespace
}  // namespace rg::test
