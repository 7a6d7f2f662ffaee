// Range, parity and convergence tests, with the integer conversion's edges
// (NaN, infinities, the 32-bit bounds) and the limit test's nudges.
#include "rotational_support/range_tests.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "double_bits.h"

namespace {

using rg::test::ExpectSameDouble;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest positive subnormal truncates to 0, yet differs from it, so it separates a true
// whole-number test from one with a tolerance.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// The unread arguments may be anything; they are never dereferenced.
const int kSomeObject = 0;
// A non-null counterpart to nullptr: each case runs with both, and the result has to be the same.
const void* const kUnread = &kSomeObject;

// Modes up to 1 ask for odd and larger modes for even, which is why INT32_MIN and INT32_MAX are
// valid modes here.
TEST(MatchesParityTest, Table) {
  struct Case {
    double x;
    std::int32_t mode;
    bool expected;
  };
  // Negative odd values matter because the remainder keeps the sign: -3 % 2 is -1, not 1. The rows
  // near 2147483647 check that truncation comes before the range check.
  const std::vector<Case> cases = {
      {3, 1, true},
      {3, 2, false},
      {2.7, 2, true},  // judged by its truncation
      {-3, 0, true},
      {-2.5, 1, false},
      {2, 1, false},
      {2, 2, true},
      {-0.0, 2, true},
      {3, INT32_MIN, true},
      {3, INT32_MAX, false},
      {2147483647, 1, true},
      {2147483647.9, 1, true},
      {-2147483647, 1, true},
      {-2147483648.5, 2, true},  // truncates to -2147483648, in range
      // Outside the 32-bit range, and NaN: -2147483648, which is even.
      {3e9, 2, true},
      {3e9, 1, false},
      {2147483649, 1, false},
      {-2147483649, 1, false},
      {kNaN, 2, true},
      {kNaN, 1, false},
      {kInf, 2, true},
      {-kInf, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " mode " << c.mode);
    EXPECT_EQ(MatchesParity(nullptr, c.x, nullptr, c.mode), c.expected);
    EXPECT_EQ(MatchesParity(kUnread, c.x, kUnread, c.mode), c.expected);
  }
}

TEST(IsWholeNumberTest, Table) {
  struct Case {
    double x;
    bool expected;
  };
  // Whole numbers beyond 32 bits are expected to fail. 2147483648 converts to -2147483648, and the
  // difference of 4294967296 is not zero.
  const std::vector<Case> cases = {
      {5, true},           {-7, true},           {-0.0, true},          {0.0, true},
      {2147483647, true},  {-2147483648, true},  {5.5, false},          {0.5, false},
      {kTiny, false},      {-kTiny, false},      {2147483647.5, false}, {-2147483648.5, false},
      {2147483648, false}, {-2147483649, false}, {1e10, false},         {kInf, false},
      {-kInf, false},      {kNaN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x);
    EXPECT_EQ(IsWholeNumber(nullptr, c.x), c.expected);
    EXPECT_EQ(IsWholeNumber(kUnread, c.x), c.expected);
  }
}

// A pair counts as changed when |v - r| / |r| is above 1.2, and one such pair is enough. Pairs
// with a zero reference are skipped unless all three references are zero; then any non-zero value
// counts.
TEST(RelativeChangeTestTest, Table) {
  struct Case {
    const char* name;
    double v1, r1, v2, r2, v3, r3;
    bool expected;
  };
  // (11 - 5) / 5 equals the threshold and does not exceed it, while (9 - 4) / 4 = 1.25 does. An
  // infinite reference makes the ratio NaN, which fails the comparison.
  const std::vector<Case> cases = {
      {"ratio 1.25", 2.25, 1, 0, 0, 0, 0, true},
      {"ratio 1.25 downwards", -0.25, 1, 0, 0, 0, 0, true},
      {"ratio exactly 1.2", 11, 5, 0, 0, 0, 0, false},
      {"ratio one", 0, 1, 0, 0, 0, 0, false},
      {"third pair", 0, 0, 0, 0, 9, 4, true},
      {"second pair", 0, 1, 10, 1, 0, 0, true},
      {"all zero", 0, 0, 0, 0, 0, 0, false},
      {"zeros of both signs", -0.0, 0, 0, -0.0, -0.0, -0.0, false},
      {"all references zero", 0.001, 0, 0, 0, 0, 0, true},
      {"zero reference judged only when all are zero", 5, 0, 1, 1, 0, 0, false},
      {"negative reference", -12, -5, 0, 0, 0, 0, true},
      {"infinite change", kInf, 1, 0, 0, 0, 0, true},
      {"infinite reference", 1, kInf, 0, 0, 0, 0, false},
      {"NaN reference counts as non-zero", 5, kNaN, 0, 0, 0, 0, false},
      {"NaN value against a reference", kNaN, 1, 0, 0, 0, 0, false},
      {"NaN value with all references zero", kNaN, 0, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RelativeChangeTest(c.v1, c.r1, c.v2, c.r2, c.v3, c.r3), c.expected);
  }
}

TEST(ReplaceIfEqualTest, Table) {
  struct Case {
    double x, match, replacement, expected;
  };
  // Matching is numeric, not bitwise: zeros of either sign match each other, and NaN does not
  // match even itself. An x that does not match must come back with its sign bit, hence the -0.0
  // row.
  const std::vector<Case> cases = {
      {-0.0, 0, 1, 1},    {0, -0.0, 1, 1},    {kNaN, kNaN, 1, kNaN}, {2, 3, 1, 2},
      {2, 2, kNaN, kNaN}, {kInf, kInf, 1, 1}, {-0.0, 5, 1, -0.0},    {1, kNaN, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " match " << c.match);
    ExpectSameDouble(c.expected, ReplaceIfEqual(c.x, c.match, c.replacement));
  }
}

// Whole periods come off first, by truncated division; the centred form then shifts once more if
// the rest lies beyond half a period.
TEST(WrapPeriodicTest, Table) {
  struct Case {
    double x, period;
    bool centred;
    double expected;
  };
  // For -5.5 with period 2, truncation gives -2 periods and leaves -1.5, which centring moves to
  // 0.5. With period 0 the quotient is infinite and converts to -2147483648, but multiplied by 0
  // it takes nothing off.
  const std::vector<Case> cases = {
      {7, 2, false, 1},
      {-7, 2, false, -1},  // keeps the sign of x
      {-5.5, 2, false, -1.5},
      {2, 2, false, 2},  // strict comparisons
      {-2, 2, false, -2},
      {0.5, 2, false, 0.5},
      {4, 2, false, 0.0},
      {-4, 2, false, 0.0},  // -4 - (-2 * 2) is +0
      {-0.0, 2, false, -0.0},
      {5.5, 2, true, -0.5},
      {2, 2, true, 0},
      {-2, 2, true, 0},
      {-1.5, 2, true, 0.5},
      {-5.5, 2, true, 0.5},
      {1, 2, true, 1},  // half a period stays
      {-1, 2, true, -1},
      {3, 0, false, 3},  // period 0: x unchanged
      {-3, 0, false, -3},
      {3, 0, true, 3},
      {-3, 0, true, -3},
      {0, 0, true, 0},
      // Too many periods for the conversion: -2147483648 of them come off.
      {1e20, 1, false, 1e20 + 2147483648.0},
      {kInf, 2, false, kInf},
      {kInf, 2, true, kInf},
      {5, kInf, true, 5},
      {kNaN, 2, true, kNaN},
      {7, -2, false, 1},  // a negative period runs the same steps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " period " << c.period << " centred " << c.centred);
    // Compared by bits, because several rows differ only in the sign of zero.
    ExpectSameDouble(c.expected, WrapPeriodic(c.x, c.period, c.centred));
  }
}

TEST(ClampToRangeTest, Table) {
  struct Case {
    double x, lo, hi, expected;
  };
  // NaN fails both comparisons, so a NaN x passes through and NaN bounds limit nothing. A zero
  // equal to its bounds keeps its own sign.
  const std::vector<Case> cases = {
      {5, 0, 1, 1},       {-1, 0, 1, 0},      {0.5, 0, 1, 0.5},
      {0.5, 1, 0, 1},     {2, 1, 0, 0},  // lo > hi: the lower bound is tested first
      {kNaN, 0, 1, kNaN}, {-0.0, 0, 1, -0.0}, {0.0, -0.0, -0.0, 0.0},
      {1, kNaN, kNaN, 1}, {-kInf, 0, 1, 0},   {kInf, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " in [" << c.lo << ", " << c.hi << "]");
    ExpectSameDouble(c.expected, ClampToRange(c.x, c.lo, c.hi));
  }
}

// One call of LimitTest with its expected result, in a form that the range modes and the positive
// modes share.
struct LimitCase {
  const char* name;
  double x, lo, hi, reference;
  std::int32_t mode;
  std::int32_t expected;
};

void RunLimitCases(const std::vector<LimitCase>& cases) {
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The first argument is not read, so a null and a non-null pointer must give the same result.
    EXPECT_EQ(LimitTest(nullptr, c.x, c.lo, c.hi, c.reference, c.mode), c.expected);
    EXPECT_EQ(LimitTest(kUnread, c.x, c.lo, c.hi, c.reference, c.mode), c.expected);
  }
}

