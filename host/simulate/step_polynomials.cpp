#include "simulate/step_polynomials.h"

namespace rg::host {

StepCoefficients EulerCoefficients(double h) { return {1, h, 1.0, 0.0, 1.0}; }

StepCoefficients Bdf2Coefficients(double h, double h1) {
  const double omega = h / h1;
  const double c = 1.0 + 2.0 * omega;
  // h·(1 + ω) before the division, as 2·h/3 is at a constant step.
  return {2, h * (1.0 + omega) / c, (1.0 + omega) * (1.0 + omega), omega * omega, c};
}

// Lagrange's weights at t₀ for nodes at −h, −(h + h₁), −(h + h₁ + h₂).
std::array<double, 3> PredictorWeights(int order, double h, double h1, double h2) {
  if (order == 1) return {1.0 + h / h1, -h / h1, 0.0};
  const double x1 = h;
  const double x2 = h + h1;
  const double x3 = h + h1 + h2;
  return {x2 * x3 / (h1 * (h1 + h2)), -x1 * x3 / (h1 * h2), x1 * x2 / ((h1 + h2) * h2)};
}

// For p = (t − t₀)^(order+1) from exact points, where p(t₀) = 0, the
// corrector gives h² (order 1) or h²·(h + h₁)²/(2h + h₁) (order 2), the
// predictor −h·(h + h₁) or −h·(h + h₁)·(h + h₁ + h₂); both are divided by
// h·(h + h₁) here.
double ErrorFactor(int order, double h, double h1, double h2) {
  if (order == 1) return h / (2.0 * h + h1);
  const double corrector = h * (h + h1) / (2.0 * h + h1);
  return corrector / (corrector + h + h1 + h2);
}

// Lagrange's weights at x = −back for nodes at 0, −h, −(h + h₁).
std::array<double, 3> InterpolationWeights(int order, double h, double h1, double back) {
  const double x = -back;
  if (order == 1) return {(x + h) / h, -x / h, 0.0};
  const double span = h + h1;
  return {(x + h) * (x + span) / (h * span), -x * (x + span) / (h * h1), x * (x + h) / (span * h1)};
}

}  // namespace rg::host
