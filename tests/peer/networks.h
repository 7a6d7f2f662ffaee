// Rotational networks made for the peer and the benchmarks, as netlist text.
// Each has the ground element on a node of its own and holds its values as
// short decimals, so that the text reads as a user would write it. The
// module is named by its bare name, which is found beside the host program.
#pragma once

#include <string>

namespace rg::peer {

// A tree of `nodes` inertias from a root that a sine torque drives: each
// node hangs on one before it by a spring, a damper, or both; a velocity
// source in a sine from rest drives one leaf, a torque step on a sample
// another, and the ground holds a node of its own on a damper. `seed` picks
// the shape and the values.
std::string TreeNetlist(unsigned seed, int nodes);

// A rows × columns grid of inertias, springs along the rows and dampers
// along the columns, with springs across some cells: loops of springs
// and of dampers. A sine torque drives one corner; the ground holds the
// opposite one through a damper.
std::string MeshNetlist(int rows, int columns);

// Time constants from 0.1 µs to about a second: a heavy inertia driven by a
// sine torque, coupled through a stiff damper to a light one, and through a
// stiff spring to one that a damper holds overdamped, the light one held by
// the ground through a damper.
std::string StiffNetlist();

// The simulate benchmark's chain: n inertias of 1 g·m² joined by springs of
// 100 N·m/rad and dampers of 0.1 N·m·s/rad, a sine torque of 1 N·m at 5 Hz
// into the first, the ground holding the last's far end; `stop` seconds of
// 1 ms steps.
std::string ChainNetlist(long n, const std::string& stop);

}  // namespace rg::peer
