// The stamp the inertia, the damper and the spring share: a conductance g
// between their two nodes (an inertia's second is the reference).
#pragma once

#include "element_table.h"

namespace rg::host {

inline StampPlaces ConductancePlaces(const PlacedElement& element) {
  const int i = element.first;
  const int j = element.second;
  return {{{i, i}, {j, j}, {i, j}, {j, i}}};
}

inline StampValues ConductanceStamp(double g) { return {g, g, -g, -g}; }

}  // namespace rg::host
