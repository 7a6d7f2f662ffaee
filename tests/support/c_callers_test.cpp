// The library as a C element sees it: same results through c_callers.c,
// including bool arguments and results crossing the language boundary.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "double_bits.h"
#include "rotational_support/support.h"

extern "C" {
std::int32_t CCallQueryInstanceName(QueryCallback query, void* target, std::int32_t size, ModuleMemoryHandle handle);
std::int32_t CCallQueryHost1(QueryCallback query, void* target, std::int32_t size);
double CCallPowerCurve(double x, bool odd);
double CCallClampedAsinh(double x);
bool CCallMatchesParity(double x, std::int32_t mode);
bool CCallIsWholeNumber(double x);
double CCallWrapPeriodic(double x, double period, bool centred);
std::int32_t CCallLimitTest(double x, double lo, double hi, double reference, std::int32_t mode);
}

namespace {

using rg::test::ExpectSameDouble;

// The callback signature has no context argument, so the last call is kept in file-wide variables.
unsigned char lastSlots[16];
std::int64_t lastSize = 0;

std::int32_t Recording(std::int32_t request, void*, void* values, std::int64_t size) {
  // Both 8-byte slots are copied during the call, so values must point to at least 16 readable
  // bytes.
  std::memcpy(lastSlots, values, sizeof lastSlots);
  lastSize = size;
  return request + 10;
}

TEST(CCallersTest, RequestsFromC) {
  ModuleMemoryHandle handle = nullptr;
  const std::uint64_t bits = 16;
  // Copying the bytes puts the integer 16 into the handle without a numeric conversion. The
  // expected 14 below is request 4 plus the 10 that Recording adds.
  std::memcpy(&handle, &bits, sizeof handle);
  EXPECT_EQ(CCallQueryInstanceName(Recording, nullptr, -1, handle), 14);
  const unsigned char expected[16] = {0,    0, 0, 0, 0, 0, 0x10, 0x40,  // 4.0
                                      0x10, 0, 0, 0, 0, 0, 0,    0};    // the handle 16
  EXPECT_EQ(std::memcmp(lastSlots, expected, sizeof expected), 0);
  // The 32-bit -1 has to arrive as a 64-bit -1, not as 4294967295.
  EXPECT_EQ(lastSize, -1);
  EXPECT_EQ(CCallQueryHost1(nullptr, nullptr, 0), kRequestNoCallback);
}

TEST(CCallersTest, CurvesAndTestsFromC) {
  // Here d = 3 - 1 = 2, so the curve is 2 * 2 + 1 + 0.5 * 4 = 7; the odd form takes the sign of x.
  ExpectSameDouble(-7.0, CCallPowerCurve(-3, true));
  ExpectSameDouble(7.0, CCallPowerCurve(-3, false));
  ExpectSameDouble(ClampedAsinh(1e300), CCallClampedAsinh(1e300));
  ExpectSameDouble(-0.0, CCallClampedAsinh(-1e-300));
  EXPECT_TRUE(CCallMatchesParity(3, 1));
  EXPECT_FALSE(CCallMatchesParity(3, 2));
  EXPECT_TRUE(CCallIsWholeNumber(-0.0));
  EXPECT_FALSE(CCallIsWholeNumber(0.5));
  // Two periods come off 5.5, leaving 1.5. That is above half a period, so the centred form
  // subtracts 2 once more.
  ExpectSameDouble(-0.5, CCallWrapPeriodic(5.5, 2, true));
  ExpectSameDouble(1.5, CCallWrapPeriodic(5.5, 2, false));
  // With lo = hi = 3 neither nudge stays in range, which gives -1; below, 0.5 is inside and
  // differs from the reference.
  EXPECT_EQ(CCallLimitTest(3, 3, 3, 3, 0), -1);
  EXPECT_EQ(CCallLimitTest(0.5, 0, 1, 0.7, 0), 1);
}

}  // namespace
