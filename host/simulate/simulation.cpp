#include "simulate/simulation.h"

#include <algorithm>
#include <memory>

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

void Simulate(const Netlist& netlist, const SimulationOptions& options, RowSink& sink) {
  const ScopedServiceLog serviceLog(options.log);
  RunProgress progress(options, netlist.stop);

  ModuleInstances modules(netlist, options);
  modules.SetUp();
  Network network(netlist, modules);
  OutputColumns columns(netlist, modules, options.only, sink);
  Integrator integrator(options.method, netlist, network);
  // The rest state, as the modules see it, is the first row.
  modules.Evaluate(integrator.state(), 0.0);
  columns.Write(0.0, integrator.state());

  double time = 0.0;
  for (long long k = 1; k <= integrator.samples(); ++k) {
    time = integrator.ToSample(k);
    if (k % options.every == 0 || k == integrator.samples()) columns.Write(time, integrator.state());
    progress.Report(time);
  }
  progress.Finish(time);

  if (options.stats != nullptr) {
    *options.stats = {integrator.samples(), network.factorisations(), network.solves(), network.size(),
                      network.nonZeros()};
  }
}

SimulationResult Simulate(const Netlist& netlist, const SimulationOptions& options) {
  SimulationResult result;
  CollectingSink sink(result);
  Simulate(netlist, options, sink);
  return result;
}

}  // namespace rg::host
