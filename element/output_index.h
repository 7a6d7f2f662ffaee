// The output index of call type 6: the argument truncated toward zero to a
// 32-bit integer (NaN and values outside the range give -2147483648), of which
// only the low 16 bits count.
#pragma once

#include <cstdint>

namespace rg {

constexpr std::int32_t TruncateToInt32(double value) noexcept {
  // Written so that NaN fails the test: the cast is defined for every value
  // that passes it.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

constexpr std::int32_t OutputIndexFromArgument(double argument) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(TruncateToInt32(argument)));
}

}  // namespace rg