// Modes up to 0. If the limited x differs from the reference, the result says whether x was
// inside, 1 or 0. If it equals the reference, the value is nudged up and then down: 0 if either
// nudge stays in range, -1 if neither does.
TEST(LimitTestTest, RangeModes) {
  // At y = 1 the upward nudge is about 1.000000000000001. A top of 1.0000000000000002 cuts it off
  // and a top of 1.000000000000002 lets it through. At -5 that factor gives a value below -5,
  // outside [-5, -4], and the second factor gives about -4.999999999999995, which is inside.
  RunLimitCases({
      {"inside, off reference", 0.5, 0, 1, 0.7, 0, 1},
      {"outside, limited value off reference", 2, 0, 1, 0.7, 0, 0},
      {"pinned at the top, room below", 2, 0, 1, 1, 0, 0},
      {"inside at the reference", 0.5, 0, 1, 0.5, 0, 0},
      {"pinned at the bottom, room above", -3, 0, 1, 0, 0, 0},
      {"closed range", 3, 3, 3, 3, 0, -1},
      {"closed negative range, mode -1", -5, -5, -5, -5, -1, -1},
      {"closed at zero: the absolute step leaves it", 0, 0, 0, 0, 0, -1},
      {"closed at -0", -0.0, 0, 0, 0, INT32_MIN, -1},
      // From |y| = 1 on, y + 1e-16 rounds back to y: the relative nudges.
      {"one unit in the last place is less than the nudge", 1, 1, 1.0000000000000002, 1, 0, -1},
      {"room for the relative nudge", 1, 1, 1.000000000000002, 1, 0, 0},
      {"closed at a large value", 1e10, 1e10, 1e10, 1e10, 0, -1},
      // For a negative y the factor above 1 moves down: only the second
      // nudge finds the room above.
      {"negative, room above only", -5, -5, -4, -5, 0, 0},
      {"negative, room below only", -4, -5, -4, -4, 0, 0},
      {"infinite, open above", kInf, 0, kInf, kInf, 0, 0},
      // lo > hi: limiting tests the lower bound first, so 0.5 becomes 1.
      {"crossed bounds", 0.5, 1, 0, 1, 0, -1},
      {"crossed bounds, off reference", 0.5, 1, 0, 0.7, 0, 0},
      {"NaN x", kNaN, 0, 1, 0.5, 0, 0},
      {"NaN x and reference", kNaN, 0, 1, kNaN, 0, 0},
      {"NaN bounds let x through", 0.5, kNaN, kNaN, 0.7, 0, 1},
      {"NaN reference differs", 0.5, 0, 1, kNaN, 0, 1},
  });
}

