// Instruction counts of the curves and of their floors, for a run under
// callgrind (bench/instruction_counts.sh); see module_probe.cpp. Each probe
// runs its curve, or its floor, over the same inputs as the benchmark rows.
//
//   support_probe [calls]     (default 10000 passes over the inputs)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "curve_inputs.h"
#include "rotational_support/curves.h"

namespace {

using namespace rg::bench;

const CurveInputs* in = nullptr;
// Read through DoNotOptimize, as in the benchmark, so that no call is folded.
double bellExponent = 2.0;
double bellSpread = kSpread;
double bellHalfWidth = (kUpper - kLower) * 0.5;

template <typename T>
[[gnu::always_inline]] inline void Keep(T value) {
  benchmark::DoNotOptimize(value);
}

}  // namespace

extern "C" {

[[gnu::noinline]] void ProbeClampedAsinh() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(ClampedAsinh(in->x[i]));
}
[[gnu::noinline]] void ProbeClampedAsinhFloor() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(std::log(std::sqrt(in->asinhSquare[i]) + in->asinhMagnitude[i]));
}
[[gnu::noinline]] void ProbeAsinhCurve() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(AsinhCurve(in->x[i], kGain, kScale, kOffset, kOffsetFactor));
}
[[gnu::noinline]] void ProbeAsinhCurveFloor() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(std::log(std::sqrt(in->curveSquare[i]) + in->curveMagnitude[i]));
}
[[gnu::noinline]] void ProbeSinhCurve() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(SinhCurve(in->x[i] * 0.25, kGain, kScale, kOffset, kOffsetFactor));
}
[[gnu::noinline]] void ProbeSinhCurveFloor() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(std::sinh(in->sinhArgument[i]));
}
[[gnu::noinline]] void ProbeSafePowPositive() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(SafePow(in->base[i], in->exponent[i]));
}
[[gnu::noinline]] void ProbeSafePowPositiveFloor() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(std::pow(in->base[i], in->exponent[i]));
}
[[gnu::noinline]] void ProbeSafePowNegative() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(SafePow(in->base[i], in->negativeExponent[i]));
}
[[gnu::noinline]] void ProbeSafePowNegativeFloor() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(std::pow(in->base[i], -in->negativeExponent[i]));
}
[[gnu::noinline]] void ProbePowerCurve() {
  for (std::size_t i = 0; i < kBatch; ++i) {
    Keep(PowerCurve(in->x[i], kConstant, kSlope, kCoefficient, in->exponent[i], kOffset, kOffsetFactor, true));
  }
}
[[gnu::noinline]] void ProbePowerCurveFloor() {
  for (std::size_t i = 0; i < kBatch; ++i) Keep(std::pow(in->powerBase[i], in->exponent[i]));
}
[[gnu::noinline]] void ProbeBellCurve() {
  for (std::size_t i = 0; i < kBatch; ++i) {
    Keep(BellCurve(in->bellX[i], kOuter, kInner, bellExponent, kSpread, kUpper, kLower));
  }
}
[[gnu::noinline]] void ProbeBellCurveFloor() {
  for (std::size_t i = 0; i < kBatch; ++i) {
    benchmark::DoNotOptimize(bellExponent);
    benchmark::DoNotOptimize(bellSpread);
    benchmark::DoNotOptimize(bellHalfWidth);
    const double g = std::pow(1.0 / (std::sqrt(bellSpread) * bellHalfWidth), bellExponent);
    Keep(std::exp(-(g * std::pow(in->bellDistance[i], bellExponent))));
  }
}

}  // extern "C"

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  static const CurveInputs inputs;
  in = &inputs;
  void (*const probes[])() = {
      ProbeClampedAsinh,    ProbeClampedAsinhFloor,    ProbeAsinhCurve,      ProbeAsinhCurveFloor,
      ProbeSinhCurve,       ProbeSinhCurveFloor,       ProbeSafePowPositive, ProbeSafePowPositiveFloor,
      ProbeSafePowNegative, ProbeSafePowNegativeFloor, ProbePowerCurve,      ProbePowerCurveFloor,
      ProbeBellCurve,       ProbeBellCurveFloor};
  // One pass of each first, so that no probe pays for binding a symbol.
  for (auto* probe : probes) probe();
  for (auto* probe : probes) {
    for (long i = 0; i < calls; ++i) probe();
  }
  // The warm-up pass counts too; each pass makes kBatch calls.
  std::printf("calls per probe: %ld\n", (calls + 1) * static_cast<long>(kBatch));
  return 0;
}
