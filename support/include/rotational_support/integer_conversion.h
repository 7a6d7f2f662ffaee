// The one conversion of a value to an integer: the range tests convert with
// it, and the frame reads call type 6's output index with it. C++ only, and
// inline, so that it costs a call nowhere; C code gets the same rule through
// the range tests' functions.
#pragma once

#ifndef __cplusplus
#error "rotational_support/integer_conversion.h is a C++ header"
#endif

#include <cstdint>
#include <limits>

namespace rg::support {

inline constexpr std::int32_t kConversionFallback = INT32_MIN;

// Truncates toward zero to a signed 32-bit integer. Values whose truncation
// does not fit, infinities and NaN give kConversionFallback. The bounds are
// tested on the double, before any cast, since casting a value that does
// not fit is undefined; both bounds are exact doubles, and a NaN fails the
// test.
constexpr std::int32_t TruncateToInt32(double v) noexcept {
  constexpr double kBelowLowest = -2147483649.0;  // truncations down to -2147483648 fit
  constexpr double kAboveHighest = 2147483648.0;  // truncations up to 2147483647 fit
  if (v > kBelowLowest && v < kAboveHighest) return static_cast<std::int32_t>(v);
  return kConversionFallback;
}

// Constant evaluation rejects undefined behaviour, so these also prove that
// the awkward inputs never reach the cast.
static_assert(TruncateToInt32(2.7) == 2);
static_assert(TruncateToInt32(-2.7) == -2);
static_assert(TruncateToInt32(-0.0) == 0);
static_assert(TruncateToInt32(2147483647.9) == 2147483647);
static_assert(TruncateToInt32(-2147483648.9) == INT32_MIN);
static_assert(TruncateToInt32(2147483648.0) == kConversionFallback);
static_assert(TruncateToInt32(-2147483649.0) == kConversionFallback);
static_assert(TruncateToInt32(1e300) == kConversionFallback);
static_assert(TruncateToInt32(std::numeric_limits<double>::infinity()) == kConversionFallback);
static_assert(TruncateToInt32(-std::numeric_limits<double>::infinity()) == kConversionFallback);
static_assert(TruncateToInt32(std::numeric_limits<double>::quiet_NaN()) == kConversionFallback);

}  // namespace rg::support
