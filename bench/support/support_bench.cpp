// The support library's curve and test functions against their floor.
//
// A curve's floor is the standard math calls it makes, made bare on the
// same arguments it passes them, so the ratio shows what the clamps, signs
// and arithmetic around those calls cost. The range and convergence tests
// call no math function; their floor is an out-of-line call with the same
// argument list that only returns.
//
// Every row runs over kBatch inputs spread over the range where the function
// does its full work (no saturation), the same inputs for row and floor.
#include <array>
#include <cmath>
#include <cstdint>

#include "bare_calls.h"
#include "floor_suite.h"
#include "rotational_support/curves.h"
#include "rotational_support/range_tests.h"

namespace {

using rg::bench::kBatch;
using rg::bench::MeasureAgainstFloor;
using rg::bench::RegisterRow;

constexpr double kCurveGoal = 1.1;

using Values = std::array<double, kBatch>;

// Inputs in [lo, hi), the same on every run and platform.
Values Spread(double lo, double hi, std::uint32_t seed) {
  Values values{};
  std::uint32_t state = seed;
  for (double& value : values) {
    state = state * 1664525u + 1013904223u;
    value = lo + (hi - lo) * (static_cast<double>(state >> 8) / 16777216.0);
  }
  return values;
}

template <typename T>
[[gnu::always_inline]] inline void Keep(T value) {
  benchmark::DoNotOptimize(value);
}

// ---- curve parameters: moderate ones, with the curve off its clamps ----

constexpr double kGain = 2.0, kScale = 0.5, kOffset = 1.0, kOffsetFactor = 0.25;
constexpr double kConstant = 1.0, kSlope = 2.0, kCoefficient = 0.5;
constexpr double kOuter = 0.0, kInner = 1.0, kSpread = 1.5, kUpper = 2.0, kLower = -2.0;

void RegisterCurveRows() {
  static const Values x = Spread(-40.0, 40.0, 1);
  static const Values exponent = Spread(0.5, 3.0, 2);
  static const Values base = Spread(0.01, 10.0, 3);
  static const Values negativeExponent = Spread(-3.0, -0.5, 4);
  static const Values bellX = Spread(-2.0, 2.0, 5);  // across the band

  // What each curve hands to the math functions, for its floor. Where the
  // curve feeds one call's result into the next, the floor does too, with no
  // more arithmetic between them than the chaining takes.
  static Values asinhSquare{}, asinhMagnitude{}, curveSquare{}, curveMagnitude{}, sinhArgument{};
  static Values powerBase{}, bellDistance{};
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
  // Read through DoNotOptimize, so that no call is folded for a known argument
  // (pow(v, 2.0) would become v * v).
  static double bellExponent = 2.0;
  static double bellSpread = kSpread;
  static double bellHalfWidth = (kUpper - kLower) * 0.5;

  RegisterRow("ClampedAsinh", {"sqrt -> log", kCurveGoal, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(ClampedAsinh(x[i])); },
        [](std::size_t i) { Keep(std::log(std::sqrt(asinhSquare[i]) + asinhMagnitude[i])); });
  });
  RegisterRow("AsinhCurve", {"sqrt -> log", kCurveGoal, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(AsinhCurve(x[i], kGain, kScale, kOffset, kOffsetFactor)); },
        [](std::size_t i) { Keep(std::log(std::sqrt(curveSquare[i]) + curveMagnitude[i])); });
  });
  RegisterRow("SinhCurve", {"sinh", kCurveGoal, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(SinhCurve(x[i] * 0.25, kGain, kScale, kOffset, kOffsetFactor)); },
        [](std::size_t i) { Keep(std::sinh(sinhArgument[i])); });
  });
  RegisterRow("SafePow, exponent > 0", {"pow", kCurveGoal, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(SafePow(base[i], exponent[i])); },
        [](std::size_t i) { Keep(std::pow(base[i], exponent[i])); });
  });
  RegisterRow("SafePow, exponent < 0", {"pow", kCurveGoal, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(SafePow(base[i], negativeExponent[i])); },
        [](std::size_t i) { Keep(std::pow(base[i], -negativeExponent[i])); });
  });
  RegisterRow("PowerCurve", {"pow", kCurveGoal, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state,
        [](std::size_t i) {
          Keep(PowerCurve(x[i], kConstant, kSlope, kCoefficient, exponent[i], kOffset, kOffsetFactor, true));
        },
        [](std::size_t i) { Keep(std::pow(powerBase[i], exponent[i])); });
  });
  RegisterRow("BellCurve", {"sqrt -> pow, pow -> exp", kCurveGoal, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(BellCurve(bellX[i], kOuter, kInner, bellExponent, kSpread, kUpper, kLower)); },
        [](std::size_t i) {
          benchmark::DoNotOptimize(bellExponent);
          benchmark::DoNotOptimize(bellSpread);
          benchmark::DoNotOptimize(bellHalfWidth);
          const double g = std::pow(1.0 / (std::sqrt(bellSpread) * bellHalfWidth), bellExponent);
          Keep(std::exp(-(g * std::pow(bellDistance[i], bellExponent))));
        });
  });
  RegisterRow("LinearCurve", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(LinearCurve(x[i], kGain, kOffset, kOffsetFactor)); },
        [](std::size_t i) { Keep(rg::bench::BareCall4(x[i], kGain, kOffset, kOffsetFactor)); });
  });
}

