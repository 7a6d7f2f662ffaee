#include "rotational_support/curves.h"

#include <cmath>

namespace {

constexpr double kSaturation = 1e16;       // bound of results and intermediate values
constexpr double kLogArgumentLow = 1e-16;  // ClampedAsinh's logarithm argument
constexpr double kLogArgumentHigh = 1e16;
constexpr double kSinhArgumentLimit = 100;  // sinh passes 1e16 near 37.5 already
constexpr double kHalf = 0.5;               // half-width factor of the bell

// Lower bound first, and a NaN fails both tests and passes through.
constexpr double Limit(double v, double lo, double hi) noexcept {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

constexpr double Saturate(double v) noexcept { return Limit(v, -kSaturation, kSaturation); }

// +1, -1, or 0 for both zeros and NaN; used as a factor.
constexpr double Sign(double v) noexcept {
  if (v > 0) return 1.0;
  if (v < 0) return -1.0;
  return 0.0;
}

}  // namespace

extern "C" {

double ClampedAsinh(double x) noexcept {
  const double s = Limit(std::sqrt(x * x + 1.0) + std::fabs(x), kLogArgumentLow, kLogArgumentHigh);
  return std::log(s) * Sign(x);
}

double AsinhCurve(double x, double gain, double scale, double offset, double offsetFactor) noexcept {
  const double u = (x - offset) * scale;
  const double a = ClampedAsinh(u);
  const double y = a * (gain / scale) + offset * offsetFactor;
  return Saturate(y);
}

double LinearCurve(double x, double gain, double offset, double offsetFactor) noexcept {
  const double y = (x - offset) * gain + offset * offsetFactor;
  return Saturate(y);
}

double SinhCurve(double x, double gain, double scale, double offset, double offsetFactor) noexcept {
  const double u = Limit((x - offset) * scale, -kSinhArgumentLimit, kSinhArgumentLimit);
  const double h = Saturate(std::sinh(u));
  const double y = (gain / scale) * h + offset * offsetFactor;
  return Saturate(y);
}

double SafePow(double base, double exponent) noexcept {
  if (base == 0) return exponent == 0 ? 1.0 : 0.0;
  if (exponent > 0) return std::pow(base, exponent);
  if (exponent < 0) return 1.0 / std::pow(base, std::fabs(exponent));
  return 1.0;  // exponent 0 or NaN
}

double PowerCurve(double x, double constant, double slope, double coefficient, double exponent, double offset,
                  double offsetFactor, bool odd) noexcept {
  const double d = std::fabs(x) - std::fabs(offset);
  const double p = Saturate(SafePow(std::fabs(d), exponent));
  double c = (d * slope + constant) + p * coefficient;
  if (odd) c = c * Sign(x);
  const double y = c + offset * offsetFactor;
  return Saturate(y);
}

double BellCurve(double x, double outer, double inner, double exponent, double spread, double upper,
                 double lower) noexcept {
  const double w = upper - lower;
  // The two powers stay separate: one power of the quotient would round
  // differently.
  const double g = std::pow(1.0 / ((std::sqrt(spread) * w) * kHalf), exponent);
  const double m = upper - w * kHalf;
  const double q = std::pow(x - m, exponent);
  const double e = Saturate(std::exp(-(g * q)));
  return outer - (outer - inner) * e;
}

}  // extern "C"
