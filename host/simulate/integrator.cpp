#include "integrator.h"

#include <cmath>
#include <optional>

namespace rg::host {

Integrator::Integrator(IntegrationMethod method, const Netlist& netlist, Network& network)
    : method_(method),
      step_(netlist.step),
      stop_(netlist.stop),
      samples_(static_cast<long long>(std::ceil(netlist.stop / netlist.step.seconds() - kEndTolerance))),
      network_(network),
      events_(netlist) {
  history_.last = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(network.size()));
  history_.before = history_.last;
  history_.states.assign(network.states(), 0.0);
  history_.statesBefore = history_.states;
}

void Integrator::Start(const Eigen::VectorXd& solution, const std::vector<double>& states) {
  history_.last = solution;
  history_.before = solution;
  history_.states = states;
  history_.statesBefore = states;
}

// Samples lie at whole steps; only a last one that would pass the end is
// cut short to end on it. A source's jump between samples ends a step of
// its own there.
double Integrator::ToSample(long long k) {
  double next = step_.Multiple(k);
  double length = step_.seconds();
  if (k == samples_ && next >= stop_) {
    if (next - stop_ > kEndTolerance * step_.seconds()) length = stop_ - time_;
    next = stop_;
  }
  bool split = false;
  for (std::optional<double> event; (event = events_.Inside(time_, next));) {
    Take({time_, *event, *event - time_, true});
    time_ = *event;
    split = true;
  }
  Take({time_, next, split ? next - time_ : length, events_.At(next)});
  time_ = next;
  return time_;
}

// BDF2 needs the two states before of the step's own spacing, both on the
// same side of every jump: a step without them (the first, the one after a
// jump, a step of another length) is a backward Euler step.
StepFormula Integrator::Formula(double length) const {
  const bool secondOrder = method_ == IntegrationMethod::kBdf2 && !restart_ && length == historyLength_;
  return secondOrder ? Bdf2Coefficients(length, length) : EulerCoefficients(length);
}

// Across a velocity source's jump the velocities it fixes jump too, and the
// inertias on them with their share of the impulse. The backward Euler step
// from the state before carries that impulse in its torques, as it should;
// the step after it, though, must take the state just after the jump as its
// history, not the one before. Only a step of the run's own length has a
// successor that takes it.
bool Integrator::StartsAfterVelocityJump(const Step& step) const {
  return method_ == IntegrationMethod::kBdf2 && restart_ && network_.HasVelocityHistory() &&
         step.length == step_.seconds() && events_.VelocityJumpsAt(step.start);
}

// A step that ends at a source's jump uses the value from before it, so
// that the state at its end is the one the jump starts from; the step after
// it starts from the value after.
void Integrator::Take(const Step& step) {
  const bool afterJump = StartsAfterVelocityJump(step);
  if (afterJump)
    network_.SolveStep(step.start, EulerCoefficients(kJumpStepFraction * step.length), false, history_, afterJump_);
  const StepFormula formula = Formula(step.length);
  network_.SolveStep(step.end, formula, step.endsAtEvent, history_, solution_);
  network_.AdvanceStates(formula, solution_, history_);
  history_.before.swap(history_.last);
  history_.last.swap(solution_);
  // Angles do not jump: a finite velocity's jump moves none.
  if (afterJump) history_.before.swap(afterJump_);
  historyLength_ = step.length;
  restart_ = step.endsAtEvent && events_.RestartsAt(step.end);
  endedAtEvent_ = step.endsAtEvent;
}

}  // namespace rg::host
