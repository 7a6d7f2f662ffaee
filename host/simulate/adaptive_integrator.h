// The integration in time under a tolerance: steps of the integrator's own
// length, each one's local error estimated from the predictor–corrector
// difference (step_polynomials.h) and held to the tolerance at every state
// an element integrates (an inertia's velocity, a spring's twist); a step
// that misses is taken again, shorter (step_control.h). The run's step is
// the output interval and the longest step; each row is the method's own
// polynomial of the step that holds the row's time, read there.
//
// Every source event is a breakpoint: a step ends on it with the value from
// before, and the method starts again after it from the state just after
// the jump, as the first step of the run starts from the start state, with
// a short backward Euler step, so that neither method takes a polynomial
// across the kink. BDF2 takes one more backward Euler step, whose estimate
// the two points give, and is of order 2 from the third point on.
//
// A module instance sees call type 3 at each trial step's iterates, those
// of a rejected step too. Nothing of them is kept: the next trial starts
// with call type 3 at the last accepted solution, and a row's outputs are
// read (call type 6) only after call type 3 at the row's own state.
#pragma once

#include <Eigen/Core>

#include <string>
#include <vector>

#include "network.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"
#include "simulate/step_control.h"
#include "simulate/time_step.h"
#include "source_events.h"
#include "step_formula.h"

namespace rg::host {

class AdaptiveIntegrator {
 public:
  // The network at rest at t = 0; tolerance > 0.
  AdaptiveIntegrator(IntegrationMethod method, double tolerance, const Netlist& netlist, Network& network);

  // Starts from `solution` and the elements' own history values `states`
  // instead (the operating point), before the first step.
  void Start(const Eigen::VectorXd& solution, const std::vector<double>& states);

  // The samples after the first, at t = 0: the last at the run's end.
  long long samples() const { return samples_; }

  // Takes the network past sample `k` (the one after the last taken),
  // leaves the row's state in state() and returns its time.
  double ToSample(long long k);

  // The state at the last sample.
  const Eigen::VectorXd& state() const { return row_; }

  long long steps() const { return steps_; }
  long long rejected() const { return rejected_; }
  // Steps, tried or taken, of another length than the one before them,
  // each breakpoint's vanishing step and the step after it among them.
  // Backward Euler factorises the matrix once for each; BDF2, whose β
  // depends on the ratio of the step to the one before, at most twice.
  long long lengthChanges() const { return lengthChanges_; }

 private:
  // An accepted point: its time, its solution and the elements' own history
  // values there, and the order of the step that ended on it.
  struct Point {
    double time = 0.0;
    Eigen::VectorXd solution;
    std::vector<double> states;
    int order = 1;
  };

  void Restart();
  void Step();
  // The worst error ratio of the step just solved, and the unknown it lies
  // at (kNoUnknown for a spring's twist).
  double Estimate(int order, double length, std::size_t& worst) const;
  const Point& Back(std::size_t k) const { return points_[points_.size() - 1 - k]; }
  void Interpolate(double time);

  static constexpr std::size_t kNoUnknown = static_cast<std::size_t>(-1);

  IntegrationMethod method_;
  double tolerance_;
  std::string file_;
  TimeStep step_;
  double stop_;
  long long samples_;
  Network& network_;
  SourceEvents events_;
  StepController control_;
  std::vector<int> integrated_;  // the unknowns an element integrates
  std::vector<Point> points_;    // since the last restart, the oldest first, at most four
  Eigen::VectorXd left_;         // the state a breakpoint's jump starts from, for the step after it
  bool fromLeft_ = false;        // the next step is the first after a restart
  bool restartPending_ = false;  // the last point is a breakpoint with a jump (or the start)
  double length_ = 0.0;          // the next step's length as the error asks it
  History history_;              // what the step being tried starts from
  Eigen::VectorXd solution_;     // ... and its solution
  Eigen::VectorXd right_;        // the state just after a breakpoint
  Eigen::VectorXd row_;
  long long steps_ = 0;
  long long rejected_ = 0;
  long long lengthChanges_ = 0;
  double lastLength_ = 0.0;  // of the last step tried
};

}  // namespace rg::host
