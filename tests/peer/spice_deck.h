// A rotational network as a circuit for ngspice, through the force–current
// analogy: a node's velocity is a voltage and a torque is a current.
//
//   inertia J (node to reference)   capacitor C = J
//   damper d                        resistor R = 1/d
//   spring k                        inductor L = 1/k
//   torque source NODE_A NODE_B     current source from NODE_A to NODE_B: its
//                                   current leaves the circuit at NODE_A and
//                                   enters it at NODE_B, as the torque enters NODE_B
//   velocity source NODE_A NODE_B   voltage source, V(NODE_B) − V(NODE_A)
//   ground module GND Nul           a 0 V source from GND to Nul; the current
//                                   ngspice reports for it flows into its first
//                                   node and through it to the second, which is
//                                   the ground's M (the torque from GND into Nul)
//
// Where the columns ask for them, an element's ELEMENT.tau is the current of
// a 0 V source between its first node and the element, and a node's
// NODE.phi the voltage of a 1 F capacitor that a source of the node's
// voltage as current charges from 0: the angle is the velocity's integral.
//
// The network starts at rest, whatever the sources give at t = 0, and the
// first step of `simulate` takes the sources' values after t = 0. A source
// whose value at t = 0 is not 0 therefore gets a companion that takes its
// value back to 0 there and lets go within a ramp far shorter than any step:
// the state at rest, and the source's full value an instant later. A step at
// T > 0 is a ramp of the same length starting at T, so that the state at T
// is the one before the step.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "simulate/netlist.h"

namespace rg::peer {

// How tightly ngspice integrates.
struct SpiceAccuracy {
  double reltol;
  double abstol;  // A, i.e. N·m
  double vntol;   // V, i.e. rad/s
  double chgtol;  // C, i.e. N·m·s (an inertia's momentum)
  int trtol;      // ngspice's factor on its own truncation-error estimate
};

// The peer's settings: its error stays far below what a fixed step of ours
// gives (the tests check it against a run tighter still). Gear's method,
// as ngspice calls BDF, of order up to 2, is L-stable like ours, so a
// stiff network does not ring in it either.
inline constexpr SpiceAccuracy kPeerAccuracy{
    .reltol = 1e-7, .abstol = 1e-12, .vntol = 1e-12, .chgtol = 1e-16, .trtol = 7};
// The same, a hundred times tighter, for the measure of the peer's own error.
inline constexpr SpiceAccuracy kTighterAccuracy{
    .reltol = 1e-9, .abstol = 1e-14, .vntol = 1e-14, .chgtol = 1e-18, .trtol = 1};

struct DeckOptions {
  SpiceAccuracy accuracy = kPeerAccuracy;
  double printStep = 0.0;  // ngspice's TSTEP [s]
  double maxStep = 0.0;    // ngspice's TMAX [s]: its largest time step
  double rampTime = 0.0;   // how long a source's jump takes [s]; far below maxStep
  // The CSV columns to keep (node names, INSTANCE.OUTPUT, ELEMENT.tau,
  // NODE.phi); empty: every node's velocity and every ground's M.
  std::vector<std::string> columns;
  std::string dataFile = "data.txt";  // where the waveforms go, from ngspice's folder
  // The start at ngspice's own operating point (simulate --start steady)
  // instead of at rest: no companions, no uic. A source must then have the
  // same value at t = 0 on either side (no step at 0).
  bool steady = false;
};

// One waveform the deck writes: the CSV column of `simulate` it stands for
// and its name in ngspice.
struct Probe {
  std::string column;
  std::string vector;   // v(n1), i(v3)
  bool torque = false;  // a torque (carries an impulse where a velocity jumps), not a velocity
};

struct SpiceDeck {
  std::string text;
  std::vector<Probe> probes;  // in the order of the data file's columns after time
  double stop = 0.0;          // the last time point [s]
};

// The deck for `netlist`, which ends with writing the probes' waveforms
// (time first, one row per time point) to options.dataFile, then ngspice's
// resource report. Throws std::invalid_argument for a module other than
// the ground, and for a column the netlist does not have.
SpiceDeck TranslateNetlist(const host::Netlist& netlist, const DeckOptions& options);

// The times in [0, stop] at which a velocity source jumps: where a step's
// from and to differ, and at 0 where its value there is not 0, unless the
// run starts `steady`, at the sources' values at 0.
std::vector<double> VelocityJumps(const host::Netlist& netlist, bool steady);

}  // namespace rg::peer
