#include "rotational_support/range_tests.h"

#include <cmath>
#include <cstdint>

#include "rotational_support/integer_conversion.h"

using rg::support::TruncateToInt32;

namespace {

constexpr double kChangeThreshold = 1.2;  // exceeded only when strictly greater
constexpr double kNudgeStep = 1e-16;
// Where the absolute step is lost to rounding (|y| from about 1 on).
constexpr double kNudgeUpFactor = 1.000000000000001;
constexpr double kNudgeDownFactor = 0.999999999999999;
constexpr double kHalfPeriod = 0.5;
constexpr std::int32_t kAlwaysInsideModulus = 10;  // positive multiples of 10 always pass
constexpr std::int32_t kNoRoomModeFirst = 21;
constexpr std::int32_t kNoRoomModeLast = 40;
// The membership range of the remaining positive modes. No mode gives it a
// range of its own yet, so the flag is 1 only for a zero x.
constexpr double kMembershipLow = 0.0;
constexpr double kMembershipHigh = 0.0;

bool MovedTooFar(double value, double reference) noexcept {
  return reference != 0 && std::fabs((value - reference) / reference) > kChangeThreshold;
}

// Whole periods in x, as a factor; see WrapPeriodic for the huge-x case.
double WholePeriods(double x, double period) noexcept { return static_cast<double>(TruncateToInt32(x / period)); }

bool IsWhole(double x) noexcept { return x - static_cast<double>(TruncateToInt32(x)) == 0; }

}  // namespace

extern "C" {

bool MatchesParity(const void*, double x, const void*, std::int32_t mode) noexcept {
  const std::int32_t k = TruncateToInt32(x);
  const bool odd = k % 2 != 0;
  return mode <= 1 ? odd : !odd;
}

bool IsWholeNumber(const void*, double x) noexcept { return IsWhole(x); }

bool RelativeChangeTest(double value1, double reference1, double value2, double reference2, double value3,
                        double reference3) noexcept {
  if (MovedTooFar(value1, reference1)) return true;
  if (MovedTooFar(value2, reference2)) return true;
  if (MovedTooFar(value3, reference3)) return true;
  if (reference1 != 0 || reference2 != 0 || reference3 != 0) return false;
  return value1 != 0 || value2 != 0 || value3 != 0;
}

double ReplaceIfEqual(double x, double match, double replacement) noexcept { return x == match ? replacement : x; }

double WrapPeriodic(double x, double period, bool centred) noexcept {
  if (x > period) x = x - WholePeriods(x, period) * period;
  if (x < -period) x = x - WholePeriods(x, period) * period;
  if (centred && x > period * kHalfPeriod) x = x - period;
  if (centred && x < period * -kHalfPeriod) x = x + period;
  return x;
}

double ClampToRange(double x, double lo, double hi) noexcept {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

std::int32_t LimitTest(const void*, double x, double lo, double hi, double reference, std::int32_t mode) noexcept {
  if (mode > 0) {
    if (mode % kAlwaysInsideModulus == 0) return 1;
    if (reference == 0) return -1;
    if (mode >= kNoRoomModeFirst && mode <= kNoRoomModeLast) return 0;
    const double limited = ClampToRange(x, kMembershipLow, kMembershipHigh);
    return limited == x && IsWhole(x) ? 1 : 0;
  }

  const double y = ClampToRange(x, lo, hi);
  const std::int32_t inside = y == x ? 1 : 0;
  if (y != reference) return inside;

  // y sits at its reference: it can still move if either nudge stays inside.
  double up = y + kNudgeStep;
  if (!(up > y)) up = y * kNudgeUpFactor;
  if (ClampToRange(up, lo, hi) == up) return 0;

  double down = y - kNudgeStep;
  if (!(y > down)) down = y * kNudgeDownFactor;
  if (ClampToRange(down, lo, hi) == down) return 0;

  return -1;
}

std::int32_t BandSign(double x, double halfWidth) noexcept {
  if (x > halfWidth) return 1;
  if (x < -halfWidth) return -1;
  return 0;
}

}  // extern "C"
