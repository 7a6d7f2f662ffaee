// The instants at which a source's value jumps or bends: the times of its
// steps and the corners of its pwl shape. The integration ends a step on
// each, so that no step spans one and neither method loses its order to it.
#pragma once

#include <optional>
#include <vector>

#include "simulate/netlist.h"

namespace rg::host {

class SourceEvents {
 public:
  explicit SourceEvents(const Netlist& netlist);

  // The first event after `from` and before `to`, neither of them nor an
  // instant within the step tolerance of them included.
  std::optional<double> Inside(double from, double to) const;

  // Whether a source jumps or bends at `time`.
  bool At(double time) const;

  // Whether the method starts again after `time`: a jump, or a velocity
  // source's corner, after which an inertia's torque J·dω/dt is of the new
  // slope alone. A torque source's corner bends no state, and the method
  // keeps its history across it, so that a profile with a corner at every
  // sample keeps BDF2's order.
  bool RestartsAt(double time) const;

  // Whether a velocity source's value jumps at `time`, which forces the
  // velocities it fixes to jump. At 0 that is any velocity source that does
  // not start at 0, the network starting at rest.
  bool VelocityJumpsAt(double time) const;

 private:
  struct Event {
    double time;
    bool velocity;  // a velocity source jumps here
    bool restarts;  // see RestartsAt
  };
  // The first event at or after `time`, within the tolerance.
  std::vector<Event>::const_iterator Find(double time) const;

  std::vector<Event> events_;  // in time order, one an instant
  bool velocityAtStart_ = false;
};

}  // namespace rg::host
