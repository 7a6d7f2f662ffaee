/*
 * Lays out a full row of time, nodes and module outputs, and picks from it the columns to write.
 * The constructor settles the kept indices once and sends their heads to the sink; each Write
 * fills a row and copies those indices out. Both must therefore list the columns in the same
 * order.
 */
#include "output_columns.h"

#include <algorithm>

#include "kit/text.h"

namespace rg::host {

OutputColumns::OutputColumns(const Netlist& netlist, ModuleInstances& modules, const std::vector<std::string>& only,
                             RowSink& sink)
    : netlist_(netlist), modules_(modules), sink_(sink) {
  columns_.push_back("time");
  for (const std::string& node : netlist.nodes) columns_.push_back(node);
  for (std::string& column : modules.OutputColumns()) columns_.push_back(std::move(column));
  kept_.push_back(0);
  if (only.empty()) {
    for (std::size_t c = 1; c < columns_.size(); ++c) kept_.push_back(c);
  } else {
    for (const std::string& name : only) {
      // The search starts after "time", which is kept in any case and cannot be asked for. With
      // nodes a and b, asking for b keeps columns 0 and 2.
      const auto found = std::find(columns_.begin() + 1, columns_.end(), name);
      if (found == columns_.end()) {
        const std::vector<std::string> columns(columns_.begin() + 1, columns_.end());
        throw InputError(netlist.file, 0,
                         "--only: no node or module output is named " + Quote(name) + " (the columns are " +
                             Join(columns, ", ") + ")");
      }
      const auto index = static_cast<std::size_t>(found - columns_.begin());
      // A name given twice is written once, at its first place.
      if (std::find(kept_.begin(), kept_.end(), index) == kept_.end()) kept_.push_back(index);
    }
  }
  std::vector<std::string> heads;
  heads.reserve(kept_.size());
  for (const std::size_t c : kept_) heads.push_back(columns_[c]);
  sink_.Begin(heads);
}

void OutputColumns::Write(double time, const Eigen::VectorXd& x) {
  const std::size_t nodes = netlist_.nodes.size();
  // Also cuts off the previous sample's module outputs, so that the new ones follow the nodes
  // directly.
  row_.resize(1 + nodes);
  row_[0] = time;
  for (std::size_t node = 0; node < nodes; ++node) row_[1 + node] = x(static_cast<Eigen::Index>(node));
  modules_.AppendOutputs(time, row_);
  written_.resize(kept_.size());
  for (std::size_t k = 0; k < kept_.size(); ++k) written_[k] = row_[kept_[k]];
  sink_.Row(written_);
}

}  // namespace rg::host
