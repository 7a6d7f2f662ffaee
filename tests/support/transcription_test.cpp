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

#include "double_bits.h"
#include "reference_steps.h"
#include "rotational_support/curves.h"
#include "rotational_support/range_tests.h"

namespace {

using rg::test::Bits;
using rg::test::SameDouble;

// At this count a single argument drawn by Next takes each of the 51 special values about 157
// times (20000 * 0.4 / 51), while a given pair of them in two independent arguments comes up only
// about once. A much smaller count would leave many pairs of special values untried.
constexpr int kRounds = 20000;
constexpr int kMaxReports = 5;

// A deterministic source of awkward and ordinary doubles.
class Inputs {
 public:
  explicit Inputs(std::uint64_t seed) : engine_(seed) {}

  // One draw chooses the kind of value: 4 in 10 are special values, 1 in 10 raw bit patterns, 2 in
  // 10 halves from -25 to 25, 1 in 10 ordinary values within 10 of zero, and the last 2 in 10
  // spread evenly over the exponents.
  double Next() {
    const int kind = Uniform(0, 9);
    if (kind <= 3) return Special();
    if (kind == 4) return RandomBits();
    if (kind <= 6) return static_cast<double>(Uniform(-50, 50)) * 0.5;  // small halves
    if (kind == 7) return std::uniform_real_distribution<double>(-10, 10)(engine_);
    // Any magnitude: sign * 10^e, e from -320 to 308.
    const double e = std::uniform_real_distribution<double>(-320, 308)(engine_);
    // The lowest exponents, below about -308, give subnormals. At -320 the power is still above
    // zero, and below 308 it stays finite, so this branch yields neither zeros nor infinities.
    return (Uniform(0, 1) == 0 ? -1.0 : 1.0) * std::pow(10.0, e);
  }

  // Sometimes v itself, to reach the equality branches.
  double NextOr(double v) { return Uniform(0, 3) == 0 ? v : Next(); }

  // One call in five takes the low 32 bits of a raw draw, so modes outside the table are tried
  // too. The others pick from the table, which includes both ends of the 32-bit range.
  std::int32_t Mode() {
    static const std::int32_t modes[] = {INT32_MIN, -7, -1, 0,  1,  2,  3,  5,  9,  10,  11,
                                         20,        21, 25, 30, 39, 40, 41, 50, 99, 100, INT32_MAX};
    if (Uniform(0, 4) == 0) return static_cast<std::int32_t>(engine_());
    return modes[Uniform(0, sizeof modes / sizeof modes[0] - 1)];
  }

  bool Flag() { return Uniform(0, 1) == 1; }

 private:
  double Special() {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // clang-format off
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
    // clang-format on
    return values[Uniform(0, sizeof values / sizeof values[0] - 1)];
  }

  // Bit patterns are equally likely here, not values, so every exponent field has the same chance,
  // and about 1 draw in 1024 is a NaN or an infinity. The copy through memcpy reinterprets the
  // bits without breaking the aliasing rules.
  double RandomBits() {
    const std::uint64_t bits = engine_();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  // Both ends are included, so callers that index a table pass its length minus one.
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  // Takes the table bounds computed with sizeof. The cast selects the int overload above, so this
  // does not call itself.
  int Uniform(int lo, std::size_t hi) { return Uniform(lo, static_cast<int>(hi)); }

  // Every draw advances this one state, so adding, removing or reordering a draw changes all later
  // inputs of the same test. The standard distributions are not specified exactly, so another
  // standard library may turn the same seed into other values.
  std::mt19937_64 engine_;
};

// Counts disagreements and reports the first few with their inputs in hex.
class Comparison {
 public:
  explicit Comparison(const char* name) : name_(name) {}
  // The total is checked when the object goes out of scope, which is why each function under test
  // has a block of its own.
  ~Comparison() { EXPECT_EQ(failures_, 0) << name_ << " disagreed " << failures_ << " times"; }

  // The transcription's result must come first, because the report labels the two by position. A
  // plain == would accept 0.0 for -0.0 and reject two NaNs.
  template <typename... Args>
  void Doubles(double expected, double actual, Args... args) {
    if (SameDouble(expected, actual)) return;
    Report(Bits(expected), Bits(actual), args...);
  }

  // Both results must have the same type, or T cannot be deduced. Negative integers are widened
  // with their sign, so -1 is reported as 0xffffffffffffffff.
  template <typename T, typename... Args>
  void Values(T expected, T actual, Args... args) {
    if (expected == actual) return;
    Report(static_cast<std::uint64_t>(expected), static_cast<std::uint64_t>(actual), args...);
  }

