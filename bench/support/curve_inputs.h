// The inputs of the curve rows, shared by the benchmark and the instruction
// probe: the curves' arguments, and what each curve hands to the standard
// math functions for those arguments, which the floors pass them directly.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "floor_suite.h"

namespace rg::bench {

using Values = std::array<double, kBatch>;

// Inputs in [lo, hi), the same on every run and platform.
inline Values Spread(double lo, double hi, std::uint32_t seed) {
  Values values{};
  std::uint32_t state = seed;
  for (double& value : values) {
    state = state * 1664525u + 1013904223u;
    value = lo + (hi - lo) * (static_cast<double>(state >> 8) / 16777216.0);
  }
  return values;
}

// ---- curve parameters: moderate ones, with the curve off its clamps ----

inline constexpr double kGain = 2.0, kScale = 0.5, kOffset = 1.0, kOffsetFactor = 0.25;
inline constexpr double kConstant = 1.0, kSlope = 2.0, kCoefficient = 0.5;
inline constexpr double kOuter = 0.0, kInner = 1.0, kSpread = 1.5, kUpper = 2.0, kLower = -2.0;

struct CurveInputs {
  Values x = Spread(-40.0, 40.0, 1);
  Values exponent = Spread(0.5, 3.0, 2);
  Values base = Spread(0.01, 10.0, 3);
  Values negativeExponent = Spread(-3.0, -0.5, 4);
  Values bellX = Spread(-2.0, 2.0, 5);  // across the band

  // What each curve hands to the math functions, for its floor. Where the
  // curve feeds one call's result into the next, the floor does too, with no
  // more arithmetic between them than the chaining takes.
  Values asinhSquare{}, asinhMagnitude{}, curveSquare{}, curveMagnitude{}, sinhArgument{};
  Values powerBase{}, bellDistance{};

  CurveInputs() {
    for (std::size_t i = 0; i < kBatch; ++i) {
      asinhSquare[i] = x[i] * x[i] + 1.0;
      asinhMagnitude[i] = std::fabs(x[i]);
      const double u = (x[i] - kOffset) * kScale;
      curveSquare[i] = u * u + 1.0;
      curveMagnitude[i] = std::fabs(u);
      sinhArgument[i] = (x[i] * 0.25 - kOffset) * kScale;  // |u| < 37: sinh is not clamped
      powerBase[i] = std::fabs(std::fabs(x[i]) - std::fabs(kOffset));
      bellDistance[i] = bellX[i] - (kUpper - (kUpper - kLower) * 0.5);
    }
  }
};

}  // namespace rg::bench
