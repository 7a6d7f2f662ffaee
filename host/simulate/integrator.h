// The integration in time, owned here alone: the method, the history it
// keeps, where it restarts, the exact sample times and the breakpoints at
// the sources' jumps. The run asks it for one sample after another; it takes
// the network there in as many steps as the breakpoints between make.
//
// Where the steps go (ToSample: the samples, the breakpoints between them)
// is apart from how one is taken (Take) and from the formula each takes,
// chosen from the history it finds (Formula): a step size of the
// integrator's own choosing changes the first and the last, a source with
// breakpoints of its own only SourceEvents.
#pragma once

#include <Eigen/Core>

#include "network.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"
#include "source_events.h"
#include "step_formula.h"

namespace rg::host {

class Integrator {
 public:
  // The network at rest at t = 0: every velocity, angle and torque 0.
  Integrator(IntegrationMethod method, const Netlist& netlist, Network& network);

  // Starts from `solution` and the elements' own history values `states`
  // instead (the operating point), before the first step.
  void Start(const Eigen::VectorXd& solution, const std::vector<double>& states);

  // The samples after the first, at t = 0: the last at the run's end.
  long long samples() const { return samples_; }

  // Takes the network to sample `k` (the one after the last taken) and
  // returns its time.
  double ToSample(long long k);

  // The solution at the last sample.
  const Eigen::VectorXd& state() const { return history_.last; }

  // The last sample, at `time`, as the elements' torques see it.
  SampleView Sample(double time) const { return {history_.last, history_.states, time, endedAtEvent_, false}; }

 private:
  // One step: from `start` to `end`, `length` apart (the run's step for a
  // last step whose end is rounded onto the run's), `endsAtEvent` when a
  // source jumps at its end.
  struct Step {
    double start;
    double end;
    double length;
    bool endsAtEvent;
  };

  void Take(const Step& step);
  StepFormula Formula(double length) const;
  bool StartsAfterVelocityJump(const Step& step) const;

  IntegrationMethod method_;
  TimeStep step_;
  double stop_;
  long long samples_;
  Network& network_;
  SourceEvents events_;
  History history_;
  double time_ = 0.0;
  double historyLength_ = 0.0;  // the last step's length
  bool restart_ = true;         // the last step ended where the method starts again, or none was taken
  bool endedAtEvent_ = false;   // the last step ended at a source event
  Eigen::VectorXd solution_;    // the step being solved
  Eigen::VectorXd afterJump_;   // the state just after a velocity source's jump
};

}  // namespace rg::host
