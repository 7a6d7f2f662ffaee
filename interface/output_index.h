// The output index of call type 6: the argument truncated toward zero to a
// 32-bit integer (NaN and values outside the range give -2147483648), of which
// only the low 16 bits count.
#pragma once

#include <cstdint>

#include "rotational_support/integer_conversion.h"

namespace rg {

constexpr std::int32_t OutputIndexFromArgument(double argument) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(support::TruncateToInt32(argument)));
}

}  // namespace rg
