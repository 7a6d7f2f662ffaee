// What an integration step hands the network's elements: how it takes each
// derivative, and what the steps before left behind.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "simulate/step_polynomials.h"

namespace rg::host {

// Each derivative of a step taken as (y − ȳ)/β, ȳ a value the history
// predicts: the last (backward Euler, β = h) or BDF2's (a·y₋₁ − b·y₋₂)/c
// for the two states before, spaced by h₁ (step_polynomials.h).
using StepFormula = StepCoefficients;

// The state just after a jump, as the limit of a backward Euler step of
// vanishing length: this fraction of the step, small enough that what the
// network does in it is below the rounding of its impulse.
inline constexpr double kJumpStepFraction = 1e-9;

// A last sample within this fraction of a step of the end is the end.
inline constexpr double kEndTolerance = 1e-9;

// The network's state after the last step and the one before: the
// solution, and the values elements keep of their own (a spring's angle),
// which no unknown holds.
struct History {
  Eigen::VectorXd last;
  Eigen::VectorXd before;  // or the state just after a jump the last step started at
  std::vector<double> states;
  std::vector<double> statesBefore;
};

}  // namespace rg::host
