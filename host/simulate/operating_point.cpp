// The network's operating point: every derivative 0, the sources at t = 0
// (after a jump there). An inertia then carries no torque, and a spring
// holds its two nodes at one velocity with a torque of its own, an unknown
// beside the network's, whose twist is that torque over k (a spring of
// k = 0 carries none). Every other kind stamps as in a step, which for them
// does not depend on β.
#include <cmath>
#include <functional>

#include "kit/text.h"
#include "network.h"

namespace rg::host {
namespace {

// An unknown counts as settled once it moves by no more than 1e-12 plus 1e-10 of its size: one
// near 100 may still move by about 1e-8, one at 0 by 1e-12.
constexpr int kMaxIterations = 50;
constexpr double kRelativeTolerance = 1e-10;
constexpr double kAbsoluteTolerance = 1e-12;

// The operating point's equations solved with the modules' entries, call
// type 3 at each iterate, until no unknown moves.
Eigen::VectorXd Iterate(NetworkMatrix& matrix, const std::vector<double>& fixed, const Eigen::VectorXd& sources,
                        ModuleInstances& modules, const std::function<Unknown(std::size_t)>& unknown,
                        const std::string& file, std::size_t networkSize) {
  const auto size = sources.size();
  const auto& instances = modules.instances();
  // Throws, so nothing after a call of it runs. The index counts the network's unknowns first and
  // the springs' torques after them, and `unknown` turns either into a netlist line.
  const auto fail = [&](std::size_t index, const std::string& cause) {
    throw InputError(file, unknown(index).line, cause);
  };
  Eigen::VectorXd x = Eigen::VectorXd::Zero(size);
  Eigen::VectorXd trial(size);
  Eigen::VectorXd rhs(size);
  // The modules are given the network's unknowns alone; the springs' torques behind them exist
  // only in this solve.
  Eigen::VectorXd within(static_cast<Eigen::Index>(networkSize));
  bool settled = false;
  Eigen::Index worst = 0;
  for (int iteration = 0; iteration < kMaxIterations && !settled; ++iteration) {
    within = x.head(static_cast<Eigen::Index>(networkSize));
    modules.Evaluate(within, 0.0);
    std::vector<double>& values = matrix.values();
    // Starts again from the constant stamps at each iterate. Without this the modules' entries,
    // which are added below, would pile up from one iterate to the next; the same holds for the
    // right side.
    values = fixed;
    rhs = sources;
    for (std::size_t m = 0; m < instances.size(); ++m) {
      const Instance& instance = *instances[m];
      for (std::size_t k = 0; k < instance.entries; ++k) {
        // An entry's row and column index the instance's own unknowns, which map to the matrix's.
        // A negative one has no place in the matrix and its entry is dropped.
        const int row = instance.unknowns[static_cast<std::size_t>(instance.rows[k])];
        const int column = instance.unknowns[static_cast<std::size_t>(instance.columns[k])];
        if (row >= 0 && column >= 0) values[matrix.Slot(row, column)] += instance.values[k];
      }
      for (std::size_t l = 0; l < instance.variables; ++l) {
        if (instance.unknowns[l] >= 0) rhs(instance.unknowns[l]) += instance.rhs[l];
      }
    }
    std::size_t suspect = 0;
    if (!matrix.Factorise(suspect)) {
      fail(suspect, "--start steady: the network has no operating point: " + unknown(suspect).description +
                        " is not determined when every inertia carries no torque and every spring holds its "
                        "twist (a torque into an undamped inertia, a part free of anything that fixes its "
                        "velocity, a loop of springs?)");
    }
    // The solve gives the unknowns themselves, not a correction to x, so the change has to be
    // taken as a difference below.
    matrix.Solve(rhs, trial);
    // This has to come before the test for settling: an infinite unknown has an infinite change
    // and an infinite scale, and would pass as settled.
    for (Eigen::Index i = 0; i < size; ++i) {
      if (!std::isfinite(trial(i)))
        fail(static_cast<std::size_t>(i),
             unknown(static_cast<std::size_t>(i)).description + " is not finite at the operating point");
    }
    const Eigen::VectorXd change = (trial - x).cwiseAbs();
    const Eigen::VectorXd scale = trial.cwiseAbs().cwiseMax(x.cwiseAbs());
    // Without modules nothing depends on the iterate, so the first solve is the answer. With them,
    // every unknown has to pass, not just the largest.
    settled = modules.empty() || (change.array() <= kAbsoluteTolerance + kRelativeTolerance * scale.array()).all();
    // Kept for the message after the loop. It is the largest absolute change, whatever the size of
    // the unknown.
    if (!settled) change.maxCoeff(&worst);
    // Done for the settled iterate too, so x is the latest solution on return; the old one left in
    // `trial` is overwritten by the next solve.
    x.swap(trial);
  }
  if (!settled) {
    fail(static_cast<std::size_t>(worst),
         "--start steady: the iteration does not settle at the operating point after " +
             std::to_string(kMaxIterations) + " iterations; " + unknown(static_cast<std::size_t>(worst)).description +
             " changes most");
  }
  return x;
}

}  // namespace

// Numbers the unknowns, lays out the matrix's pattern, fills in the constant stamps and sources,
// and lets Iterate add the modules. The result is split at the end: the network's part goes to
// `solution`, and each held spring's torque becomes its twist in `states`. Other states are left
// as they were, and a failed solve throws before either is written.
void Network::SolveOperatingPoint(Eigen::VectorXd& solution, std::vector<double>& states) {
  // The springs' torques are unknowns of the operating point's own, after the network's.
  std::size_t unknowns = size_;
  struct Held {
    const Stamped* spring;
    int branch;
    std::size_t state;
  };
  std::vector<Held> held;
  std::vector<std::pair<int, int>> entries;
  for (const Stamped& stamped : stamped_) {
    const ElementKindRow& kind = *stamped.kind;
    if (kind.states > 0) {
      const Element& element = *stamped.source;
      // A spring of k = 0 gets no unknown and no stamp, which also keeps the division by k at the
      // end away from 0.
      if (element.value != 0.0) {
        // With size_ = 5 the first held spring gets unknown 5 and the next 6, in the order of
        // `held`; `describe` relies on this to get from an index back to its spring.
        const int branch = static_cast<int>(unknowns++);
        held.push_back({&stamped, branch, stamped.state});
        for (const int node : {stamped.element.first, stamped.element.second}) {
          if (node < 0) continue;
          entries.emplace_back(node, branch);
          entries.emplace_back(branch, node);
        }
      }
      continue;
    }
    // Elements skipped here have to be skipped in the stamping pass too, since a value can only be
    // added at a place the pattern holds.
    if (kind.velocityHistory || kind.places == nullptr) continue;
    for (const auto& [row, column] : kind.places(stamped.element)) {
      if (row >= 0 && column >= 0) entries.emplace_back(row, column);
    }
  }
  const auto& instances = modules_.instances();
  for (const auto& instance : instances) {
    for (std::size_t k = 0; k < instance->entries; ++k) {
      const int row = instance->unknowns[static_cast<std::size_t>(instance->rows[k])];
      const int column = instance->unknowns[static_cast<std::size_t>(instance->columns[k])];
      if (row >= 0 && column >= 0) entries.emplace_back(row, column);
    }
  }
  // Puts the whole diagonal in the pattern. A held spring's own diagonal place gets no stamp and
  // stays 0.
  for (std::size_t i = 0; i < unknowns; ++i) entries.emplace_back(static_cast<int>(i), static_cast<int>(i));
  NetworkMatrix matrix;
  matrix.SetPattern(unknowns, entries);

  // What no iterate changes, in the order of the matrix's values, so that Iterate can copy it over
  // them whole.
  std::vector<double> fixed(matrix.nonZeros(), 0.0);
  const auto add = [&](int row, int column, double value) {
    if (row >= 0 && column >= 0) fixed[matrix.Slot(row, column)] += value;
  };
  for (const Stamped& stamped : stamped_) {
    const ElementKindRow& kind = *stamped.kind;
    // Springs are stamped through `held` below. A kind with a stamp needs places as well, as they
    // are called unchecked here.
    if (kind.states > 0 || kind.velocityHistory || kind.stamp == nullptr) continue;
    const StampPlaces places = kind.places(stamped.element);
    const StampValues values = kind.stamp(stamped.element, 1.0);
    for (std::size_t k = 0; k < kMaxStamps; ++k) add(places[k].first, places[k].second, values[k]);
  }
  // The column puts the torque into the two nodes' equations with opposite signs, and the row sets
  // their velocities equal. For a spring between nodes 0 and 1 with branch 5, row 5 reads x0 - x1
  // = 0, while x5 enters row 0 with 1 and row 1 with -1. If the second node is negative, row 5
  // reads x0 = 0.
  for (const Held& h : held) {
    const PlacedElement& spring = h.spring->element;
    add(spring.first, h.branch, 1.0);
    add(h.branch, spring.first, 1.0);
    add(spring.second, h.branch, -1.0);
    add(h.branch, spring.second, -1.0);
  }
  const auto size = static_cast<Eigen::Index>(unknowns);
  Eigen::VectorXd sources = Eigen::VectorXd::Zero(size);
  {
    // Zero history leaves the right side to the sources, evaluated once at time 0; the modules add
    // their share at each iterate.
    const History rest{Eigen::VectorXd::Zero(size), Eigen::VectorXd::Zero(size), states, states};
    const StepFormula formula = EulerCoefficients(1.0);
    for (const KindGroup& group : groups_) {
      if (group.kind->form != LineForm::kSource || group.kind->rightSide == nullptr) continue;
      group.kind->rightSide(group, {formula, rest, 0.0, false}, sources);
    }
  }

  const auto describe = [&](std::size_t index) {
    if (index < size_) return unknown(index);
    const Element& spring = *held[index - size_].spring->source;
    return Unknown{"the torque of " + std::string(KindWord(spring.kind)) + " " + spring.name, spring.line};
  };
  const Eigen::VectorXd x = Iterate(matrix, fixed, sources, modules_, describe, netlist_.file, size_);
  solution = x.head(static_cast<Eigen::Index>(size_));
  // The torque over k: 10 at k = 200 gives a twist of 0.05.
  for (const Held& h : held) states[h.state] = x(h.branch) / h.spring->source->value;
}

}  // namespace rg::host
