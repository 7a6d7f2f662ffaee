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
#include "curve_inputs.h"
#include "floor_suite.h"
#include "rotational_support/curves.h"
#include "rotational_support/range_tests.h"

namespace {

using rg::bench::kBatch;
using rg::bench::MeasureAgainstFloor;
using rg::bench::RegisterRow;

constexpr double kCurveGoal = 1.1;

using rg::bench::kCoefficient, rg::bench::kConstant, rg::bench::kGain, rg::bench::kInner, rg::bench::kLower,
    rg::bench::kOffset, rg::bench::kOffsetFactor, rg::bench::kOuter, rg::bench::kScale, rg::bench::kSlope,
    rg::bench::kSpread, rg::bench::kUpper;
using rg::bench::Spread;
using rg::bench::Values;

template <typename T>
[[gnu::always_inline]] inline void Keep(T value) {
  benchmark::DoNotOptimize(value);
}

// `input` made to wait for `previous` without changing it: previous * 0.0 is
// a zero for every finite result, and the compiler may not fold it.
[[gnu::always_inline]] inline double After(double input, double previous) { return input + previous * 0.0; }

void RegisterCurveRows() {
  static const rg::bench::CurveInputs inputs;
  static const Values& x = inputs.x;
  static const Values& exponent = inputs.exponent;
  static const Values& base = inputs.base;
  static const Values& negativeExponent = inputs.negativeExponent;
  static const Values& bellX = inputs.bellX;
  static const Values& asinhSquare = inputs.asinhSquare;
  static const Values& asinhMagnitude = inputs.asinhMagnitude;
  static const Values& curveSquare = inputs.curveSquare;
  static const Values& curveMagnitude = inputs.curveMagnitude;
  static const Values& sinhArgument = inputs.sinhArgument;
  static const Values& powerBase = inputs.powerBase;
  static const Values& bellDistance = inputs.bellDistance;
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
  // The same curves, each call waiting for the one before: the previous
  // result joins the next input as a zero (its product with 0.0), in the row
  // and in its floor alike. The rows above overlap independent calls, as a
  // simulator that evaluates many elements may; these show the latency of
  // one call, as a chain of dependent evaluations sees it.
  RegisterRow("ClampedAsinh, chained", {"sqrt -> log", kCurveGoal, ""}, [](benchmark::State& state) {
    double carry = 0.0, floorCarry = 0.0;
    MeasureAgainstFloor(
        state, [&](std::size_t i) { carry = ClampedAsinh(After(x[i], carry)); },
        [&](std::size_t i) {
          floorCarry = std::log(std::sqrt(After(asinhSquare[i], floorCarry)) + asinhMagnitude[i]);
        });
    Keep(carry + floorCarry);
  });
  RegisterRow("AsinhCurve, chained", {"sqrt -> log", kCurveGoal, ""}, [](benchmark::State& state) {
    double carry = 0.0, floorCarry = 0.0;
    MeasureAgainstFloor(
        state, [&](std::size_t i) { carry = AsinhCurve(After(x[i], carry), kGain, kScale, kOffset, kOffsetFactor); },
        [&](std::size_t i) {
          floorCarry = std::log(std::sqrt(After(curveSquare[i], floorCarry)) + curveMagnitude[i]);
        });
    Keep(carry + floorCarry);
  });
  RegisterRow("SinhCurve, chained", {"sinh", kCurveGoal, ""}, [](benchmark::State& state) {
    double carry = 0.0, floorCarry = 0.0;
    MeasureAgainstFloor(
        state,
        [&](std::size_t i) { carry = SinhCurve(After(x[i] * 0.25, carry), kGain, kScale, kOffset, kOffsetFactor); },
        [&](std::size_t i) { floorCarry = std::sinh(After(sinhArgument[i], floorCarry)); });
    Keep(carry + floorCarry);
  });
  RegisterRow("SafePow, exponent > 0, chained", {"pow", kCurveGoal, ""}, [](benchmark::State& state) {
    double carry = 0.0, floorCarry = 0.0;
    MeasureAgainstFloor(
        state, [&](std::size_t i) { carry = SafePow(After(base[i], carry), exponent[i]); },
        [&](std::size_t i) { floorCarry = std::pow(After(base[i], floorCarry), exponent[i]); });
    Keep(carry + floorCarry);
  });
  RegisterRow("PowerCurve, chained", {"pow", kCurveGoal, ""}, [](benchmark::State& state) {
    double carry = 0.0, floorCarry = 0.0;
    MeasureAgainstFloor(
        state,
        [&](std::size_t i) {
          carry = PowerCurve(After(x[i], carry), kConstant, kSlope, kCoefficient, exponent[i], kOffset, kOffsetFactor,
                             true);
        },
        [&](std::size_t i) { floorCarry = std::pow(After(powerBase[i], floorCarry), exponent[i]); });
    Keep(carry + floorCarry);
  });
  RegisterRow("BellCurve, chained", {"sqrt -> pow, pow -> exp", kCurveGoal, ""}, [](benchmark::State& state) {
    double carry = 0.0, floorCarry = 0.0;
    MeasureAgainstFloor(
        state,
        [&](std::size_t i) {
          carry = BellCurve(After(bellX[i], carry), kOuter, kInner, bellExponent, kSpread, kUpper, kLower);
        },
        [&](std::size_t i) {
          benchmark::DoNotOptimize(bellExponent);
          benchmark::DoNotOptimize(bellSpread);
          benchmark::DoNotOptimize(bellHalfWidth);
          const double g = std::pow(1.0 / (std::sqrt(bellSpread) * bellHalfWidth), bellExponent);
          floorCarry = std::exp(-(g * std::pow(After(bellDistance[i], floorCarry), bellExponent)));
        });
    Keep(carry + floorCarry);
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
