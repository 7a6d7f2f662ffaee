// The run's columns: time, each node's velocity under the node's name, each
// module output as INSTANCE.OUTPUT; the ones --only keeps, in its order, go
// to the sink.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <string>
#include <vector>

#include "module_instances.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {

class OutputColumns {
 public:
  // Chooses the columns and begins the sink with their heads; throws
  // InputError for an --only name no column has.
  OutputColumns(const Netlist& netlist, ModuleInstances& modules, const std::vector<std::string>& only, RowSink& sink);

  // Hands the sink the row of the solution `x` at `time`.
  void Write(double time, const Eigen::VectorXd& x);

 private:
  const Netlist& netlist_;
  ModuleInstances& modules_;
  RowSink& sink_;
  std::vector<std::string> columns_;  // every column the run can give
  std::vector<std::size_t> kept_;     // the columns written, in order
  std::vector<double> row_;           // every column of the latest sample
  std::vector<double> written_;       // the kept ones
};

}  // namespace rg::host
