#include "simulate/step_control.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rg::host {
namespace {

// The share of the error the next step aims at, so that the step after a
// good one is not rejected for a small rise of the error.
constexpr double kSafety = 0.9;
constexpr double kLargestGrowth = 2.0;
// Below this growth the step stays as it is (see the header).
constexpr double kSmallestGrowth = 1.5;
constexpr double kLargestCut = 0.2;
// Time's rounding, in ulps, below which a step does not move it.
constexpr double kShortestInUlps = 64.0;
// A breakpoint this part of a step beyond its end is reached by that step.
constexpr double kStretch = 0.25;

}  // namespace

double ErrorRatio(double estimate, double value, double tolerance) {
  return std::abs(estimate) / (tolerance * (1.0 + std::abs(value)));
}

StepController::StepController(double tolerance, double largest) : tolerance_(tolerance), largest_(largest) {}

double StepController::FirstLength() const { return largest_ * std::min(1.0, std::sqrt(tolerance_)); }

double StepController::Next(double length, int order, double ratio) const {
  // A ratio of 0 (a state that a polynomial of the step's order follows
  // exactly) allows the largest growth.
  const double factor = ratio > 0.0 ? kSafety * std::pow(ratio, -1.0 / (order + 1.0))
                                    : std::numeric_limits<double>::infinity();
  if (ratio > 1.0) return length * std::clamp(factor, kLargestCut, kSafety);
  if (factor < kSmallestGrowth) return length;
  return std::min(largest_, length * std::min(factor, kLargestGrowth));
}

StepSpan StepController::Span(double length, double room, double rejected) const {
  if (length >= room) return {room, true};
  const bool closeToRoom = length * (1.0 + kStretch) >= room;
  if (!closeToRoom) return {length, false};
  if (room <= largest_ && room < rejected) return {room, true};
  return {std::min(room / 2.0, length), false};
}

double StepController::Shortest(double time) const {
  return kShortestInUlps * std::numeric_limits<double>::epsilon() * std::max(std::abs(time), largest_);
}

}  // namespace rg::host