// The order of the checks decides the result: multiples of 10 give 1, then a zero reference gives
// -1, then 21 to 40 give 0, and only the remaining modes look at x.
TEST(LimitTestTest, PositiveModes) {
  // Mode 30 with reference 0 therefore gives 1, while mode 25 with reference 0 gives -1. INT32_MAX
  // passes all three checks and ends in the membership test, where x = 0 is a member.
  RunLimitCases({
      {"mode 10, anything", kNaN, kNaN, kNaN, 0, 10, 1},
      {"mode 20", 5, 0, 1, 3, 20, 1},
      {"mode 30 with reference 0: multiples of 10 first", 5, 0, 1, 0, 30, 1},
      {"mode 40", 5, 0, 1, 2, 40, 1},
      {"mode 5, reference 0", 0, 0, 1, 0, 5, -1},
      {"mode 5, reference -0", 0, 0, 1, -0.0, 5, -1},
      {"mode 25, reference 1", 0, 0, 1, 1, 25, 0},
      {"mode 25, reference 0: the reference comes before 21 .. 40", 0, 0, 1, 0, 25, -1},
      {"mode 21", 0, 0, 1, 1, 21, 0},
      {"mode 39", 0, 0, 1, 1, 39, 0},
      {"mode 41: membership of 0", 0, 0, 1, 1, 41, 1},
      {"mode 41: 0.5 is outside [0, 0]", 0.5, 0, 1, 1, 41, 0},
      // The membership range is [0, 0] whatever lo and hi say.
      {"mode 1: -0 is a member", -0.0, 5, 6, 1, 1, 1},
      {"mode 1: 5 within lo, hi is no member", 5, 0, 10, 1, 1, 0},
      {"mode 1: 1 is no member", 1, 0, 10, 1, 1, 0},
      {"mode 1: NaN is no member", kNaN, 0, 10, 1, 1, 0},
      {"mode 1: a NaN reference is non-zero", 0, 0, 10, kNaN, 1, 1},
      {"mode 2147483647 (not a multiple of 10)", 0, 0, 1, 1, INT32_MAX, 1},
  });
}

// Both comparisons are strict, so x on the edge of the band gives 0, and so does a NaN in either
// argument.
TEST(BandSignTest, Table) {
  struct Case {
    double x, halfWidth;
    std::int32_t expected;
  };
  // With half-width -1 the band is inverted and x = 0 satisfies both comparisons; the upper one is
  // tested first and gives 1. Infinity against an infinite half-width is not greater, so it gives
  // 0.
  const std::vector<Case> cases = {
      {2, 1, 1},    {-2, 1, -1}, {1, 1, 0},    {-1, 1, 0},     {0.5, 1, 0},     {kNaN, 1, 0},
      {5, kNaN, 0}, {0, -1, 1},  {kInf, 1, 1}, {-kInf, 1, -1}, {kInf, kInf, 0}, {-0.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x << " half-width " << c.halfWidth);
    EXPECT_EQ(BandSign(c.x, c.halfWidth), c.expected);
  }
}

}  // namespace
