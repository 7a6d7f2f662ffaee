// The library against a plain transcription of each function's steps, over
// many generated inputs: special values (NaN, infinities, signed zeros, the
// saturation and 32-bit bounds, subnormals, huge and tiny magnitudes) mixed
// with random bit patterns and random ordinary values. Results must agree to
// the last bit (any NaN matches a NaN: payloads are the hardware's).
//
// The transcription is written apart from the library on purpose: its own
// limiting, sign and integer conversion, each step on its own line.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "rotational_support/curves.h"
#include "rotational_support/range_tests.h"
#include "support/double_bits.h"

namespace reference {

double limit(double v, double lo, double hi) {
  if (v < lo) {
    return lo;
  } else if (v > hi) {
    return hi;
  } else {
    return v;
  }
}

double sgn(double v) {
  if (v > 0) return +1.0;
  if (v < 0) return -1.0;
  return 0.0;
}

// Truncate first, then see whether the whole number fits.
std::int32_t to_integer(double v) {
  if (std::isnan(v)) return std::numeric_limits<std::int32_t>::min();
  const double t = std::trunc(v);
  if (t < -2147483648.0 || t > 2147483647.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

double clamped_asinh(double x) {
  double s = std::sqrt(x * x + 1) + std::fabs(x);
  s = limit(s, 1e-16, 1e16);
  return std::log(s) * sgn(x);
}

double asinh_curve(double x, double gain, double scale, double offset, double offsetFactor) {
  double u = (x - offset) * scale;
  double a = clamped_asinh(u);
  double y = a * (gain / scale) + offset * offsetFactor;
  return limit(y, -1e16, 1e16);
}

double linear_curve(double x, double gain, double offset, double offsetFactor) {
  double y = (x - offset) * gain + offset * offsetFactor;
  return limit(y, -1e16, 1e16);
}

double sinh_curve(double x, double gain, double scale, double offset, double offsetFactor) {
  double u = limit((x - offset) * scale, -100, 100);
  double h = limit(std::sinh(u), -1e16, 1e16);
  double y = (gain / scale) * h + offset * offsetFactor;
  return limit(y, -1e16, 1e16);
}

double safe_pow(double base, double exponent) {
  if (base == 0) {
    if (exponent == 0) return 1;
    return 0;
  }
  if (exponent > 0) return std::pow(base, exponent);
  if (exponent < 0) return 1 / std::pow(base, std::fabs(exponent));
  return 1;
}

double power_curve(double x, double constant, double slope, double coefficient, double exponent,
                   double offset, double offsetFactor, bool odd) {
  double d = std::fabs(x) - std::fabs(offset);
  double p = limit(safe_pow(std::fabs(d), exponent), -1e16, 1e16);
  double c = (d * slope + constant) + p * coefficient;
  if (odd) c = c * sgn(x);
  double y = c + offset * offsetFactor;
  return limit(y, -1e16, 1e16);
}

double bell_curve(double x, double outer, double inner, double exponent, double spread,
                  double upper, double lower) {
  double w = upper - lower;
  double g = std::pow(1 / ((std::sqrt(spread) * w) * 0.5), exponent);
  double m = upper - w * 0.5;
  double q = std::pow(x - m, exponent);
  double e = limit(std::exp(-(g * q)), -1e16, 1e16);
  return outer - (outer - inner) * e;
}

bool matches_parity(double x, std::int32_t mode) {
  std::int32_t k = to_integer(x);
  bool kIsOdd = (k % 2) == 1 || (k % 2) == -1;
  if (mode <= 1) return kIsOdd;
  return !kIsOdd;
}

bool is_whole_number(double x) {
  std::int32_t k = to_integer(x);
  return x - k == 0;
}

bool relative_change_test(double v1, double r1, double v2, double r2, double v3, double r3) {
  const double values[3] = {v1, v2, v3};
  const double references[3] = {r1, r2, r3};
  for (int i = 0; i < 3; ++i) {
    if (references[i] != 0 && std::fabs((values[i] - references[i]) / references[i]) > 1.2) {
      return true;
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (references[i] != 0) return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (values[i] != 0) return true;
  }
  return false;
}

double replace_if_equal(double x, double match, double replacement) {
  if (x == match) return replacement;
  return x;
}

double wrap_periodic(double x, double period, bool centred) {
  if (x > period) {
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

double clamp_to_range(double x, double lo, double hi) { return limit(x, lo, hi); }

std::int32_t limit_test(double x, double lo, double hi, double ref, std::int32_t mode) {
  if (mode <= 0) {
    double y = clamp_to_range(x, lo, hi);
    std::int32_t inside = (y == x) ? 1 : 0;
    if (!(y == ref)) return inside;
    double u = y + 1e-16;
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

std::int32_t band_sign(double x, double halfWidth) {
  if (x > halfWidth) return 1;
  if (x < -halfWidth) return -1;
  return 0;
}

}  // namespace reference

namespace {

using rg::test::Bits;
using rg::test::SameDouble;

constexpr int kRounds = 20000;
constexpr int kMaxReports = 5;

// A deterministic source of awkward and ordinary doubles.
class Inputs {
 public:
  explicit Inputs(std::uint64_t seed) : engine_(seed) {}

  double Next() {
    const int kind = Uniform(0, 9);
    if (kind <= 3) return Special();
    if (kind == 4) return RandomBits();
    if (kind <= 6) return static_cast<double>(Uniform(-50, 50)) * 0.5;  // small halves
    if (kind == 7) return std::uniform_real_distribution<double>(-10, 10)(engine_);
    // Any magnitude: sign * 10^e, e from -320 to 308.
    const double e = std::uniform_real_distribution<double>(-320, 308)(engine_);
    return (Uniform(0, 1) == 0 ? -1.0 : 1.0) * std::pow(10.0, e);
  }

  // Sometimes v itself, to reach the equality branches.
  double NextOr(double v) { return Uniform(0, 3) == 0 ? v : Next(); }

  std::int32_t Mode() {
    static const std::int32_t modes[] = {INT32_MIN, -7, -1, 0,  1,  2,  3,  5,  9,  10, 11, 20,
                                         21,        25, 30, 39, 40, 41, 50, 99, 100, INT32_MAX};
    if (Uniform(0, 4) == 0) return static_cast<std::int32_t>(engine_());
    return modes[Uniform(0, sizeof modes / sizeof modes[0] - 1)];
  }

  bool Flag() { return Uniform(0, 1) == 1; }

 private:
  double Special() {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    static const double values[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 3.0, -3.0, 10.0, 21.0, 40.0,
        1e16, -1e16, std::nextafter(1e16, kInf), std::nextafter(1e16, 0.0), 1e17, -1e17,
        5e15, 1e300, -1e300, 1e-300, -1e-300, 1e-16, -1e-16,
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), kInf, -kInf,
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        2147483647.0, 2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5,
        -2147483649.0, 3e9, 100.0, -100.0, 37.5, 1.2, 2.2, 1.000000000000001,
        0.999999999999999, 1.0000000000000002, 0.9999999999999999};
    return values[Uniform(0, sizeof values / sizeof values[0] - 1)];
  }

  double RandomBits() {
    const std::uint64_t bits = engine_();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  int Uniform(int lo, std::size_t hi) { return Uniform(lo, static_cast<int>(hi)); }

  std::mt19937_64 engine_;
};

// Counts disagreements and reports the first few with their inputs in hex.
class Comparison {
 public:
  explicit Comparison(const char* name) : name_(name) {}
  ~Comparison() { EXPECT_EQ(failures_, 0) << name_ << " disagreed " << failures_ << " times"; }

  template <typename... Args>
  void Doubles(double expected, double actual, Args... args) {
    if (SameDouble(expected, actual)) return;
    Report(Bits(expected), Bits(actual), args...);
  }

  template <typename T, typename... Args>
  void Values(T expected, T actual, Args... args) {
    if (expected == actual) return;
    Report(static_cast<std::uint64_t>(expected), static_cast<std::uint64_t>(actual), args...);
  }

 private:
  template <typename... Args>
  void Report(std::uint64_t expected, std::uint64_t actual, Args... args) {
    if (++failures_ > kMaxReports) return;
    ::testing::Message inputs;
    inputs << std::hexfloat;
    ((inputs << args << ' '), ...);
    ADD_FAILURE() << name_ << "(" << inputs << "): transcription 0x" << std::hex << expected
                  << ", library 0x" << actual;
  }

  const char* name_;
  int failures_ = 0;
};

TEST(TranscriptionTest, CurvesAgreeBitForBit) {
  Inputs in(0x5eed'c0de'0001);
  {
    Comparison cmp("ClampedAsinh");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next();
      cmp.Doubles(reference::clamped_asinh(x), ClampedAsinh(x), x);
    }
  }
  {
    Comparison cmp("AsinhCurve");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), gain = in.Next(), scale = in.Next(), offset = in.NextOr(x),
                   factor = in.Next();
      cmp.Doubles(reference::asinh_curve(x, gain, scale, offset, factor),
                  AsinhCurve(x, gain, scale, offset, factor), x, gain, scale, offset, factor);
    }
  }
  {
    Comparison cmp("LinearCurve");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), gain = in.Next(), offset = in.NextOr(x), factor = in.Next();
      cmp.Doubles(reference::linear_curve(x, gain, offset, factor),
                  LinearCurve(x, gain, offset, factor), x, gain, offset, factor);
    }
  }
  {
    Comparison cmp("SinhCurve");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), gain = in.Next(), scale = in.Next(), offset = in.NextOr(x),
                   factor = in.Next();
      cmp.Doubles(reference::sinh_curve(x, gain, scale, offset, factor),
                  SinhCurve(x, gain, scale, offset, factor), x, gain, scale, offset, factor);
    }
  }
  {
    Comparison cmp("SafePow");
    for (int i = 0; i < kRounds; ++i) {
      const double base = in.Next(), exponent = in.Next();
      cmp.Doubles(reference::safe_pow(base, exponent), SafePow(base, exponent), base, exponent);
    }
  }
  {
    Comparison cmp("PowerCurve");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), constant = in.Next(), slope = in.Next(),
                   coefficient = in.Next(), exponent = in.Next(), offset = in.NextOr(x),
                   factor = in.Next();
      const bool odd = in.Flag();
      cmp.Doubles(
          reference::power_curve(x, constant, slope, coefficient, exponent, offset, factor, odd),
          PowerCurve(x, constant, slope, coefficient, exponent, offset, factor, odd), x, constant,
          slope, coefficient, exponent, offset, factor, odd);
    }
  }
  {
    Comparison cmp("BellCurve");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), outer = in.Next(), inner = in.Next(), exponent = in.Next(),
                   spread = in.Next(), upper = in.Next(), lower = in.NextOr(upper);
      cmp.Doubles(reference::bell_curve(x, outer, inner, exponent, spread, upper, lower),
                  BellCurve(x, outer, inner, exponent, spread, upper, lower), x, outer, inner,
                  exponent, spread, upper, lower);
    }
  }
}

