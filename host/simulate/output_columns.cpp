#include "output_columns.h"

#include <algorithm>
#include <string_view>

#include "kit/text.h"

namespace rg::host {
namespace {

constexpr const char* kTorqueSuffix = ".tau";
constexpr const char* kAngleSuffix = ".phi";

// The line of the module instance `name`, 0 for none.
int InstanceLine(const Netlist& netlist, const std::string& name) {
  for (const Element& element : netlist.elements) {
    if (element.kind == ElementKind::kModule && element.name == name) return element.line;
  }
  return 0;
}

}  // namespace

OutputColumns::OutputColumns(const Netlist& netlist, ModuleInstances& modules, Network& network,
                             const SimulationOptions& options, RowSink& sink)
    : netlist_(netlist), modules_(modules), network_(network), sink_(sink) {
  columns_.push_back("time");
  for (const std::string& node : netlist.nodes) columns_.push_back(node);
  const std::vector<std::string> outputs = modules.OutputColumns();
  for (const std::string& column : outputs) {
    RefuseAngleClash(column);
    columns_.push_back(column);
  }
  firstTorque_ = columns_.size();
  firstAngle_ = columns_.size();
  // Further columns only where they may be asked for, so that a default
  // run of a large network holds no name it does not write.
  if (options.allColumns || !options.only.empty()) AddTorquesAndAngles();
  Choose(options);
  for (const std::size_t c : kept_) {
    torquesKept_ = torquesKept_ || (c >= firstTorque_ && c < firstAngle_);
    anglesKept_ = anglesKept_ || c >= firstAngle_;
  }
  if (torquesKept_) network.KeepTorques();
  if (anglesKept_) network.KeepNodeAngles();
  std::vector<std::string> heads;
  heads.reserve(kept_.size());
  for (const std::size_t c : kept_) heads.push_back(columns_[c]);
  sink_.Begin(heads);
}

// Element names are unique and hold no dot, so only a node's angle can meet
// a module output's name: an instance N with an output phi beside a node N.
// Refused whatever the columns asked for, so that no option decides whether
// a netlist runs.
void OutputColumns::RefuseAngleClash(const std::string& output) const {
  const std::string_view suffix = kAngleSuffix;
  if (output.size() <= suffix.size() || output.compare(output.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return;
  }
  const std::string node = output.substr(0, output.size() - suffix.size());
  const auto found = netlist_.nodeLines.find(node);
  if (found == netlist_.nodeLines.end()) return;
  throw InputError(netlist_.file, found->second,
                   "node " + Quote(node) + ": its angle's column " + output + " is the output of module instance " +
                       node + " on line " + std::to_string(InstanceLine(netlist_, node)) +
                       "; give the node or the instance another name");
}

void OutputColumns::AddTorquesAndAngles() {
  for (const Element& element : netlist_.elements) {
    if (KindRow(element.kind).torques != nullptr) columns_.push_back(element.name + kTorqueSuffix);
  }
  firstAngle_ = columns_.size();
  for (const std::string& node : netlist_.nodes) columns_.push_back(node + kAngleSuffix);
}

void OutputColumns::Choose(const SimulationOptions& options) {
  kept_.push_back(0);
  if (options.only.empty()) {
    const std::size_t end = options.allColumns ? columns_.size() : firstTorque_;
    for (std::size_t c = 1; c < end; ++c) kept_.push_back(c);
    return;
  }
  for (const std::string& name : options.only) {
    const auto found = std::find(columns_.begin() + 1, columns_.end(), name);
    if (found == columns_.end()) {
      const std::vector<std::string> columns(columns_.begin() + 1, columns_.end());
      throw InputError(netlist_.file, 0,
                       "--only: no node, module output, ELEMENT.tau or NODE.phi is named " + Quote(name) +
                           " (the columns are " + Join(columns, ", ") + ")");
    }
    const auto index = static_cast<std::size_t>(found - columns_.begin());
    if (std::find(kept_.begin(), kept_.end(), index) == kept_.end()) kept_.push_back(index);
  }
}

void OutputColumns::Write(const SampleView& sample) {
  const std::size_t nodes = netlist_.nodes.size();
  row_.resize(1 + nodes);
  row_[0] = sample.time;
  for (std::size_t node = 0; node < nodes; ++node) row_[1 + node] = sample.solution(static_cast<Eigen::Index>(node));
  modules_.AppendOutputs(sample.time, row_);
  // What no kept column reads is not computed, so that the default columns
  // cost what they always have.
  row_.resize(columns_.size(), 0.0);
  if (torquesKept_) {
    network_.Torques(sample, torques_);
    std::copy(torques_.begin(), torques_.end(), row_.begin() + static_cast<std::ptrdiff_t>(firstTorque_));
  }
  if (anglesKept_) {
    const auto angles = sample.states.begin() + static_cast<std::ptrdiff_t>(network_.nodeAngles());
    std::copy(angles, angles + static_cast<std::ptrdiff_t>(nodes),
              row_.begin() + static_cast<std::ptrdiff_t>(firstAngle_));
  }
  written_.resize(kept_.size());
  for (std::size_t k = 0; k < kept_.size(); ++k) written_[k] = row_[kept_[k]];
  sink_.Row(written_);
}

}  // namespace rg::host
