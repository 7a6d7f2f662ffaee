// The variable-step formulas against their order, measured: each is exact for
// the polynomials of its degree, and on a smooth solution its error falls by
// 2^order (global) or 2^(order+1) (local) when every step of an irregular
// sequence is halved. The controller's choices, as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "simulate/step_control.h"
#include "simulate/step_polynomials.h"

namespace rg::host {
namespace {

// A test function with its derivative.
struct Curve {
  std::function<double(double)> y;
  std::function<double(double)> dy;
};

Curve Power(int degree) {
  return {[degree](double t) { return std::pow(t - 0.3, degree); },
          [degree](double t) { return degree == 0 ? 0.0 : degree * std::pow(t - 0.3, degree - 1); }};
}

StepCoefficients Coefficients(int order, double h, double h1) {
  return order == 1 ? EulerCoefficients(h) : Bdf2Coefficients(h, h1);
}

// The step ratios a controller produces: shrinking, steady, growing, and
// BDF2's zero-stability bound.
const double kRatios[] = {0.2, 0.5, 1.0, 1.5, 2.0, 2.4};

TEST(StepPolynomialsTest, EachFormulaIsExactForThePolynomialsOfItsOrder) {
  const double t0 = 1.1;
  const double h = 0.05;
  for (const int order : {1, 2}) {
    for (const double omega : kRatios) {
      const double h1 = h / omega;
      const StepCoefficients step = Coefficients(order, h, h1);
      for (int degree = 0; degree <= order + 1; ++degree) {
        SCOPED_TRACE("order " + std::to_string(order) + ", h/h1 = " + std::to_string(omega) + ", degree " +
                     std::to_string(degree));
        const Curve curve = Power(degree);
        const double residual = curve.y(t0) - step.Predicted(curve.y(t0 - h), curve.y(t0 - h - h1)) -
                                step.beta * curve.dy(t0);
        if (degree <= order) EXPECT_NEAR(residual, 0.0, 1e-15);
        else EXPECT_GT(std::abs(residual), 1e-6);  // the first degree a formula misses
      }
    }
  }
}

TEST(StepPolynomialsTest, Bdf2AtAConstantStepIsTheFixedStepFormulaBitForBit) {
  for (const double h : {1e-3, 0.1, 1.0 / 3.0, 2.5e-7}) {
    for (const auto& [last, before] : {std::pair{1.0, 0.5}, {-3.7e5, 2.2e-9}, {0.1, 0.3}, {5e-324, -0.0}}) {
      SCOPED_TRACE("h = " + std::to_string(h) + ", y = " + std::to_string(last));
      const StepCoefficients step = Bdf2Coefficients(h, h);
      EXPECT_EQ(step.beta, 2.0 * h / 3.0);
      EXPECT_EQ(step.Predicted(last, before), (4.0 * last - before) / 3.0);
    }
  }
  // Backward Euler predicts the last value itself, the sign of a zero too.
  EXPECT_TRUE(std::signbit(EulerCoefficients(0.1).Predicted(-0.0, -1.0)));
}

// y' = −2y + cos(t) from y(0) = 1 to t = 1, each step solved exactly (the
// equation is linear), over a sequence that repeats the step pattern
// h, h/2, 2h·(7/8), ... so that no two neighbours are alike.
double GlobalError(int order, double scale) {
  const auto exact = [](double t) {
    const double particular = (2.0 * std::cos(t) + std::sin(t)) / 5.0;
    return (1.0 - 0.4) * std::exp(-2.0 * t) + particular;
  };
  const double pattern[] = {1.0, 0.5, 1.75, 0.8, 1.3};
  std::vector<double> times = {0.0, 0.02 * scale};
  std::vector<double> values = {1.0, exact(0.02 * scale)};  // the start of BDF2 from the exact solution
  for (std::size_t k = 0; times.back() < 1.0; ++k) {
    const double h = std::min(0.02 * scale * pattern[k % 5], 1.0 - times.back());
    const double t = times.back() + h;
    const double h1 = times[times.size() - 1] - times[times.size() - 2];
    const StepCoefficients step = Coefficients(order, h, h1);
    const double predicted = step.Predicted(values.back(), values[values.size() - 2]);
    // y = ȳ + β·(−2y + cos t)
    values.push_back((predicted + step.beta * std::cos(t)) / (1.0 + 2.0 * step.beta));
    times.push_back(t);
  }
  return std::abs(values.back() - exact(times.back()));
}

TEST(StepPolynomialsTest, EachFormulaKeepsItsOrderOverAnIrregularSequence) {
  for (const int order : {1, 2}) {
    SCOPED_TRACE("order " + std::to_string(order));
    const double rate = GlobalError(order, 1.0) / GlobalError(order, 0.5);
    EXPECT_NEAR(std::log2(rate), order, 0.15) << "error ratio " << rate;
  }
}

TEST(StepPolynomialsTest, ThePredictorIsExactForThePolynomialsOfItsDegree) {
  const double t0 = 0.9;
  for (const int order : {1, 2}) {
    for (const double omega : kRatios) {
      for (const double omega1 : {0.5, 1.0, 2.0}) {
        const double h = 0.04;
        const double h1 = h / omega;
        const double h2 = h1 / omega1;
        const auto w = PredictorWeights(order, h, h1, h2);
        for (int degree = 0; degree <= order; ++degree) {
          SCOPED_TRACE("order " + std::to_string(order) + ", degree " + std::to_string(degree));
          const Curve curve = Power(degree);
          const double predicted = w[0] * curve.y(t0 - h) + w[1] * curve.y(t0 - h - h1) +
                                   w[2] * curve.y(t0 - h - h1 - h2);
          EXPECT_NEAR(predicted, curve.y(t0), 1e-14);
        }
      }
    }
  }
}

// The estimate κ·(y₀ − ŷ) against the true local error of one step of
// y' = y from exact points: their quotient tends to 1, by h per halving.
TEST(StepPolynomialsTest, TheErrorEstimateTendsToTheTrueLocalError) {
  for (const int order : {1, 2}) {
    for (const double omega : kRatios) {
      SCOPED_TRACE("order " + std::to_string(order) + ", h/h1 = " + std::to_string(omega));
      double lastMiss = 0.0;
      for (const double h : {0.02, 0.01, 0.005}) {
        const double t0 = 0.5;
        const double h1 = h / omega;
        const double h2 = h1 * 0.8;
        const StepCoefficients step = Coefficients(order, h, h1);
        const double ym1 = std::exp(t0 - h);
        const double ym2 = std::exp(t0 - h - h1);
        const double ym3 = std::exp(t0 - h - h1 - h2);
        const double corrected = step.Predicted(ym1, ym2) / (1.0 - step.beta);  // y = ȳ + β·y
        const auto w = PredictorWeights(order, h, h1, h2);
        const double predicted = w[0] * ym1 + w[1] * ym2 + w[2] * ym3;
        const double estimate = ErrorFactor(order, h, h1, h2) * (corrected - predicted);
        const double miss = std::abs(estimate / (corrected - std::exp(t0)) - 1.0);
        EXPECT_LT(miss, 0.1);
        if (lastMiss > 0.0) {
          EXPECT_LT(miss, 0.7 * lastMiss);
        }
        lastMiss = miss;
      }
    }
  }
  EXPECT_DOUBLE_EQ(ErrorFactor(2, 1.0, 1.0, 1.0), 2.0 / 11.0);
  EXPECT_DOUBLE_EQ(ErrorFactor(1, 1.0, 1.0, 0.0), 1.0 / 3.0);
}

TEST(StepPolynomialsTest, TheInterpolantHasTheOrderOfItsStep) {
  for (const int order : {1, 2}) {
    for (const double omega : kRatios) {
      SCOPED_TRACE("order " + std::to_string(order) + ", h/h1 = " + std::to_string(omega));
      // Exact at the points and for polynomials of its degree.
      const double h = 0.1;
      const double h1 = h / omega;
      const Curve line = Power(order);
      for (const double back : {0.0, 0.3 * h, h}) {
        const auto w = InterpolationWeights(order, h, h1, back);
        const double t0 = 2.0;
        EXPECT_NEAR(w[0] * line.y(t0) + w[1] * line.y(t0 - h) + w[2] * line.y(t0 - h - h1), line.y(t0 - back), 1e-13);
      }
      // Its error at mid-step falls by 2^(order+1) with every halving.
      const auto error = [&](double length) {
        const double t0 = 1.0;
        const auto w = InterpolationWeights(order, length, length / omega, 0.5 * length);
        return std::abs(w[0] * std::exp(t0) + w[1] * std::exp(t0 - length) +
                        w[2] * std::exp(t0 - length - length / omega) - std::exp(t0 - 0.5 * length));
      };
      EXPECT_NEAR(std::log2(error(0.02) / error(0.01)), order + 1, 0.1);
    }
  }
}

TEST(StepControlTest, TheNextStepFollowsTheErrorWithinItsBounds) {
  const StepController control(1e-6, 1e-3);
  struct Case {
    const char* what;
    double length;
    int order;
    double ratio;
    double low;  // the next length lies in [low, high]
    double high;
  };
  const Case cases[] = {
      {"a step just within keeps its length", 1e-4, 2, 0.9, 1e-4, 1e-4},
      {"a little room does not change it", 1e-4, 2, 0.25, 1e-4, 1e-4},
      {"much room grows it, twofold at most", 1e-4, 2, 1e-3, 2e-4, 2e-4},
      {"growth stops at the longest step", 8e-4, 1, 1e-6, 1e-3, 1e-3},
      {"a state the polynomial follows exactly", 1e-4, 1, 0.0, 2e-4, 2e-4},
      {"a step just missed is cut by the margin", 1e-4, 1, 1.01, 0.88e-4, 0.9e-4},
      {"a step far off is cut fivefold at most", 1e-4, 2, 1e6, 2e-5, 2e-5},
      {"backward Euler at four times its error: half", 1e-4, 1, 4.0, 0.45e-4, 0.45e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double next = control.Next(c.length, c.order, c.ratio);
    EXPECT_GE(next, c.low * (1.0 - 1e-12));
    EXPECT_LE(next, c.high * (1.0 + 1e-12));
  }
  EXPECT_DOUBLE_EQ(control.FirstLength(), 1e-6);
  EXPECT_DOUBLE_EQ(StepController(4.0, 1e-3).FirstLength(), 1e-3);
  EXPECT_GT(control.Shortest(1e9), control.Shortest(1.0));
  EXPECT_GT(1e9 + control.Shortest(1e9), 1e9);
  EXPECT_DOUBLE_EQ(ErrorRatio(-2e-6, -1.0, 1e-6), 1.0);
}

TEST(StepControlTest, AStepNearABreakpointReachesItAndARetryIsAlwaysShorter) {
  const StepController control(1e-6, 1e-3);
  constexpr double kNone = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double length;
    double room;
    double rejected;
    double taken;
    bool reaches;
  };
  const Case cases[] = {
      {"far from the breakpoint: as long as asked", 1e-4, 1e-3, kNone, 1e-4, false},
      {"room to spare: ends on it", 2e-4, 1e-4, kNone, 1e-4, true},
      {"just short of it: stretched to it", 0.9e-4, 1e-4, kNone, 1e-4, true},
      {"just short, past the longest step: two halves", 0.9e-3, 1.1e-3, kNone, 0.55e-3, false},
      {"a retry of the stretched step: not stretched again", 0.9e-4, 1e-4, 1e-4, 0.5e-4, false},
      {"a retry cut far short of it: as long as asked", 0.3e-4, 0.5e-4, 1e-4, 0.3e-4, false},
      {"a retry that still reaches it shorter than the last try", 0.9e-4, 1e-4, 1.2e-4, 1e-4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StepSpan span = control.Span(c.length, c.room, c.rejected);
    EXPECT_DOUBLE_EQ(span.length, c.taken);
    EXPECT_EQ(span.reaches, c.reaches);
    EXPECT_LT(span.length, c.rejected);
  }
}

}  // namespace
}  // namespace rg::host
