/*
 * Builds netlists as text, one statement a line: the nodes, then the elements, then the ground
 * module and the transient settings. The tree takes its shape and values from one seeded Picker,
 * in the order its lines are written, so an added, dropped or moved draw changes the network that
 * a seed gives. The other builders draw nothing and follow from their arguments alone.
 */
#include "networks.h"

#include <random>
#include <sstream>
#include <vector>

namespace rg::peer {
namespace {

// mt19937's raw output is the same everywhere; a distribution's is not.
class Picker {
 public:
  explicit Picker(unsigned seed) : engine_(seed) {}
  // An integer in [low, high].
  int From(int low, int high) { return low + static_cast<int>(engine_() % static_cast<unsigned>(high - low + 1)); }

 private:
  // Advances by one output per call to From, which maps it by remainder: for [1, 10] a raw 23
  // gives 1 + 23 % 10 = 4.
  std::mt19937 engine_;
};

std::string Node(int i) { return "n" + std::to_string(i); }

}  // namespace

std::string TreeNetlist(unsigned seed, int nodes) {
  Picker pick(seed);
  std::ostringstream text;
  text << "# a tree of " << nodes << " inertias, seed " << seed << "\nnode";
  for (int i = 1; i <= nodes; ++i) text << " " << Node(i);
  text << " hub\n";
  // Indexed by node number from 1, so element 0 stays unused.
  std::vector<bool> parent(static_cast<std::size_t>(nodes) + 1, false);
  for (int i = 1; i <= nodes; ++i) {
    // Natural frequencies stay below about 25 rad/s: k up to 10, J from 20 g·m².
    text << "inertia J" << i << " " << Node(i) << " J=" << pick.From(20, 100) << "m\n";
    if (i == 1) continue;
    // Hanging each node on a lower-numbered one connects everything to node 1 and rules out loops.
    const int up = pick.From(1, i - 1);
    parent[static_cast<std::size_t>(up)] = true;
    // 0 gives a spring alone, 1 a damper alone, 2 both.
    const int link = pick.From(0, 2);
    if (link != 1) text << "spring K" << i << " " << Node(up) << " " << Node(i) << " k=" << pick.From(1, 10) << "\n";
    if (link != 0) {
      text << "damper D" << i << " " << Node(up) << " " << Node(i) << " d=" << pick.From(50, 500) << "m\n";
    }
  }
  // Nothing can hang on the last node, so with two or more nodes the list is never empty and its
  // back is that last node. `nodes` must therefore be at least 2, or front() below has nothing to
  // return.
  std::vector<int> leaves;
  for (int i = 2; i <= nodes; ++i) {
    if (!parent[static_cast<std::size_t>(i)]) leaves.push_back(i);
  }
  text << "torque T1 0 " << Node(1) << " sine amplitude=1 frequency=2\n";
  // Sampled at 1 ms and 0.5 ms, 200 ms is on a sample of both.
  text << "torque T2 0 " << Node(leaves.front()) << " step to=500m at=200m\n";
  // With a single leaf the torque step already acts there, so the velocity source is dropped;
  // otherwise front and back are different nodes.
  if (leaves.size() > 1) {
    text << "velocity V1 0 " << Node(leaves.back()) << " sine amplitude=" << pick.From(1, 5)
         << " frequency=" << pick.From(1, 3) << "\n";
  }
  text << "damper DG " << Node(nodes) << " hub d=" << pick.From(100, 900) << "m\n";
  text << "module G1 rotational_ground hub 0\n";
  text << "tran step=1m stop=1\n";
  return text.str();
}

std::string MeshNetlist(int rows, int columns) {
  // The underscore keeps names apart: without it, row 1 column 11 and row 11 column 1 would both
  // be g111.
  const auto name = [](int r, int c) { return "g" + std::to_string(r) + "_" + std::to_string(c); };
  std::ostringstream text;
  text << "# a " << rows << " x " << columns << " mesh\nnode";
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) text << " " << name(r, c);
  }
  text << " hub\n";
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const std::string here = name(r, c);
      text << "inertia J" << here << " " << here << " J=20m\n";
      if (c < columns) text << "spring K" << here << " " << here << " " << name(r, c + 1) << " k=5\n";
      if (r < rows) text << "damper D" << here << " " << here << " " << name(r + 1, c) << " d=200m\n";
      // Takes alternate cells, as on a chessboard: a 3 x 3 mesh gets diagonals from (1, 1) and (2,
      // 2) only.
      if (r < rows && c < columns && (r + c) % 2 == 0) {
        text << "spring X" << here << " " << here << " " << name(r + 1, c + 1) << " k=2\n";
      }
    }
  }
  text << "torque T1 0 " << name(1, 1) << " sine amplitude=1 frequency=2\n";
  text << "damper DG " << name(rows, columns) << " hub d=500m\n";
  text << "module G1 rotational_ground hub 0\n";
  text << "tran step=1m stop=1\n";
  return text.str();
}

std::string StiffNetlist() {
  // J2 over D1 + D2 is 1e-6 / 11, about 0.09 us. For J3 on K1 and D3 the damping ratio is 100 / (2
  // sqrt(1e6 * 1e-3)), about 1.6, hence overdamped.
  return "# time constants from 0.1 us (J2 on D1 and D2) and 10 us (J3 on D3, K1 at 30k rad/s\n"
         "# overdamped) to the heavy inertia's seconds\n"
         "node heavy light far hub\n"
         "torque  T1 0 heavy sine amplitude=1 frequency=2\n"
         "inertia J1 heavy J=1\n"
         "damper  D1 heavy light d=10\n"
         "inertia J2 light J=1u\n"
         "spring  K1 light far k=1000k\n"
         "inertia J3 far J=1m\n"
         "damper  D3 far 0 d=100\n"
         "damper  D2 light hub d=1\n"
         "module  G1 rotational_ground hub 0\n"
         "tran step=1m stop=1\n";
}

std::string ChainNetlist(long n, const std::string& stop) {
  std::ostringstream text;
  text << "node";
  for (long i = 1; i <= n; ++i) text << " n" << i;
  text << " anchor\n";
  text << "torque T1 0 n1 sine amplitude=1 frequency=5\n";
  for (long i = 1; i <= n; ++i) {
    // The last inertia's spring and damper end on the anchor, so n inertias have n links; n must
    // be at least 1 for the torque's node to exist.
    const std::string next = i == n ? "anchor" : "n" + std::to_string(i + 1);
    text << "inertia J" << i << " n" << i << " J=1m\n";
    text << "spring K" << i << " n" << i << " " << next << " k=100\n";
    text << "damper D" << i << " n" << i << " " << next << " d=100m\n";
  }
  // peer_speed selects the output G1.M by this name, so renaming the module breaks its runs.
  text << "module G1 rotational_ground anchor 0\n";
  text << "tran step=1m stop=" << stop << "\n";
  return text.str();
}

}  // namespace rg::peer
