// Bit-level comparison of doubles for the tests.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace rg::test {

inline std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The same double to the last bit, sign of zero included. NaN payloads are
// not part of any result's contract, so any NaN matches a NaN.
inline bool SameDouble(double expected, double actual) {
  if (std::isnan(expected)) return std::isnan(actual);
  return Bits(expected) == Bits(actual);
}

inline void ExpectSameDouble(double expected, double actual) {
  EXPECT_TRUE(SameDouble(expected, actual))
      << "expected " << expected << " (0x" << std::hex << Bits(expected) << "), got " << std::dec << actual << " (0x"
      << std::hex << Bits(actual) << ")" << std::dec;
}

}  // namespace rg::test