void RegisterTestRows() {
  static const Values x = Spread(-10.0, 10.0, 11);
  static const Values reference = Spread(0.5, 2.0, 12);
  static const Values period = Spread(0.5, 3.0, 13);

  RegisterRow("MatchesParity", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(MatchesParity(nullptr, x[i], nullptr, 2)); },
        [](std::size_t i) { Keep(rg::bench::BareTest(nullptr, x[i], nullptr, 2)); });
  });
  RegisterRow("IsWholeNumber", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(IsWholeNumber(nullptr, x[i])); },
        [](std::size_t i) { Keep(rg::bench::BareTest(nullptr, x[i], nullptr, 0)); });
  });
  RegisterRow("RelativeChangeTest", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    // Three pairs that stay within the threshold, so every pair is looked at.
    MeasureAgainstFloor(
        state,
        [](std::size_t i) {
          Keep(RelativeChangeTest(reference[i] * 1.5, reference[i], reference[i], reference[i] * 1.1,
                                  reference[i] * 0.5, reference[i]));
        },
        [](std::size_t i) {
          Keep(rg::bench::BareCall6(reference[i] * 1.5, reference[i], reference[i], reference[i] * 1.1,
                                    reference[i] * 0.5, reference[i]));
        });
  });
  RegisterRow("ReplaceIfEqual", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(ReplaceIfEqual(x[i], 0.5, 1.0)); },
        [](std::size_t i) { Keep(rg::bench::BareCall3(x[i], 0.5, 1.0)); });
  });
  RegisterRow("WrapPeriodic, centred", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(WrapPeriodic(x[i], period[i], true)); },
        [](std::size_t i) { Keep(rg::bench::BareCall2(x[i], period[i])); });
  });
  RegisterRow("ClampToRange", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(ClampToRange(x[i], -5.0, 5.0)); },
        [](std::size_t i) { Keep(rg::bench::BareCall3(x[i], -5.0, 5.0)); });
  });
  RegisterRow("LimitTest, range", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(LimitTest(nullptr, x[i], -5.0, 5.0, reference[i], 0)); },
        [](std::size_t i) { Keep(rg::bench::BareVerdict(nullptr, x[i], -5.0, 5.0, reference[i], 0)); });
  });
  RegisterRow("LimitTest, pinned at reference", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    // Both nudges are tried: the range has closed around the reference.
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(LimitTest(nullptr, x[i], x[i], x[i], x[i], 0)); },
        [](std::size_t i) { Keep(rg::bench::BareVerdict(nullptr, x[i], x[i], x[i], x[i], 0)); });
  });
  RegisterRow("LimitTest, mode code", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(LimitTest(nullptr, x[i], -5.0, 5.0, reference[i], 7)); },
        [](std::size_t i) { Keep(rg::bench::BareVerdict(nullptr, x[i], -5.0, 5.0, reference[i], 7)); });
  });
  RegisterRow("BandSign", {"bare call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t i) { Keep(BandSign(x[i], 1.0)); },
        [](std::size_t i) { Keep(rg::bench::BareCall2(x[i], 1.0)); });
  });
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCurveRows();
  RegisterTestRows();
  return rg::bench::RunSuite(argc, argv, "support library against its floor");
}
