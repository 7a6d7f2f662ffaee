// What an integration step hands the network's elements: how it takes each
// derivative, and what the steps before left behind.
#pragma once

#include <Eigen/Core>

#include <vector>

namespace rg::host {

// Each derivative of a step taken as (y − ȳ)/β, ȳ a value the history
// predicts: the last (backward Euler, β = h) or (4·y₋₁ − y₋₂)/3 (BDF2,
// β = 2h/3, the two states before spaced by the step's own length).
struct StepFormula {
  double beta = 0.0;
  bool secondOrder = false;

  double Predicted(double last, double before) const { return secondOrder ? (4.0 * last - before) / 3.0 : last; }
};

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
