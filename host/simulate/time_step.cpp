#include "simulate/time_step.h"

namespace rg::host {
namespace {

// 10^22 is the largest power of ten a double holds exactly (5^22 < 2^53), and
// each product on the way to it is exact too.
constexpr int kLargestExactPower = 22;

}  // namespace

TimeStep::TimeStep(double seconds, long long digits, int exponent) : seconds_(seconds), digits_(digits) {
  if (digits <= 0 || exponent >= 0 || exponent < -kLargestExactPower) return;
  double scale = 1.0;
  for (int i = 0; i < -exponent; ++i) scale *= 10.0;
  // Both are integers below 2⁵³ and the power exact: one correctly rounded division.
  if (digits <= (1LL << 53) && static_cast<double>(digits) / scale == seconds) scale_ = scale;
}

double TimeStep::Multiple(long long k) const {
  if (scale_ > 0.0 && digits_ <= (1LL << 53) / (k + 1)) return static_cast<double>(digits_ * k) / scale_;
  return static_cast<double>(k) * seconds_;
}

}  // namespace rg::host
