// Characteristic curves: exact values where the result is exact (saturation
// bounds, signed zeros, NaN), a tolerance where it goes through a
// transcendental function whose last bit belongs to the C library.
#include "rotational_support/curves.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "double_bits.h"

namespace {

using rg::test::ExpectSameDouble;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kExact = 0;  // tolerance: compare bits

struct Expectation {
  double value;
  double tolerance = kExact;
};

void ExpectResult(const Expectation& expected, double actual) {
  if (expected.tolerance == kExact) {
    ExpectSameDouble(expected.value, actual);
  } else {
    EXPECT_NEAR(actual, expected.value, expected.tolerance);
  }
}

constexpr double kTight = 1e-11;

TEST(ClampedAsinhTest, Table) {
  // The C library's log at run time, as the library calls it, rather than a
  // value the compiler folded: the bits must match.
  volatile double bound = 1e16;
  const double lnBound = std::log(bound);  // the largest magnitude it returns
  struct Case {
    double x;
    Expectation expected;
  };
  const std::vector<Case> cases = {
      {0.0, {0.0}},
      {-0.0, {0.0}},  // sgn(-0) is 0, so +0
      {1.0, {0.881373587020, kTight}},
      {-1.0, {-0.881373587020, kTight}},
      {1e-300, {0.0}},     // x*x vanishes: log(1) times +1
      {-1e-300, {-0.0}},   // ... times -1
      {1e300, {lnBound}},  // x*x is infinite, the log's argument is held at 1e16
      {-1e300, {-lnBound}},
      {kInf, {lnBound}},
      {-kInf, {-lnBound}},
      {1e16, {lnBound}},
      {kNaN, {kNaN}},
  };
  EXPECT_NEAR(lnBound, 36.8413614879, 1e-10);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x);
    ExpectResult(c.expected, ClampedAsinh(c.x));
  }
}

TEST(AsinhCurveTest, Table) {
  struct Case {
    double x, gain, scale, offset, offsetFactor;
    Expectation expected;
  };
  const std::vector<Case> cases = {
      {3, 1, 1, 1, 0, {1.44363547518, kTight}},  // asinh(2)
      {2, 3, 0.5, 2, 4, {8.0}},                  // at the offset: offset * offsetFactor
      {1e300, 1e20, 1, 0, 0, {1e16}},            // saturated result
      {-1e300, 1e20, 1, 0, 0, {-1e16}},
      {1, 1, 0, 0, 0, {kNaN}},  // scale 0: zero times infinite ratio
      {kNaN, 1, 1, 0, 0, {kNaN}},
      {1, kNaN, 1, 0, 0, {kNaN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " gain " << c.gain << " scale " << c.scale << " offset "
                                      << c.offset << " factor " << c.offsetFactor);
    ExpectResult(c.expected, AsinhCurve(c.x, c.gain, c.scale, c.offset, c.offsetFactor));
  }
}

TEST(LinearCurveTest, Table) {
  struct Case {
    double x, gain, offset, offsetFactor;
    double expected;
  };
  const std::vector<Case> cases = {
      {3, 2, 1, 5, 9},       {2, 7, 2, 3, 6},                                  // at the offset
      {1e17, 1, 0, 0, 1e16}, {-1e17, 1, 0, 0, -1e16}, {1e16, 1, 0, 0, 1e16},   // on the bound itself
      {kInf, 1, 0, 0, 1e16}, {-kInf, 1, 0, 0, -1e16}, {-0.0, 1, 0, -1, -0.0},  // -0 + -0
      {0.0, 1, 0, 0, 0.0},   {kNaN, 1, 0, 0, kNaN},                            // NaN passes the limits
      {kInf, 0, 0, 0, kNaN},                                                   // inf * 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " gain " << c.gain << " offset " << c.offset << " factor "
                                      << c.offsetFactor);
    ExpectSameDouble(c.expected, LinearCurve(c.x, c.gain, c.offset, c.offsetFactor));
  }
}

