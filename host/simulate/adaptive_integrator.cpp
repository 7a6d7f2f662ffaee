#include "adaptive_integrator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kit/text.h"

namespace rg::host {
namespace {

// Points kept: BDF2's predictor reads three before the step's end.
constexpr std::size_t kPoints = 4;

}  // namespace

AdaptiveIntegrator::AdaptiveIntegrator(IntegrationMethod method, double tolerance, const Netlist& netlist,
                                       Network& network)
    : method_(method),
      tolerance_(tolerance),
      file_(netlist.file),
      step_(netlist.step),
      stop_(netlist.stop),
      samples_(static_cast<long long>(std::ceil(netlist.stop / netlist.step.seconds() - kEndTolerance))),
      network_(network),
      events_(netlist),
      control_(tolerance, netlist.step.seconds()),
      integrated_(network.IntegratedUnknowns()) {
  row_ = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(network.size()));
  rowStates_.assign(network.states(), 0.0);
  points_.push_back({0.0, row_, rowStates_, 1});
  restartPending_ = true;
}

void AdaptiveIntegrator::Start(const Eigen::VectorXd& solution, const std::vector<double>& states) {
  points_.assign(1, {0.0, solution, states, 1});
  row_ = solution;
  rowStates_ = states;
}

// The point a restart starts from is the state just after the jump, the
// limit of a backward Euler step of vanishing length from the one before;
// the step after it starts from the state before, whose backward Euler
// step carries a velocity jump's impulse in its torques.
void AdaptiveIntegrator::Restart() {
  const Point left = Back(0);
  history_.last = left.solution;
  history_.before = left.solution;
  history_.states = left.states;
  history_.statesBefore = left.states;
  network_.SolveStep(left.time, EulerCoefficients(kJumpStepFraction * control_.largest()), false, history_, right_);
  ++lengthChanges_;
  lastLength_ = 0.0;
  points_.assign(1, {left.time, right_, left.states, 1});
  left_ = left.solution;
  fromLeft_ = true;
  length_ = control_.FirstLength();
  restartPending_ = false;
}

double AdaptiveIntegrator::Estimate(int order, double length, std::size_t& worst) const {
  const double h1 = Back(0).time - Back(1).time;
  const double h2 = order == 2 ? Back(1).time - Back(2).time : 0.0;
  const auto w = PredictorWeights(order, length, h1, h2);
  const double kappa = ErrorFactor(order, length, h1, h2);
  const auto predicted = [&](const auto& values) {
    return [&, order](std::size_t i) {
      double value = w[0] * values(0, i) + w[1] * values(1, i);
      if (order == 2) value += w[2] * values(2, i);
      return value;
    };
  };
  const auto solutions = [this](std::size_t k, std::size_t i) {
    return Back(k).solution(static_cast<Eigen::Index>(i));
  };
  const auto states = [this](std::size_t k, std::size_t i) { return Back(k).states[i]; };
  double ratio = 0.0;
  worst = kNoUnknown;
  const auto solutionAt = predicted(solutions);
  for (const int unknown : integrated_) {
    const auto i = static_cast<std::size_t>(unknown);
    const double x = solution_(unknown);
    const double r = ErrorRatio(kappa * (x - solutionAt(i)), x, tolerance_);
    if (r > ratio) {
      ratio = r;
      worst = i;
    }
  }
  const auto stateAt = predicted(states);
  // The elements' own values; the node angles that follow them integrate
  // the velocities the estimate holds, and no column changes the steps.
  for (std::size_t s = 0; s < network_.nodeAngles(); ++s) {
    const double x = history_.states[s];
    const double r = ErrorRatio(kappa * (x - stateAt(s)), x, tolerance_);
    if (r > ratio) {
      ratio = r;
      worst = kNoUnknown;
    }
  }
  return ratio;
}

// One accepted step, after as many rejected ones as the error demands.
void AdaptiveIntegrator::Step() {
  if (restartPending_) Restart();
  const double start = Back(0).time;
  const std::optional<double> event = events_.Inside(start, stop_);
  const double breakpoint = event ? *event : stop_;
  const double room = breakpoint - start;
  const std::size_t count = points_.size();
  // BDF2 from the third point on, where its predictor has three.
  const int order = method_ == IntegrationMethod::kBdf2 && count >= 3 ? 2 : 1;
  double length = std::min(length_, control_.largest());
  double rejected = std::numeric_limits<double>::infinity();
  for (;;) {
    const StepSpan span = control_.Span(length, room, rejected);
    const double end = span.reaches ? breakpoint : start + span.length;
    const double taken = end - start;
    if (taken != lastLength_) ++lengthChanges_;
    lastLength_ = taken;
    const StepFormula formula = order == 2 ? Bdf2Coefficients(taken, Back(0).time - Back(1).time)
                                           : EulerCoefficients(taken);
    history_.last = fromLeft_ ? left_ : Back(0).solution;
    history_.states = Back(0).states;
    history_.before = count >= 2 ? Back(1).solution : history_.last;
    history_.statesBefore = count >= 2 ? Back(1).states : history_.states;
    network_.SolveStep(end, formula, events_.At(end), history_, solution_);
    network_.AdvanceStates(formula, solution_, history_);
    // The first step after a restart has no point before it to predict it
    // (see FirstLength).
    std::size_t worst = kNoUnknown;
    const double ratio = count >= 2 ? Estimate(order, taken, worst) : 0.0;
    if (ratio <= 1.0 || std::isnan(ratio)) {
      ++steps_;
      points_.push_back({end, solution_, history_.states, order});
      if (points_.size() > kPoints) points_.erase(points_.begin());
      fromLeft_ = false;
      length_ = control_.Next(taken, order, ratio);
      restartPending_ = span.reaches && events_.At(end);
      return;
    }
    ++rejected_;
    rejected = taken;
    length = control_.Next(taken, order, ratio);
    if (length < control_.Shortest(start)) {
      const std::string what = worst != kNoUnknown ? network_.unknown(worst).description : "a spring's twist";
      const int line = worst != kNoUnknown ? network_.unknown(worst).line : 0;
      throw InputError(file_, line,
                       "the step would have to be shorter than " + FormatDouble(control_.Shortest(start)) +
                           " s at t = " + FormatDouble(start) + " s to hold the tolerance at " + what);
    }
  }
}

// The row at `time` is the polynomial of the step that holds it; a row on
// a breakpoint is the state its jump starts from.
void AdaptiveIntegrator::Interpolate(double time) {
  const Point& last = Back(0);
  if (time == last.time || points_.size() < 2) {
    row_ = last.solution;
    rowStates_ = last.states;
    return;
  }
  const int order = points_.size() >= 3 ? last.order : 1;
  const double h = last.time - Back(1).time;
  const double h1 = order == 2 ? Back(1).time - Back(2).time : 0.0;
  const auto w = InterpolationWeights(order, h, h1, last.time - time);
  row_ = w[0] * last.solution + w[1] * Back(1).solution;
  if (order == 2) row_ += w[2] * Back(2).solution;
  rowStates_.resize(last.states.size());
  for (std::size_t s = 0; s < rowStates_.size(); ++s) {
    double value = w[0] * last.states[s] + w[1] * Back(1).states[s];
    if (order == 2) value += w[2] * Back(2).states[s];
    rowStates_[s] = value;
  }
}

double AdaptiveIntegrator::ToSample(long long k) {
  double time = step_.Multiple(k);
  if (k == samples_ && time >= stop_) time = stop_;
  while (Back(0).time < time) Step();
  Interpolate(time);
  return time;
}

}  // namespace rg::host
