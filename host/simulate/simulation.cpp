#include "simulate/simulation.h"

#include <algorithm>
#include <memory>

#include "adaptive_integrator.h"
#include "element_table.h"
#include "integrator.h"
#include "kit/host_services.h"
#include "module_instances.h"
#include "network.h"
#include "output_columns.h"
#include "run_progress.h"
#include "simulate/csv_writer.h"

namespace rg::host {
namespace {

// Keeps every row in memory.
class CollectingSink final : public RowSink {
 public:
  explicit CollectingSink(SimulationResult& result) : result_(result) {}
  void Begin(const std::vector<std::string>& columns) override { result_.columns = columns; }
  void Row(const std::vector<double>& values) override { result_.rows.push_back(values); }

 private:
  SimulationResult& result_;
};

}  // namespace

std::size_t SimulationResult::Column(const std::string& name) const {
  return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

void SimulationResult::WriteCsv(std::ostream& out) const {
  const std::unique_ptr<ByteWriter> writer = StreamWriter(out);
  CsvWriter csv(*writer, "");
  csv.Begin(columns);
  for (const std::vector<double>& row : rows) csv.Row(row);
  csv.Finish();
}

namespace {

// The samples after the first, each from `integrator`. Under a tolerance a
// row's state is an interpolant, which no module instance has seen: call
// type 3 there first, so that the outputs (call type 6) are of that state.
template <class Stepper>
void RunSamples(Stepper& integrator, bool evaluateRows, const SimulationOptions& options, ModuleInstances& modules,
                OutputColumns& columns, RunProgress& progress) {
  double time = 0.0;
  for (long long k = 1; k <= integrator.samples(); ++k) {
    time = integrator.ToSample(k);
    if (k % options.every == 0 || k == integrator.samples()) {
      if (evaluateRows) modules.Evaluate(integrator.state(), time);
      columns.Write(integrator.Sample(time));
    }
    progress.Report(time);
  }
  progress.Finish(time);
}

// A start value is the rest start's: the operating point decides them all.
void RefuseStartValues(const Netlist& netlist) {
  for (const Element& element : netlist.elements) {
    if (!netlist.StartOf(element)) continue;
    const ElementKindRow& kind = KindRow(element.kind);
    throw InputError(netlist.file, element.line,
                     std::string(kind.word) + " " + element.name + ": " + kind.start.key +
                         "= is a start value for --start rest; --start steady starts every element at the operating "
                         "point");
  }
}

// The first row: under --start rest the state before the sources act, whose
// torques they do not drive yet.
template <class Stepper>
SampleView StartRow(const Stepper& integrator, const SimulationOptions& options) {
  SampleView row = integrator.Sample(0.0);
  row.atRest = options.start == StartState::kRest;
  return row;
}

}  // namespace

void Simulate(const Netlist& netlist, const SimulationOptions& options, RowSink& sink) {
  const ScopedServiceLog serviceLog(options.log);
  RunProgress progress(options, netlist.stop);

  ModuleInstances modules(netlist, options);
  modules.SetUp();
  Network network(netlist, modules);
  OutputColumns columns(netlist, modules, network, options, sink);
  SimulationStats stats;
  Eigen::VectorXd start;
  std::vector<double> startStates(network.states(), 0.0);
  if (options.start == StartState::kSteady) {
    RefuseStartValues(netlist);
    network.SolveOperatingPoint(start, startStates);
  } else {
    network.RestState(start, startStates);
  }
  if (options.tolerance > 0.0) {
    AdaptiveIntegrator integrator(options.method, options.tolerance, netlist, network);
    integrator.Start(start, startStates);
    modules.Evaluate(integrator.state(), 0.0);
    columns.Write(StartRow(integrator, options));
    RunSamples(integrator, true, options, modules, columns, progress);
    stats.steps = integrator.steps();
    stats.rejected = integrator.rejected();
    stats.lengthChanges = integrator.lengthChanges();
  } else {
    Integrator integrator(options.method, netlist, network);
    integrator.Start(start, startStates);
    // The start state, as the modules see it, is the first row.
    modules.Evaluate(integrator.state(), 0.0);
    columns.Write(StartRow(integrator, options));
    RunSamples(integrator, false, options, modules, columns, progress);
    stats.steps = integrator.samples();
  }
  stats.factorisations = network.factorisations();
  stats.solves = network.solves();
  stats.unknowns = network.size();
  stats.nonZeros = network.nonZeros();
  if (options.stats != nullptr) *options.stats = stats;
}

SimulationResult Simulate(const Netlist& netlist, const SimulationOptions& options) {
  SimulationResult result;
  CollectingSink sink(result);
  Simulate(netlist, options, sink);
  return result;
}

}  // namespace rg::host
