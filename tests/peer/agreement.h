// How far simulate's waveforms lie from a peer's.
#pragma once

#include <string>
#include <vector>

#include "spice_deck.h"
#include "waveforms.h"

namespace rg::peer {

struct Agreement {
  // The largest difference over the rows and the probes' columns, each
  // column's taken relative to its scale: the largest magnitude the
  // reference reaches in it, or a thousandth of the largest among the
  // columns of its kind (velocities, torques) where that is more, so that a
  // column that stays near 0 does not blow up round-off.
  double error = 0.0;
  std::string column;  // where it is largest
  double time = 0.0;
};

// Where the rows compared begin: a start at rest leaves row 0 out, since it
// is the rest state by definition, where an algebraic torque need not be
// what the equations give; a steady start's row 0 is the operating point,
// which the peer computes too.
enum class FirstRow { kAfterRest, kOperatingPoint };

// `ours` against `reference` read at our rows' times, from `first` on. A
// torque at the first row after a velocity jump (`velocityJumps`) is left
// out: a fixed step spreads the jump's impulse over the step that holds
// it, which no peer's waveform shows.
Agreement Compare(const Waveforms& ours, const Waveforms& reference, const std::vector<Probe>& probes,
                  const std::vector<double>& velocityJumps, FirstRow first = FirstRow::kAfterRest);

// `waveforms` read at `times`.
Waveforms Sample(const Waveforms& waveforms, const std::vector<double>& times);

}  // namespace rg::peer
