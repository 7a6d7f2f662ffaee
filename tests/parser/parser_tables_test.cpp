// The parser's tables. Its powers of ten must be the doubles nearest to 10^k;
// strtod rounds correctly, so each entry must carry exactly its bits. Its
// mantissa terms must be what the division gives at run time.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mantissa_terms.h"
#include "powers_of_ten.h"

namespace {

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(PowersOfTen, EveryEntryIsTheNearestDouble) {
  for (int k = rg::kSmallestPowerOfTen; k <= rg::kLargestPowerOfTen; ++k) {
    char spelling[16];
    std::snprintf(spelling, sizeof spelling, "1e%d", k);
    SCOPED_TRACE(spelling);
    EXPECT_EQ(Bits(std::strtod(spelling, nullptr)), Bits(rg::PowerOfTen(k)));
  }
}

// The exponents where common C libraries' pow(10, k) misses the nearest
// double, spelled out so that a wrong table and a wrong strtod cannot agree.
TEST(PowersOfTen, KnownHardEntries) {
  EXPECT_EQ(UINT64_C(0x44b52d02c7e14af6), Bits(rg::PowerOfTen(23)));
  EXPECT_EQ(UINT64_C(0x6b88557f31326bbb), Bits(rg::PowerOfTen(210)));
  EXPECT_EQ(UINT64_C(0x3f847ae147ae147b), Bits(rg::PowerOfTen(-2)));
  EXPECT_EQ(UINT64_C(0x7fe1ccf385ebc8a0), Bits(rg::PowerOfTen(308)));
  EXPECT_EQ(UINT64_C(0x000730d67819e8d2), Bits(rg::PowerOfTen(-308)));  // subnormal
  EXPECT_EQ(UINT64_C(0x3ff0000000000000), Bits(rg::PowerOfTen(0)));
}

TEST(MantissaTerms, EveryEntryIsTheRunTimeQuotient) {
  for (int k = 0; k <= rg::kLargestMantissaDigitCount; ++k) {
    for (int d = 0; d <= 9; ++d) {
      SCOPED_TRACE(testing::Message() << d << " / 10^" << k);
      // volatile, so that the compiler cannot fold the division itself
      volatile double digit = d;
      volatile double power = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
      const double quotient = k == 0 ? 0.0 : digit / power;
      EXPECT_EQ(Bits(quotient), Bits(rg::kMantissaTerms.term[k][d]));
    }
  }
}

}  // namespace
