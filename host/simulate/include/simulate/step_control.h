// How long each step is under a tolerance: every state x that a step's
// error estimate e covers (an inertia's velocity, a spring's twist) held to
// |e| ≤ TOL·(1 + |x|). A step that misses is taken again, shorter.
//
// A step's length changes only when the error allows half as much again or
// demands less, so that the network's matrix, which holds the step's β, is
// factorised again only then.
#pragma once

namespace rg::host {

// |e|/(TOL·(1 + |x|)): the step holds the tolerance at x while this is ≤ 1.
double ErrorRatio(double estimate, double value, double tolerance);

// What a step takes of the room before the next breakpoint.
struct StepSpan {
  double length;
  bool reaches;  // the step ends on the breakpoint itself
};

class StepController {
 public:
  // `largest` is the longest step (the output interval); tolerance > 0.
  StepController(double tolerance, double largest);

  // The first step at the start or after a breakpoint, where no point before
  // it predicts it: √TOL of the longest. Backward Euler's error over it,
  // h²/2·x'', is then within TOL·(1 + |x|)/2 for a state whose second
  // derivative is at most (1 + |x|) over the longest step squared.
  double FirstLength() const;

  // The step after one of `length` and `order` whose worst error ratio was
  // `ratio` (the same step again when it was rejected, ratio > 1): the
  // standard (1/ratio)^(1/(order+1)) with a margin, grown at most twofold,
  // since BDF2 stays zero-stable only below 1 + √2, and cut at most fivefold.
  double Next(double length, int order, double ratio) const;

  // The step of `length` with `room` left before the next breakpoint. A
  // breakpoint just beyond the step is reached by it, stretched, so that no
  // sliver of a step is left before it, or, where that would pass the
  // longest step, by two halves. A step taken again after one of `rejected`
  // is never stretched back to that length or beyond, so that each retry is
  // shorter than the last.
  StepSpan Span(double length, double room, double rejected) const;

  // The shortest step at `time` that still moves time by more than its
  // rounding; a step that must be shorter fails the run.
  double Shortest(double time) const;

  double largest() const { return largest_; }

 private:
  double tolerance_;
  double largest_;
};

}  // namespace rg::host
