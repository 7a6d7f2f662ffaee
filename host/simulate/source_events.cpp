/*
 * Turns the sources' step times and pwl corners into one sorted list of instants and answers
 * questions about it. The constructor gathers, sorts and merges the events once, and nothing
 * changes them afterwards. Apart from the velocity at 0, the queries go through the binary search
 * in Find and compare with SameInstant, so a time that is off by rounding still meets its event.
 */
#include "source_events.h"

#include <algorithm>

#include "element_table.h"

namespace rg::host {

SourceEvents::SourceEvents(const Netlist& netlist) {
  for (const Element& element : netlist.elements) {
    const Drive drive = KindRow(element.kind).drive;
    if (drive == Drive::kNone) continue;
    const bool velocity = drive == Drive::kVelocity;
    const Shape& shape = netlist.ShapeOf(element);
    if (velocity && shape.At(0.0) != 0.0) velocityAtStart_ = true;
    if (shape.waveform == Waveform::kStep && shape.from != shape.to) events_.push_back({shape.at, velocity, true});
    // A corner bends the value without a jump, which moves no velocity.
    if (shape.pwl) {
      for (const Corner& corner : shape.pwl->wave.corners()) events_.push_back({corner.time, false, velocity});
    }
  }
  std::sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
  // Steps at one instant, as the tolerance judges it, are one event.
  std::vector<Event> merged;
  for (const Event& event : events_) {
    // A group keeps the time of its earliest event and later ones are measured against that, so a
    // chain of close events cannot drift. The flags are joined: a torque step and a velocity
    // corner at one instant restart the method together.
    if (!merged.empty() && SameInstant(merged.back().time, event.time)) {
      merged.back().velocity = merged.back().velocity || event.velocity;
      merged.back().restarts = merged.back().restarts || event.restarts;
    } else {
      merged.push_back(event);
    }
  }
  events_ = std::move(merged);
}

std::vector<SourceEvents::Event>::const_iterator SourceEvents::Find(double time) const {
  auto found = std::lower_bound(events_.begin(), events_.end(), time,
                                [](const Event& event, double t) { return event.time < t; });
  // The search skips an event that lies a rounding error before `time`, so its predecessor is
  // tried as well. One step back is enough, since merging left no close neighbours.
  if (found != events_.begin() && SameInstant(std::prev(found)->time, time)) --found;
  return found;
}

std::optional<double> SourceEvents::Inside(double from, double to) const {
  auto found = Find(from);
  if (found != events_.end() && SameInstant(found->time, from)) ++found;
  if (found == events_.end() || found->time >= to || SameInstant(found->time, to)) return std::nullopt;
  return found->time;
}

bool SourceEvents::At(double time) const {
  const auto found = Find(time);
  return found != events_.end() && SameInstant(found->time, time);
}

bool SourceEvents::RestartsAt(double time) const {
  const auto found = Find(time);
  return found != events_.end() && SameInstant(found->time, time) && found->restarts;
}

bool SourceEvents::VelocityJumpsAt(double time) const {
  if (time == 0.0) return velocityAtStart_;
  const auto found = Find(time);
  return found != events_.end() && SameInstant(found->time, time) && found->velocity;
}

}  // namespace rg::host
