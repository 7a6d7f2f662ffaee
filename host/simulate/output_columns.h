// The run's columns: time, each node's velocity under the node's name, each
// module output as INSTANCE.OUTPUT (the default columns), then the torque of
// each spring, damper and source as ELEMENT.tau and each node's angle as
// NODE.phi. The default columns, every column (--all) or the ones --only
// names, in its order, go to the sink.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <string>
#include <vector>

#include "element_table.h"
#include "module_instances.h"
#include "network.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {

class OutputColumns {
 public:
  // Chooses the columns and begins the sink with their heads; has `network`
  // keep the node angles when a NODE.phi column is written. Throws
  // InputError for an --only name no column has, and for a node whose angle
  // column would be a module instance's output of the same name (a node N
  // beside an instance N with an output phi).
  OutputColumns(const Netlist& netlist, ModuleInstances& modules, Network& network, const SimulationOptions& options,
                RowSink& sink);

  // Hands the sink the row of `sample`.
  void Write(const SampleView& sample);

 private:
  void RefuseAngleClash(const std::string& output) const;
  void AddTorquesAndAngles();
  void Choose(const SimulationOptions& options);

  const Netlist& netlist_;
  ModuleInstances& modules_;
  const Network& network_;
  RowSink& sink_;
  std::vector<std::string> columns_;  // every column the run can give
  std::size_t firstTorque_ = 0;       // where the ELEMENT.tau columns start among them
  std::size_t firstAngle_ = 0;        // ... the NODE.phi columns
  bool torquesKept_ = false;
  bool anglesKept_ = false;
  std::vector<std::size_t> kept_;  // the columns written, in order
  std::vector<double> row_;        // every column of the latest sample
  std::vector<double> torques_;
  std::vector<double> written_;  // the kept ones
};

}  // namespace rg::host