TEST(SinhCurveTest, Table) {
  struct Case {
    double x, gain, scale, offset, offsetFactor;
    Expectation expected;
  };
  const std::vector<Case> cases = {
      {1, 1, 1, 0, 0, {1.17520119364, kTight}},
      {3, 2, 2, 1, 3, {30.2899171971, 1e-10}},
      {40, 1, 1, 0, 0, {1e16}},
      {200, 1, 1, 0, 0, {1e16}},
      {-200, 1, 1, 0, 0, {-1e16}},
      {kInf, 1, 1, 0, 0, {1e16}},
      {-kInf, 1, 1, 0, 0, {-1e16}},
      // The sinh itself is held at 1e16 before the gain applies.
      {50, 1e-10, 1, 0, 0, {1e6}},
      {-50, 1e-10, 1, 0, 0, {-1e6}},
      {5, 1, 1, 5, 2, {10.0}},  // at the offset
      {1, 1, 0, 0, 0, {kNaN}},  // scale 0
      {kNaN, 1, 1, 0, 0, {kNaN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " gain " << c.gain << " scale " << c.scale << " offset "
                                      << c.offset << " factor " << c.offsetFactor);
    ExpectResult(c.expected, SinhCurve(c.x, c.gain, c.scale, c.offset, c.offsetFactor));
  }
}

TEST(SafePowTest, Table) {
  struct Case {
    double base, exponent;
    double expected;
  };
  const std::vector<Case> cases = {
      {0.0, 0.0, 1.0},      {-0.0, 0.0, 1.0},        {0.0, -2.0, 0.0},  // no division by zero
      {-0.0, 3.0, 0.0},                                                 // +0, where pow would give -0
      {-0.0, -3.0, 0.0},    {0.0, kNaN, 0.0},        {0.0, -kInf, 0.0},
      {2.0, -2.0, 0.25},    {2.0, 0.0, 1.0},         {2.0, 3.0, 8.0},
      {-2.0, -3.0, -0.125}, {-2.0, -2.0, 0.25},      {2.0, kNaN, 1.0},  // NaN exponent: neither > 0 nor < 0
      {kNaN, kNaN, 1.0},    {kNaN, 0.0, 1.0},        {kNaN, 2.0, kNaN},
      {kNaN, -1.0, kNaN},   {-8.0, 1.0 / 3.0, kNaN},  // negative base, fractional exponent
      {2.0, -2000.0, 0.0},                            // 1 / inf
      {10.0, -320.0, 0.0},                            // 1 / inf, where pow(10, -320) is a subnormal
      {1e-300, -2.0, kInf},                           // 1 / 0 from an underflowed power
      {kInf, -1.0, 0.0},    {-kInf, 3.0, -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "base " << c.base << " exponent " << c.exponent);
    ExpectSameDouble(c.expected, SafePow(c.base, c.exponent));
  }
}

TEST(PowerCurveTest, Table) {
  struct Case {
    double x, constant, slope, coefficient, exponent, offset, offsetFactor;
    bool odd;
    double expected;
  };
  const std::vector<Case> cases = {
      {-3, 1, 2, 0.5, 2, 1, 0, true, -7},
      {-3, 1, 2, 0.5, 2, 1, 0, false, 7},
      {3, 1, 2, 0.5, 2, 1, 0, true, 7},
      {0, 1, 2, 0.5, 2, 1, 3, true, 3},  // passes (0, offset * offsetFactor)
      {-0.0, 1, 2, 0.5, 2, 1, 3, true, 3},
      {0.5, 1, 2, 0.5, 2, 1, 3, false, 3.125},
      {-3, 1, 2, 0.5, 2, -1, 0, false, 7},  // only |offset| enters d
      {-3, 1, 2, 0.5, 2, -1, 2, false, 5},  // ... but offset * offsetFactor keeps its sign
      {1, 5, 0, 1, -1, 1, 0, false, 5},     // d = 0 with a negative exponent: power 0
      // The power is held at 1e16 before the coefficient applies.
      {10, 0, 0, 1e-10, 400, 0, 0, false, 1e6},
      {1e20, 0, 1, 0, 1, 0, 0, false, 1e16},
      {-1e20, 0, 1, 0, 1, 0, 0, true, -1e16},
      {kNaN, 1, 2, 0.5, 2, 1, 0, false, kNaN},
      {kNaN, 1, 2, 0.5, 2, 1, 0, true, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " constant " << c.constant << " slope " << c.slope
                                      << " coefficient " << c.coefficient << " exponent " << c.exponent << " offset "
                                      << c.offset << " factor " << c.offsetFactor << " odd " << c.odd);
    ExpectSameDouble(c.expected,
                     PowerCurve(c.x, c.constant, c.slope, c.coefficient, c.exponent, c.offset, c.offsetFactor, c.odd));
  }
}

TEST(BellCurveTest, Table) {
  struct Case {
    double x, outer, inner, exponent, spread, upper, lower;
    Expectation expected;
  };
  volatile double minusOne = -1.0;  // evaluated at run time, like the library's exp
  const double edge = std::exp(minusOne);
  const std::vector<Case> cases = {
      {1, 0, 1, 2, 1, 2, 0, {1.0}},  // the centre gives inner
      {0, 0, 1, 2, 1, 2, 0, {edge}},
      {2, 0, 1, 2, 1, 2, 0, {edge}},
      {100, 0, 1, 2, 1, 2, 0, {0.0}},  // far out: outer
      {2, 5, 2, 2, 4, 2, 0, {2.66359765079, kTight}},
      // An odd exponent below the centre makes the exponential overflow; it
      // is held at 1e16 and the result is not limited.
      {-100, 0, 1, 3, 1, 2, 0, {1e16}},
      {-100, 0, 2, 3, 1, 2, 0, {2e16}},
      {1, 0, 1, 2, 0, 2, 0, {kNaN}},    // zero spread: NaN at the centre
      {2, 5, 1, 2, 0, 2, 0, {5.0}},     // ... and outer above it
      {1, 0, 1, 2, 1, 1, 1, {kNaN}},    // zero width likewise
      {1, 0, 1, 2, -1, 2, 0, {kNaN}},   // negative spread
      {0, 0, 1, 2.5, 1, 2, 0, {kNaN}},  // fractional power of a negative number
      {kNaN, 0, 1, 2, 1, 2, 0, {kNaN}},
  };
  EXPECT_NEAR(edge, 0.367879441171, kTight);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " outer " << c.outer << " inner " << c.inner << " exponent "
                                      << c.exponent << " spread " << c.spread << " upper " << c.upper << " lower "
                                      << c.lower);
    ExpectResult(c.expected, BellCurve(c.x, c.outer, c.inner, c.exponent, c.spread, c.upper, c.lower));
  }
}

}  // namespace
