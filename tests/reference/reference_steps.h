// A plain transcription of the curve and range-test steps, written apart
// from the library on purpose: its own limiting, sign and integer
// conversion, each step on its own line. The transcription test and the fuzz
// targets hold the library to it, bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace reference {

// NaN fails both comparisons and is returned unchanged. The lower bound is tested first, so with
// crossed bounds lo = 1 and hi = 0 the input 0.5 becomes 1.
inline double limit(double v, double lo, double hi) {
  if (v < lo) {
    return lo;
  } else if (v > hi) {
    return hi;
  } else {
    return v;
  }
}

// Both zeros and NaN give +0.0, so a product with this sign is zero at x = 0.
inline double sgn(double v) {
  if (v > 0) return +1.0;
  if (v < 0) return -1.0;
  return 0.0;
}

// Truncate first, then see whether the whole number fits.
inline std::int32_t to_integer(double v) {
  if (std::isnan(v)) return std::numeric_limits<std::int32_t>::min();
  const double t = std::trunc(v);
  // The bounds are compared while t is still a double, because casting an out-of-range double is
  // undefined. 2147483647.9 truncates to a value that fits; NaN and anything beyond the range give
  // -2147483648.
  if (t < -2147483648.0 || t > 2147483647.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

inline double clamped_asinh(double x) {
  // Taking |x| keeps the sum at 1 or above and avoids cancellation for negative x; the sign comes
  // back in the return. If x * x overflows, the infinite sum is held at 1e16.
  double s = std::sqrt(x * x + 1) + std::fabs(x);
  s = limit(s, 1e-16, 1e16);
  return std::log(s) * sgn(x);
}

inline double asinh_curve(double x, double gain, double scale, double offset, double offsetFactor) {
  double u = (x - offset) * scale;
  double a = clamped_asinh(u);
  double y = a * (gain / scale) + offset * offsetFactor;
  return limit(y, -1e16, 1e16);
}

inline double linear_curve(double x, double gain, double offset, double offsetFactor) {
  double y = (x - offset) * gain + offset * offsetFactor;
  return limit(y, -1e16, 1e16);
}

inline double sinh_curve(double x, double gain, double scale, double offset, double offsetFactor) {
  // The argument is held so that sinh stays finite, and its result is held again before the gain:
  // x = 50 with gain 1e-10 and scale 1 gives 1e6.
  double u = limit((x - offset) * scale, -100, 100);
  double h = limit(std::sinh(u), -1e16, 1e16);
  double y = (gain / scale) * h + offset * offsetFactor;
  return limit(y, -1e16, 1e16);
}

inline double safe_pow(double base, double exponent) {
  // Zero is handled before any division, so exponent -2 gives 0, not infinity, and -0 gives +0.
  if (base == 0) {
    if (exponent == 0) return 1;
    return 0;
  }
  if (exponent > 0) return std::pow(base, exponent);
  // The reciprocal of the positive power is not the same as a direct pow: for 10 and -320 the
  // power overflows and the result is 0. A NaN exponent fails both tests and gives 1.
  if (exponent < 0) return 1 / std::pow(base, std::fabs(exponent));
  return 1;
}

inline double power_curve(double x, double constant, double slope, double coefficient, double exponent, double offset,
                          double offsetFactor, bool odd) {
  // x = -3 and offset 1 give d = 2. With constant 1, slope 2, coefficient 0.5 and exponent 2, c is
  // 5 + 2 = 7, and odd turns it into -7.
  double d = std::fabs(x) - std::fabs(offset);
  double p = limit(safe_pow(std::fabs(d), exponent), -1e16, 1e16);
  double c = (d * slope + constant) + p * coefficient;
  if (odd) c = c * sgn(x);
  double y = c + offset * offsetFactor;
  return limit(y, -1e16, 1e16);
}

inline double bell_curve(double x, double outer, double inner, double exponent, double spread, double upper,
                         double lower) {
  double w = upper - lower;
  double g = std::pow(1 / ((std::sqrt(spread) * w) * 0.5), exponent);
  double m = upper - w * 0.5;
  double q = std::pow(x - m, exponent);
  double e = limit(std::exp(-(g * q)), -1e16, 1e16);
  return outer - (outer - inner) * e;
}

inline bool matches_parity(double x, std::int32_t mode) {
  // Out-of-range input and NaN convert to -2147483648, so they count as even.
  std::int32_t k = to_integer(x);
  bool kIsOdd = (k % 2) == 1 || (k % 2) == -1;
  if (mode <= 1) return kIsOdd;
  return !kIsOdd;
}

inline bool is_whole_number(double x) {
  std::int32_t k = to_integer(x);
  return x - k == 0;
}

inline bool relative_change_test(double v1, double r1, double v2, double r2, double v3, double r3) {
  const double values[3] = {v1, v2, v3};
  const double references[3] = {r1, r2, r3};
  for (int i = 0; i < 3; ++i) {
    if (references[i] != 0 && std::fabs((values[i] - references[i]) / references[i]) > 1.2) {
      return true;
    }
  }
  // Reached when no ratio exceeded 1.2. A single non-zero reference settles the answer as false,
  // so zero references matter only when all three are zero.
  for (int i = 0; i < 3; ++i) {
    if (references[i] != 0) return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (values[i] != 0) return true;
  }
  return false;
}

inline double replace_if_equal(double x, double match, double replacement) {
  if (x == match) return replacement;
  return x;
}

inline double wrap_periodic(double x, double period, bool centred) {
  if (x > period) {
    // Truncation keeps the sign of x: 7 with period 2 gives k = 3 and leaves 1. The product is
    // computed in double, so it cannot overflow as an integer.
    std::int32_t k = to_integer(x / period);
    x = x - k * period;
  }
  if (x < -period) {
    std::int32_t k = to_integer(x / period);
    x = x - k * period;
  }
  if (centred && x > period * 0.5) x = x - period;
  if (centred && x < period * -0.5) x = x + period;
  return x;
}

inline double clamp_to_range(double x, double lo, double hi) { return limit(x, lo, hi); }

inline std::int32_t limit_test(double x, double lo, double hi, double ref, std::int32_t mode) {
  if (mode <= 0) {
    double y = clamp_to_range(x, lo, hi);
    std::int32_t inside = (y == x) ? 1 : 0;
    if (!(y == ref)) return inside;
    double u = y + 1e-16;
    // When adding 1e-16 is lost to rounding, a relative step replaces it.
    if (!(u > y)) u = y * 1.000000000000001;
    if (clamp_to_range(u, lo, hi) == u) return 0;
    double d = y - 1e-16;
    if (!(y > d)) d = y * 0.999999999999999;
    if (clamp_to_range(d, lo, hi) == d) return 0;
    return -1;
  }
  if (mode % 10 == 0) return 1;
  if (ref == 0) return -1;
  if (mode >= 21 && mode <= 40) return 0;
  double limited = clamp_to_range(x, 0.0, 0.0);
  bool unchanged = limited == x;
  bool whole = x == static_cast<double>(to_integer(x));
  return (unchanged && whole) ? 1 : 0;
}

inline std::int32_t band_sign(double x, double halfWidth) {
  if (x > halfWidth) return 1;
  if (x < -halfWidth) return -1;
  return 0;
}

}  // namespace reference
