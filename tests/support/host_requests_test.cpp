// The call form each request wrapper hands to the host's QueryCallback.
#include "rotational_support/host_requests.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "rotational_ground/ground_instance_block.h"
#include "rotational_ground/module_interface.h"

namespace {

using Bytes = std::array<unsigned char, 8>;

// What the host saw in one call. The callback has no context argument, so
// the record is file-wide; the fixture resets it.
struct Recorded {
  int calls = 0;
  std::int32_t request = 0;
  void* target = nullptr;
  // Kept for the null check only; the contents are compared through the slot copies taken during
  // the call.
  const void* values = nullptr;
  Bytes slot0{};
  Bytes slot1{};
  std::int64_t size = 0;
};

Recorded recorded;
// Returned by RecordingQuery for every request until a test changes it.
std::int32_t answer = 0;
const char* nameToWrite = nullptr;  // written into target, unterminated, when set

// Needs values to point to at least 16 bytes. With nameToWrite set, target must also have room for
// the name; otherwise target is not written and may be null.
std::int32_t RecordingQuery(std::int32_t request, void* target, void* values, std::int64_t size) {
  ++recorded.calls;
  recorded.request = request;
  recorded.target = target;
  recorded.values = values;
  // The slots are copied as raw bytes, not read as doubles, so a NaN pattern or a handle reaches
  // the comparison with its bits intact.
  std::memcpy(recorded.slot0.data(), values, 8);
  std::memcpy(recorded.slot1.data(), static_cast<unsigned char*>(values) + 8, 8);
  recorded.size = size;
  if (nameToWrite != nullptr) std::memcpy(target, nameToWrite, std::strlen(nameToWrite));
  return answer;
}

// Shifting puts the lowest byte first whatever the byte order of the machine:
// 0x3ff0'0000'0000'0000 becomes six zero bytes, then f0, then 3f.
Bytes LittleEndian(std::uint64_t v) {
  Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  return bytes;
}

// A byte copy sets the handle's bits directly, so patterns that are no real address can be passed.
// Such a handle is only carried along and must not be dereferenced.
ModuleMemoryHandle HandleWithBits(std::uint64_t bits) {
  ModuleMemoryHandle handle = nullptr;
  std::memcpy(&handle, &bits, sizeof handle);
  return handle;
}

using Wrapper = std::function<std::int32_t(QueryCallback, void*, std::int32_t)>;

// One row per request wrapper, brought to a common three-argument call so that the tests can loop
// over them.
struct WrapperCase {
  const char* name;
  Wrapper call;
  Bytes code;  // slot 0: the request code's f64 bytes
};

// The handle the table passes to QueryInstanceName.
constexpr std::uint64_t kTableHandleBits = 0x0000'7f12'3456'7890;

// Order matters: RequestsWithoutOperandLeaveSlotOneZero takes the first three rows as the requests
// without an operand. A new wrapper that carries one belongs after them.
const std::vector<WrapperCase>& Wrappers() {
  static const std::vector<WrapperCase> cases = {
      {"QueryHost1", QueryHost1, LittleEndian(0x3ff0'0000'0000'0000)},  // 1.0
      {"QueryHost2", QueryHost2, LittleEndian(0x4000'0000'0000'0000)},  // 2.0
      {"QueryHost3", QueryHost3, LittleEndian(0x4008'0000'0000'0000)},  // 3.0
      {"QueryInstanceName",
       [](QueryCallback query, void* target, std::int32_t size) {
         // Binds the fourth argument, so that this wrapper fits the three-argument Wrapper type.
         return QueryInstanceName(query, target, size, HandleWithBits(kTableHandleBits));
       },
       LittleEndian(0x4010'0000'0000'0000)},  // 4.0
  };
  return cases;
}

class HostRequestTest : public ::testing::Test {
 protected:
  // The recorder variables outlive a test, so each test starts from answer 0, no name to write and
  // an empty record.
  void SetUp() override {
    recorded = Recorded{};
    answer = 0;
    nameToWrite = nullptr;
  }
};

TEST_F(HostRequestTest, EachWrapperCallsOnceWithRequestFourItsCodeAndTheCallersTarget) {
  for (const WrapperCase& c : Wrappers()) {
    SCOPED_TRACE(c.name);
    // Cleared for each row; otherwise the call count would add up across the wrappers and no
    // longer show one call per request.
    recorded = Recorded{};
    unsigned char buffer[32] = {};
    EXPECT_EQ(c.call(RecordingQuery, buffer, 32), 0);
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_EQ(recorded.request, 4);
    EXPECT_EQ(recorded.target, buffer);
    EXPECT_NE(recorded.values, nullptr);
    EXPECT_EQ(recorded.slot0, c.code);
    EXPECT_EQ(recorded.size, 32);
  }
}

TEST_F(HostRequestTest, RequestsWithoutOperandLeaveSlotOneZero) {
  // Stops before QueryInstanceName, whose slot 1 holds the handle.
  for (std::size_t i = 0; i < 3; ++i) {
    const WrapperCase& c = Wrappers()[i];
    SCOPED_TRACE(c.name);
    c.call(RecordingQuery, nullptr, 0);
    EXPECT_EQ(recorded.slot1, Bytes{});
  }
}

TEST_F(HostRequestTest, InstanceNameCarriesTheHandleBitsUnconverted) {
  struct Case {
    const char* name;
    std::uint64_t handle;
    Bytes slot1;
  };
  const Case cases[] = {
      // The integer 16, not the f64 16.0 (which would be 00 .. 00 30 40).
      {"sixteen", 16, {0x10, 0, 0, 0, 0, 0, 0, 0}},
      {"null handle", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"typical address", 0x0000'7f12'3456'7890, {0x90, 0x78, 0x56, 0x34, 0x12, 0x7f, 0, 0}},
      // As a double this is a signalling NaN; a load into a floating
      // register could quiet it.
      {"signalling NaN pattern", 0x7ff0'0000'0000'0001, {0x01, 0, 0, 0, 0, 0, 0xf0, 0x7f}},
      {"negative zero pattern", 0x8000'0000'0000'0000, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"all bits set", ~std::uint64_t{0}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the record keeps the slots of the previous handle from satisfying the checks if the
    // callback were not reached.
    recorded = Recorded{};
    QueryInstanceName(RecordingQuery, nullptr, 260, HandleWithBits(c.handle));
    EXPECT_EQ(recorded.slot1, c.slot1);
    EXPECT_EQ(recorded.slot0, LittleEndian(0x4010'0000'0000'0000));  // 4.0
  }
}

TEST_F(HostRequestTest, SizeIsSignExtended) {
  // The negative sizes tell sign extension from zero extension; non-negative ones look the same
  // either way.
  const std::int32_t sizes[] = {0, 1, 260, -1, INT32_MIN, INT32_MAX};
  for (const WrapperCase& c : Wrappers()) {
    for (const std::int32_t size : sizes) {
      SCOPED_TRACE(::testing::Message() << c.name << " size " << size);
      c.call(RecordingQuery, nullptr, size);
      EXPECT_EQ(recorded.size, static_cast<std::int64_t>(size));
    }
  }
  QueryHost1(RecordingQuery, nullptr, -1);
  EXPECT_EQ(static_cast<std::uint64_t>(recorded.size), ~std::uint64_t{0});  // all 64 bits set
  QueryHost1(RecordingQuery, nullptr, INT32_MIN);
  // INT32_MIN has only bit 31 set, so the upper 32 bits must all be filled from it.
  EXPECT_EQ(static_cast<std::uint64_t>(recorded.size), 0xffff'ffff'8000'0000u);
}

TEST_F(HostRequestTest, HostResultIsReturnedUnchanged) {
  // Covers both signs and the 32-bit limits, so that an answer clipped, negated or reduced to a
  // flag would show.
  const std::int32_t answers[] = {0, 7, 1, -1, 28003, INT32_MIN, INT32_MAX};
  for (const WrapperCase& c : Wrappers()) {
    for (const std::int32_t a : answers) {
      SCOPED_TRACE(::testing::Message() << c.name << " answer " << a);
      answer = a;
      EXPECT_EQ(c.call(RecordingQuery, nullptr, 0), a);
    }
  }
}

TEST_F(HostRequestTest, NullCallbackIsNotCalledAndGivesNonZero) {
  static_assert(kRequestNoCallback != 0);
  for (const WrapperCase& c : Wrappers()) {
    SCOPED_TRACE(c.name);
    // Distinct non-zero bytes make any write to the target visible when there is no callback to do
    // the writing.
    unsigned char buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(c.call(nullptr, buffer, 4), kRequestNoCallback);
    EXPECT_EQ(recorded.calls, 0);
    const unsigned char untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(buffer, untouched, 4), 0);
  }
}

// The instance-name request as an element issues it: into the InstanceBlock's
// name field. What the host writes stays, even on failure and unterminated.
TEST_F(HostRequestTest, WhatTheHostWritesIntoTargetStays) {
  // The same checks run for a zero and a non-zero answer, since the answer must not decide whether
  // the written bytes stay.
  for (const std::int32_t a : {0, 5}) {
    SCOPED_TRACE(::testing::Message() << "answer " << a);
    unsigned char block[kGroundInstanceBlockSize];
    // The fill byte differs from the name's characters and from a terminator, so a stray write
    // next to the name shows up.
    std::memset(block, 0xab, sizeof block);
    answer = a;
    nameToWrite = "gnd1";
    const std::int32_t result = QueryInstanceName(RecordingQuery, block + kGroundInstanceNameOffset, kInstanceNameSize,
                                                  HandleWithBits(0x40));
    EXPECT_EQ(result, a);
    EXPECT_EQ(recorded.target, block + kGroundInstanceNameOffset);
    EXPECT_EQ(recorded.size, 260);
    EXPECT_EQ(std::memcmp(block + kGroundInstanceNameOffset, "gnd1", 4), 0);
    EXPECT_EQ(block[kGroundInstanceNameOffset + 4], 0xab);  // not terminated by the wrapper
    // The byte just before the name field must also keep its fill.
    EXPECT_EQ(block[kGroundInstanceNameOffset - 1], 0xab);
  }
}

}  // namespace
