// The polynomials behind a step of backward Euler (order 1) or BDF2 (order
// 2) whose length may differ from the last one's: the formula of the step,
// the explicit predictor that estimates its local error, and the method's own
// interpolant between the points it has taken.
//
// Points are named from the step's end backwards: y₀ at t₀ (the step's end),
// y₋₁ at t₀ − h, y₋₂ at t₋₁ − h₁, y₋₃ at t₋₂ − h₂. So h is the step being
// taken, h₁ the one before it and h₂ the one before that. Every function is
// pure and allocates nothing.
#pragma once

#include <array>

namespace rg::host {

// The step's formula: each derivative at t₀ taken as (y₀ − ȳ)/β, with
// ȳ = (a·y₋₁ − b·y₋₂)/c for BDF2 and ȳ = y₋₁ for backward Euler.
struct StepCoefficients {
  int order = 1;
  double beta = 0.0;
  double a = 1.0;
  double b = 0.0;
  double c = 1.0;

  double Predicted(double last, double before) const { return order == 2 ? (a * last - b * before) / c : last; }
};

// Backward Euler: β = h.
StepCoefficients EulerCoefficients(double h);

// BDF2 with ω = h/h₁: a = (1 + ω)², b = ω², c = 1 + 2ω, β = h·(1 + ω)/c.
// With h₁ = h these are 4, 1, 3 and 2h/3, and ȳ and β come out bit for bit
// as (4·y₋₁ − y₋₂)/3 and 2·h/3.
StepCoefficients Bdf2Coefficients(double h, double h1);

// Weights on y₋₁, y₋₂, y₋₃ of the polynomial of degree `order` through the
// last order + 1 points, at t₀: the predictor of a step of that order. An
// order-2 predictor needs h₁ and h₂, an order-1 predictor h₁.
std::array<double, 3> PredictorWeights(int order, double h, double h1, double h2);

// The factor κ that turns the predictor–corrector difference into the
// corrector's local error: e ≈ κ·(y₀ − ŷ), to leading order in h. It is the
// corrector's error over the difference of both errors for the polynomial
// (t − t₀)^(order+1), which each formula misses by its leading term:
// κ = h/(2h + h₁) for backward Euler, 2/11 for BDF2 at a constant step.
double ErrorFactor(int order, double h, double h1, double h2);

// Weights on y₀, y₋₁, y₋₂ of the step's own polynomial at t₀ − back,
// 0 ≤ back ≤ h: the line through y₋₁ and y₀ (order 1) or the parabola
// through y₋₂, y₋₁ and y₀ (order 2, whose slope at t₀ is the BDF2 step's).
std::array<double, 3> InterpolationWeights(int order, double h, double h1, double back);

}  // namespace rg::host
