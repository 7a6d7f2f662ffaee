// simulate NETLIST: the network's equations in node-based (modified nodal)
// form, integrated with backward Euler or BDF2.
//
// Unknowns: the velocity of every declared node, the torque of every velocity
// source, and every variable of a module instance that is not one of its
// terminals (the ground's torque M). Each node's row sums the torques that
// leave the node through its elements (see netlist.h for the directions).
// Backward Euler makes each inertia a conductance J/h with the history torque
// J/h·ω(t−h), and each spring a conductance k·h with the history torque of
// its angle; both are L-stable, so the algebraic unknowns (the ground's
// torque) carry no ringing from a step.
//
// Each module instance gets call types 1 and 2 once, then at every time step
// call type 3 with the current solution in its value slots, once per
// iteration, its matrix entries (first index the row, second the column, in
// its local variables) and right-hand sides re-read after each call; the
// iteration stops when the solution no longer changes. Call type 6 then
// reads each output. The network starts at rest: every velocity, angle and
// torque is 0 at t = 0 but for the elements' start values (w0, phi0); or,
// under StartState::kSteady, at the operating point (operating_point.cpp).
// The first row shows that state.
//
// Under a tolerance the steps are the integrator's own and each row is the
// method's polynomial at its time, read after call type 3 there. Otherwise
// rows lie at whole steps. A source's step between two samples ends a step
// of the integration there, and one on a sample ends the step to it: the
// step to the jump takes the value from before it, the step after it the
// value after, and a row at the jump's time shows the state the jump starts
// from.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kit/call_log.h"
#include "simulate/netlist.h"

namespace rg::host {

// Where the rows go as they are computed: Begin once with the column heads,
// then Row for each kept sample. A sink that cannot take a row throws
// (OutputError), which ends the run.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Begin(const std::vector<std::string>& columns) = 0;
  virtual void Row(const std::vector<double>& values) = 0;
};

// What a run cost, for the benchmark and the tests.
struct SimulationStats {
  long long steps = 0;           // accepted ones
  long long factorisations = 0;  // numeric factorisations of the network's matrix
  long long solves = 0;
  std::size_t unknowns = 0;
  std::size_t nonZeros = 0;     // entries of the matrix's pattern
  long long rejected = 0;       // steps taken again shorter (under a tolerance)
  long long lengthChanges = 0;  // steps of another length than the one before (under a tolerance)
};

// How each step integrates the inertias and springs. Backward Euler is first
// order and L-stable; BDF2 is second order and L-stable too, so an algebraic
// unknown (a ground's torque) follows a source's step without ringing, which
// the trapezoidal rule would not give.
enum class IntegrationMethod { kBackwardEuler, kBdf2 };

// Where the run starts: at rest (every velocity, angle and torque 0), or at
// the operating point with the sources at t = 0, where every derivative is 0.
enum class StartState { kRest, kSteady };

struct SimulationOptions {
  IntegrationMethod method = IntegrationMethod::kBackwardEuler;
  CallLog* log = nullptr;            // every entry-point call and callback
  std::ostream* messages = nullptr;  // what modules report
  std::ostream* progress = nullptr;  // progress on runs longer than a second
  bool progressOnTerminal = false;   // `progress` is a terminal: one line redrawn in place
  long long every = 1;               // keep every K-th sample (and the last)
  std::vector<std::string> only;     // keep these columns (after time); empty: the default ones
  bool allColumns = false;           // with `only` empty: every column, ELEMENT.tau and NODE.phi too
  SimulationStats* stats = nullptr;  // filled in when given
  // Above 0, the step's length is the integrator's own, every local error
  // estimate e of a state x held to |e| ≤ tolerance·(1 + |x|); the netlist's
  // step is then the output interval and the longest step.
  double tolerance = 0.0;
  StartState start = StartState::kRest;
};

// A whole run held in memory, for tests and small tools.
struct SimulationResult {
  // "time", then each node's velocity under the node's name, then each module
  // output as INSTANCE.OUTPUT; with SimulationOptions::allColumns or `only`,
  // ELEMENT.tau (the torque a spring, a damper or a source carries from its
  // first node to its second) and NODE.phi (the node's angle, integrated by
  // the run's method) too.
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;

  std::size_t Column(const std::string& name) const;  // columns.size() when absent
  void WriteCsv(std::ostream& out) const;             // the header line, then the rows
};

// Runs the whole simulation, handing each kept row to `sink` as it is
// computed, or throws InputError naming the netlist line at fault: a module
// that fails to load or to initialise, a terminal count that does not match,
// a call that returns an error code, a singular system, an iteration that
// does not settle. What the sink throws passes through.
void Simulate(const Netlist& netlist, const SimulationOptions& options, RowSink& sink);

// The same run, every row kept in memory.
SimulationResult Simulate(const Netlist& netlist, const SimulationOptions& options);

}  // namespace rg::host