 private:
  template <typename... Args>
  void Report(std::uint64_t expected, std::uint64_t actual, Args... args) {
    // The count rises before the limit is tested, so the sixth and later disagreements print
    // nothing here but still enter the total given by the destructor.
    if (++failures_ > kMaxReports) return;
    ::testing::Message inputs;
    // Hexadecimal floating point shows a double exactly, so a failing input can be pasted back
    // into code without rounding. Integer arguments still print in decimal.
    inputs << std::hexfloat;
    ((inputs << args << ' '), ...);
    ADD_FAILURE() << name_ << "(" << inputs << "): transcription 0x" << std::hex << expected << ", library 0x"
                  << actual;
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
      // Initialisers within one declaration run left to right, so x exists when offset may copy
      // it, and the draws keep a fixed order. Drawn inside the call's argument list, their order
      // would be unspecified.
      const double x = in.Next(), gain = in.Next(), scale = in.Next(), offset = in.NextOr(x), factor = in.Next();
      cmp.Doubles(reference::asinh_curve(x, gain, scale, offset, factor), AsinhCurve(x, gain, scale, offset, factor), x,
                  gain, scale, offset, factor);
    }
  }
  {
    Comparison cmp("LinearCurve");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), gain = in.Next(), offset = in.NextOr(x), factor = in.Next();
      cmp.Doubles(reference::linear_curve(x, gain, offset, factor), LinearCurve(x, gain, offset, factor), x, gain,
                  offset, factor);
    }
  }
  {
    Comparison cmp("SinhCurve");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), gain = in.Next(), scale = in.Next(), offset = in.NextOr(x), factor = in.Next();
      cmp.Doubles(reference::sinh_curve(x, gain, scale, offset, factor), SinhCurve(x, gain, scale, offset, factor), x,
                  gain, scale, offset, factor);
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
      const double x = in.Next(), constant = in.Next(), slope = in.Next(), coefficient = in.Next(),
                   exponent = in.Next(), offset = in.NextOr(x), factor = in.Next();
      const bool odd = in.Flag();
      cmp.Doubles(reference::power_curve(x, constant, slope, coefficient, exponent, offset, factor, odd),
                  PowerCurve(x, constant, slope, coefficient, exponent, offset, factor, odd), x, constant, slope,
                  coefficient, exponent, offset, factor, odd);
    }
  }
  {
    Comparison cmp("BellCurve");
    for (int i = 0; i < kRounds; ++i) {
      // Nothing orders the two bounds: lower may equal upper, exceed it or be NaN.
      const double x = in.Next(), outer = in.Next(), inner = in.Next(), exponent = in.Next(), spread = in.Next(),
                   upper = in.Next(), lower = in.NextOr(upper);
      cmp.Doubles(reference::bell_curve(x, outer, inner, exponent, spread, upper, lower),
                  BellCurve(x, outer, inner, exponent, spread, upper, lower), x, outer, inner, exponent, spread, upper,
                  lower);
    }
  }
}

// This test has its own generator and seed, so changes to the curve draws leave its inputs alone.
TEST(TranscriptionTest, RangeTestsAgreeBitForBit) {
  Inputs in(0x5eed'c0de'0002);
  {
    Comparison cmp("MatchesParity");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next();
      const std::int32_t mode = in.Mode();
      cmp.Values(reference::matches_parity(x, mode), MatchesParity(nullptr, x, nullptr, mode), x, mode);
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
        // Half of the r values are zero and about an eighth equal their v, so all three are zero
        // together in about one round in eight.
        r[j] = in.Flag() ? 0.0 : in.NextOr(v[j]);
      }
      cmp.Values(reference::relative_change_test(v[0], r[0], v[1], r[1], v[2], r[2]),
                 RelativeChangeTest(v[0], r[0], v[1], r[1], v[2], r[2]), v[0], r[0], v[1], r[1], v[2], r[2]);
    }
  }
  {
    Comparison cmp("ReplaceIfEqual");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), match = in.NextOr(x), replacement = in.Next();
      cmp.Doubles(reference::replace_if_equal(x, match, replacement), ReplaceIfEqual(x, match, replacement), x, match,
                  replacement);
    }
  }
  {
    Comparison cmp("WrapPeriodic");
    for (int i = 0; i < kRounds; ++i) {
      const double x = in.Next(), period = in.Next();
      const bool centred = in.Flag();
      cmp.Doubles(reference::wrap_periodic(x, period, centred), WrapPeriodic(x, period, centred), x, period, centred);
    }
  }
  {
    Comparison cmp("ClampToRange");
    for (int i = 0; i < kRounds; ++i) {
      // Chaining the draws makes x, lo and hi all equal in at least about 1 round in 16. The
      // bounds are not sorted, so lo above hi is compared as well.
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
      // Mode 0 gets at least half of the rounds, since Mode can return it too.
      const std::int32_t mode = in.Flag() ? 0 : in.Mode();
      // Both sides receive the same ref, so an error in ClampToRange would show up in its own
      // block above and not as a disagreement here.
      cmp.Values(reference::limit_test(x, lo, hi, ref, mode), LimitTest(nullptr, x, lo, hi, ref, mode), x, lo, hi, ref,
                 mode);
    }
  }
  {
    Comparison cmp("BandSign");
    for (int i = 0; i < kRounds; ++i) {
      // Copying x puts it exactly on the edge of the band. Negative, infinite and NaN widths occur
      // as well.
      const double x = in.Next(), halfWidth = in.NextOr(x);
      cmp.Values(reference::band_sign(x, halfWidth), BandSign(x, halfWidth), x, halfWidth);
    }
  }
}

}  // namespace