TEST(TranscriptionTest, RangeTestsAgreeBitForBit) {
  Inputs in(0x5eed'c0de'0002);
  {
    Comparison cmp("MatchesParity");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next();
      const std::int32_t mode = in.Mode();
      cmp.Values(reference::matches_parity(x, mode), MatchesParity(nullptr, x, nullptr, mode), x,
                 mode);
    }
  }
  {
    Comparison cmp("IsWholeNumber");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next();
      cmp.Values(reference::is_whole_number(x), IsWholeNumber(nullptr, x), x);
    }
  }
  {
    Comparison cmp("RelativeChangeTest");
    for (int i = 0; i < kRounds; ++i) {
      double v[3], r[3];
      for (int j = 0; j < 3; ++j) {
        v[j] = in.Next();
        r[j] = in.Flag() ? 0.0 : in.NextOr(v[j]);
      }
      cmp.Values(reference::relative_change_test(v[0], r[0], v[1], r[1], v[2], r[2]),
                 RelativeChangeTest(v[0], r[0], v[1], r[1], v[2], r[2]), v[0], r[0], v[1], r[1],
                 v[2], r[2]);
    }
  }
  {
    Comparison cmp("ReplaceIfEqual");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), match = in.NextOr(x), replacement = in.Next();
      cmp.Doubles(reference::replace_if_equal(x, match, replacement),
                  ReplaceIfEqual(x, match, replacement), x, match, replacement);
    }
  }
  {
    Comparison cmp("WrapPeriodic");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), period = in.Next();
      const bool centred = in.Flag();
      cmp.Doubles(reference::wrap_periodic(x, period, centred), WrapPeriodic(x, period, centred),
                  x, period, centred);
    }
  }
  {
    Comparison cmp("ClampToRange");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), lo = in.NextOr(x), hi = in.NextOr(lo);
      cmp.Doubles(reference::clamp_to_range(x, lo, hi), ClampToRange(x, lo, hi), x, lo, hi);
    }
  }
  {
    Comparison cmp("LimitTest");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), lo = in.NextOr(x), hi = in.NextOr(lo);
      // The reference is often where the limited value lands.
      const double ref = in.Flag() ? ClampToRange(x, lo, hi) : in.NextOr(x);
      const std::int32_t mode = in.Flag() ? 0 : in.Mode();
      cmp.Values(reference::limit_test(x, lo, hi, ref, mode),
                 LimitTest(nullptr, x, lo, hi, ref, mode), x, lo, hi, ref, mode);
    }
  }
  {
    Comparison cmp("BandSign");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), halfWidth = in.NextOr(x);
      cmp.Values(reference::band_sign(x, halfWidth), BandSign(x, halfWidth), x, halfWidth);
    }
  }
}

}  // namespace
