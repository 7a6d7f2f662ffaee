/*
 * Turns a netlist and its module instances into one sparse linear system and solves it for each
 * time step. The constructor numbers the unknowns, resolves nodes to those numbers and fixes the
 * matrix's pattern, so that later work only rewrites values. SolveStep builds the elements' matrix
 * and right side once per step, then adds the modules' share and solves again until the unknowns
 * settle; AdvanceStates afterwards moves the history on. The elements are held twice: in netlist
 * order for summing the matrix, and grouped by kind for right sides, history and torques.
 */
#include "network.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kit/text.h"

namespace rg::host {
namespace {

constexpr int kMaxIterations = 50;
// The iteration has settled when no unknown moves by more than this.
constexpr double kRelativeTolerance = 1e-10;
// The two tolerances add up: an unknown of 100 may move by about 1e-8, one at 0 still by 1e-12,
// where a relative bound alone would demand no change at all.
constexpr double kAbsoluteTolerance = 1e-12;

std::string Seconds(double time) { return "t = " + FormatDouble(time) + " s"; }

}  // namespace

// The order is fixed: Place and BuildPattern read the node index and the instances' unknowns that
// Number fills, and BuildPattern reads the records Place makes. The netlist and modules are held
// by reference, and elements by pointer, so both must outlive the network unmoved.
Network::Network(const Netlist& netlist, ModuleInstances& modules) : netlist_(netlist), modules_(modules) {
  Number();
  Place();
  BuildPattern();
  // The index serves construction only; from here on NodeUnknown would throw for any node but the
  // reference.
  nodeIndex_ = {};
}

void Network::Fail(const Unknown& unknown, const std::string& cause) const {
  throw InputError(netlist_.file, unknown.line, cause);
}

// Undoes the numbering of Number by stepping through its three ranges. With 3 nodes and 2
// branches, index 4 becomes 1 and names the second branch element, and index 5 ends as 0, the
// first module variable. The index must be below size_.
Unknown Network::unknown(std::size_t index) const {
  const std::vector<std::string>& nodes = netlist_.nodes;
  if (index < nodes.size()) return {"the velocity of node " + Quote(nodes[index]), netlist_.nodeLines.at(nodes[index])};
  index -= nodes.size();
  if (index < branchElements_.size()) {
    const Element& element = *branchElements_[index];
    return {KindRow(element.kind).branch + (" " + element.name), element.line};
  }
  return variables_[index - branchElements_.size()];
}

int Network::NodeUnknown(const std::string& node) const {
  if (node == kReferenceNode) return -1;
  // Paired with -1, below any real index, the name sorts just before its own entry, so the search
  // lands on that entry if it exists.
  const auto found = std::lower_bound(nodeIndex_.begin(), nodeIndex_.end(), std::pair<std::string_view, int>(node, -1));
  if (found == nodeIndex_.end() || found->first != node) throw std::logic_error("an undeclared node in a netlist");
  return found->second;
}

void Network::Number() {
  nodeIndex_.reserve(netlist_.nodes.size());
  for (const std::string& node : netlist_.nodes) nodeIndex_.emplace_back(node, static_cast<int>(nodeIndex_.size()));
  // The indices were given before sorting, so they still follow the netlist's order of nodes; only
  // the lookup table is reordered.
  std::sort(nodeIndex_.begin(), nodeIndex_.end());
  size_ = netlist_.nodes.size();
  for (const Element& element : netlist_.elements) {
    // Place hands out the branch numbers in a walk of its own that skips modules, so both walks
    // must pick the same elements in the same order.
    if (KindRow(element.kind).branch != nullptr) branchElements_.push_back(&element);
  }
  size_ += branchElements_.size();
  for (const auto& instance : modules_.instances()) {
    const DeclarationList& declarations = instance->module->declarations;
    std::size_t terminal = 0;
    for (const Declaration& declaration : declarations.entries) {
      // A terminal shares the unknown of the node it is wired to, or -1 at the reference, taking
      // the element's nodes in order of declaration. Any other variable gets a fresh number: after
      // 3 nodes and 1 branch the first is 4. variables_ grows in step with these numbers, which
      // unknown() relies on.
      if (declaration.kind == kNodeKindTerminal) {
        instance->unknowns.push_back(NodeUnknown(netlist_.NodesOf(*instance->element)[terminal++]));
      } else {
        instance->unknowns.push_back(static_cast<int>(size_++));
        variables_.push_back({"variable " + Escaped(declaration.name) + " of module instance " +
                                  instance->element->name,
                              instance->element->line});
      }
    }
  }
}

void Network::Place() {
  int branch = static_cast<int>(netlist_.nodes.size());
  std::vector<KindGroup> byKind(ElementKinds().size());
  // Finds a kind's position in the table by the row's address, not its contents, so KindRow must
  // return the table's own rows.
  const auto rowOf = [](const ElementKindRow& kind) {
    return static_cast<std::size_t>(std::find(ElementKinds().begin(), ElementKinds().end(), &kind) -
                                    ElementKinds().begin());
  };
  // Sized once: grown element by element, a large network's records would
  // be copied and their fresh pages touched several times over.
  std::vector<std::size_t> counts(byKind.size(), 0);
  for (const Element& element : netlist_.elements) ++counts[rowOf(KindRow(element.kind))];
  std::size_t total = 0;
  for (std::size_t k = 0; k < byKind.size(); ++k) {
    const ElementKindRow& kind = *ElementKinds()[k];
    if (kind.form == LineForm::kModule || counts[k] == 0) continue;
    total += counts[k];
    byKind[k].elements.reserve(counts[k]);
    if (kind.branch != nullptr) byKind[k].branches.reserve(counts[k]);
    if (kind.form == LineForm::kSource) byKind[k].shapes.reserve(counts[k]);
  }
  stamped_.reserve(total);
  for (const Element& element : netlist_.elements) {
    const ElementKindRow& kind = KindRow(element.kind);
    if (kind.form == LineForm::kModule) continue;
    PlacedElement placed;
    const std::span<const std::string> nodes = netlist_.NodesOf(element);
    // A missing node counts as the reference: -1 makes the pattern and the stamps skip its rows
    // and columns.
    placed.first = nodes.empty() ? -1 : NodeUnknown(nodes[0]);
    placed.second = nodes.size() < 2 ? -1 : NodeUnknown(nodes[1]);
    if (kind.branch != nullptr) placed.branch = branch++;
    placed.value = element.value;
    if (kind.form == LineForm::kSource) placed.shape = &netlist_.ShapeOf(element);
    KindGroup& group = byKind[rowOf(kind)];
    // Its own history values' place within its kind's, until the kinds' own are placed below.
    stamped_.push_back({&kind, placed, {-1, -1, -1, -1}, &element, group.elements.size() * kind.states});
    // Pushed only after the record above has read the group's size, which counts the earlier
    // members: the third element of a kind with 2 history values gets offset 4. Branches and
    // shapes are pushed alongside, so one position serves all three lists.
    group.elements.push_back({placed.first, placed.second, placed.value});
    if (kind.branch != nullptr) group.branches.push_back(placed.branch);
    if (kind.form == LineForm::kSource) group.shapes.push_back(placed.shape);
  }
  for (std::size_t k = 0; k < byKind.size(); ++k) {
    // Kinds without elements get no group, so a position in groups_ is not a position in the kind
    // table.
    if (byKind[k].elements.empty()) continue;
    const ElementKindRow& kind = *ElementKinds()[k];
    velocityHistory_ = velocityHistory_ || kind.velocityHistory;
    byKind[k].kind = &kind;
    // Each kind's history values form one contiguous block: if the first kind has 3 elements of 1
    // value, it takes 0 to 2 and the next block starts at 3.
    byKind[k].states = states_;
    states_ += kind.states * byKind[k].elements.size();
    groups_.push_back(std::move(byKind[k]));
  }
  // Turns the offsets within a kind into places in the whole history, now that the blocks' starts
  // are known: offset 2 in a block from 3 becomes 5.
  for (Stamped& stamped : stamped_) {
    const auto row = std::find(ElementKinds().begin(), ElementKinds().end(), stamped.kind) - ElementKinds().begin();
    for (const KindGroup& group : groups_) {
      if (group.kind == ElementKinds()[static_cast<std::size_t>(row)]) stamped.state += group.states;
    }
  }
  nodeAngles_ = states_;
}

// Appends one value per node behind the elements' own, which keep their places. RestState sizes
// its vector from states_, so a history made earlier would be too short for AdvanceStates.
void Network::KeepNodeAngles() {
  if (keepsNodeAngles_) return;
  keepsNodeAngles_ = true;
  states_ = nodeAngles_ + netlist_.nodes.size();
}

// Numbers the torques in netlist order and files each number under its element's group. For kinds
// A, B, A that all give torques, A's columns are 0 and 2, and B's is 1.
void Network::KeepTorques() {
  if (!torqueColumns_.empty()) return;
  torqueColumns_.resize(groups_.size());
  for (const Element& element : netlist_.elements) {
    const ElementKindRow& kind = KindRow(element.kind);
    if (kind.torques == nullptr) continue;
    // The groups hold their members in netlist order.
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (groups_[g].kind == &kind) torqueColumns_[g].push_back(torqueCount_++);
    }
  }
}

void Network::Torques(const SampleView& sample, std::vector<double>& torques) const {
  torques.resize(torqueCount_);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const KindGroup& group = groups_[g];
    if (group.kind->torques == nullptr) continue;
    // Each kind writes its torques packed by member; the loop below scatters them to their netlist
    // columns. The scratch vector is shared by calls to this const method, so they must not
    // overlap.
    groupTorques_.resize(group.elements.size());
    group.kind->torques(group, sample, groupTorques_.data());
    const std::vector<std::size_t>& columns = torqueColumns_[g];
    for (std::size_t s = 0; s < columns.size(); ++s) torques[columns[s]] = groupTorques_[s];
  }
}

void Network::RestState(Eigen::VectorXd& solution, std::vector<double>& states) const {
  solution = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(size_));
  states.assign(states_, 0.0);
  std::map<int, const Element*> started;  // per node, the inertia that gave its start
  for (const Stamped& stamped : stamped_) {
    const Element& element = *stamped.source;
    const std::optional<double> start = netlist_.StartOf(element);
    if (!start) continue;
    // For a kind with history values of its own the start is the first of them; otherwise it is
    // the velocity of the element's first node.
    if (stamped.kind->states > 0) {
      states[stamped.state] = *start;
      continue;
    }
    const int node = stamped.element.first;
    // The reference has no unknown, so a start given there is dropped.
    if (node < 0) continue;
    // emplace keeps the first element entered for a node, so the message can name it. A repeated
    // start is accepted only if exactly equal.
    const auto [other, fresh] = started.emplace(node, &element);
    if (!fresh && solution(node) != *start) {
      throw InputError(netlist_.file, element.line,
                       std::string(stamped.kind->word) + " " + element.name + ": " + stamped.kind->start.key + "=" +
                           FormatDouble(*start) + " differs from " + other->second->name + "'s " +
                           FormatDouble(solution(node)) + " on the same node (line " +
                           std::to_string(other->second->line) + ")");
    }
    solution(node) = *start;
  }
}

std::vector<int> Network::IntegratedUnknowns() const {
  std::vector<int> integrated;
  for (const KindGroup& group : groups_) {
    if (!group.kind->velocityHistory) continue;
    for (const KindGroup::Member& member : group.elements) {
      for (const int node : {member.first, member.second}) {
        if (node >= 0) integrated.push_back(node);
      }
    }
  }
  // Elements that share a node list it repeatedly; sorting brings the repeats together for unique
  // to drop.
  std::sort(integrated.begin(), integrated.end());
  integrated.erase(std::unique(integrated.begin(), integrated.end()), integrated.end());
  return integrated;
}

void Network::BuildPattern() {
  std::vector<std::pair<int, int>> entries;
  entries.reserve(kMaxStamps * stamped_.size() + size_);
  for (const Stamped& stamped : stamped_) {
    if (stamped.kind->places == nullptr) continue;
    for (const auto& [row, column] : stamped.kind->places(stamped.element)) {
      if (row >= 0 && column >= 0) entries.emplace_back(row, column);
    }
  }
  for (const auto& instance : modules_.instances()) {
    for (std::size_t k = 0; k < instance->entries; ++k) {
      // A module's rows and columns count its own declarations; its unknowns translate them to the
      // network's numbers.
      const int row = instance->unknowns[static_cast<std::size_t>(instance->rows[k])];
      const int column = instance->unknowns[static_cast<std::size_t>(instance->columns[k])];
      if (row >= 0 && column >= 0) entries.emplace_back(row, column);
    }
  }
  // Every unknown has its diagonal, so that a row nothing fills is a zero
  // pivot rather than a hole in the pattern.
  for (std::size_t i = 0; i < size_; ++i) entries.emplace_back(static_cast<int>(i), static_cast<int>(i));
  // Must precede the slot lookups below, since a slot is a position in the finished pattern's
  // values.
  matrix_.SetPattern(size_, entries);

  const auto slot = [&](int row, int column) -> std::ptrdiff_t {
    return row >= 0 && column >= 0 ? static_cast<std::ptrdiff_t>(matrix_.Slot(row, column)) : -1;
  };
  for (Stamped& stamped : stamped_) {
    if (stamped.kind->places == nullptr) continue;
    const StampPlaces places = stamped.kind->places(stamped.element);
    for (std::size_t k = 0; k < kMaxStamps; ++k) {
      stamped.slots[k] = static_cast<std::int32_t>(slot(places[k].first, places[k].second));
    }
  }
  for (const auto& instance : modules_.instances()) {
    std::vector<std::ptrdiff_t> slots;
    for (std::size_t k = 0; k < instance->entries; ++k) {
      slots.push_back(slot(instance->unknowns[static_cast<std::size_t>(instance->rows[k])],
                           instance->unknowns[static_cast<std::size_t>(instance->columns[k])]));
    }
    moduleSlots_.push_back(std::move(slots));
  }
}

// The elements' part of the matrix, summed in netlist order; it changes
// only with β.
void Network::Stamp(double beta) {
  // The emptiness test makes the first call stamp even if its β equals the initial 0.
  if (beta == stampedBeta_ && !elementValues_.empty()) return;
  stampedBeta_ = beta;
  elementValues_.assign(matrix_.nonZeros(), 0.0);
  for (const Stamped& stamped : stamped_) {
    if (stamped.kind->stamp == nullptr) continue;
    const StampValues values = stamped.kind->stamp(stamped.element, beta);
    for (std::size_t k = 0; k < kMaxStamps; ++k) {
      // Added rather than assigned, because elements on the same node share matrix entries.
      if (stamped.slots[k] >= 0) elementValues_[static_cast<std::size_t>(stamped.slots[k])] += values[k];
    }
  }
}

// The right side of the step's equations that the modules do not give.
void Network::RightSide(const StepView& step) {
  stepRhs_.setZero(static_cast<Eigen::Index>(size_));
  for (const KindGroup& group : groups_) {
    if (group.kind->rightSide != nullptr) group.kind->rightSide(group, step, stepRhs_);
  }
}

void Network::AdvanceStates(const StepFormula& formula, const Eigen::VectorXd& solution, History& history) const {
  for (const KindGroup& group : groups_) {
    if (group.kind->advance != nullptr) group.kind->advance(group, formula, solution, history);
  }
  if (!keepsNodeAngles_) return;
  // By the step's own formula, as a spring's angle: the node's velocity is
  // the angle's derivative.
  const StepFormula step = formula;  // a copy, which no write to the angles can change
  double* angle = history.states.data() + nodeAngles_;
  double* angleBefore = history.statesBefore.data() + nodeAngles_;
  for (std::size_t n = 0; n < netlist_.nodes.size(); ++n) {
    // Worked out before the shift below overwrites the older angle it needs. The node's position n
    // is also its unknown's index, as nodes are numbered first. With a prediction of 1.0, β = 0.01
    // and a velocity of 50, the new angle is 1.5.
    const double predicted = step.Predicted(angle[n], angleBefore[n]);
    angleBefore[n] = angle[n];
    angle[n] = predicted + step.beta * solution(static_cast<Eigen::Index>(n));
  }
}

void Network::Solve(double time, Eigen::VectorXd& x) {
  std::vector<double>& values = matrix_.values();
  // Starts again from the elements' part alone, so that the modules' values from the previous
  // iteration do not pile up.
  values = elementValues_;
  rhs_ = stepRhs_;
  const auto& instances = modules_.instances();
  for (std::size_t m = 0; m < instances.size(); ++m) {
    const Instance& instance = *instances[m];
    for (std::size_t k = 0; k < instance.entries; ++k) {
      const std::ptrdiff_t slot = moduleSlots_[m][k];
      if (slot >= 0) values[static_cast<std::size_t>(slot)] += instance.values[k];
    }
    for (std::size_t l = 0; l < instance.variables; ++l) {
      const int row = instance.unknowns[l];
      if (row >= 0) rhs_(row) += instance.rhs[l];
    }
  }
  std::size_t suspect = 0;
  // Factorise returns at once when the values equal those it last factorised, so a network without
  // modules is factorised again only when its stamped values change.
  if (!matrix_.Factorise(suspect)) {
    const Unknown at = unknown(suspect);
    Fail(at, "the network's equations are singular at " + Seconds(time) + ": " + at.description +
                 " is not determined (is part of the network free of anything that fixes its velocity, or "
                 "are two constraints fixing the same one?)");
  }
  matrix_.Solve(rhs_, x);
  ++solves_;
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    // An infinite value would otherwise pass SolveStep's test, since its tolerance grows infinite
    // with it.
    if (!std::isfinite(x(i))) {
      const Unknown at = unknown(static_cast<std::size_t>(i));
      Fail(at, at.description + " is not finite at " + Seconds(time));
    }
  }
}

void Network::SolveStep(double end, const StepFormula& formula, bool leftAtEnd, const History& history,
                        Eigen::VectorXd& solution) {
  Stamp(formula.beta);
  RightSide({formula, history, end, leftAtEnd});
  // The previous solution is the first guess at which the modules are evaluated.
  solution = history.last;
  bool settled = false;
  Eigen::Index worst = 0;
  for (int iteration = 0; iteration < kMaxIterations && !settled; ++iteration) {
    // The same equations as the last solve of this step have its answer,
    // which is `solution`.
    if (!modules_.Evaluate(solution, end) && iteration > 0) {
      // Not taken on the first iteration, when `solution` is still the previous step's and does
      // not answer the new right side.
      settled = true;
      break;
    }
    Solve(end, trial_);
    // Without modules the equations are linear and one solve is the answer.
    settled = modules_.empty();
    if (!settled) {
      const Eigen::VectorXd change = (trial_ - solution).cwiseAbs();
      const Eigen::VectorXd scale = trial_.cwiseAbs().cwiseMax(solution.cwiseAbs());
      settled = ((change.array() <= kAbsoluteTolerance + kRelativeTolerance * scale.array()).all());
      // Remembers the unknown that moved most in the latest unsettled iteration, for the message
      // below.
      if (!settled) change.maxCoeff(&worst);
    }
    // Comes after the test, which needs both iterates; the swap hands the older one's storage to
    // the next solve without copying.
    solution.swap(trial_);
  }
  if (!settled) {
    const Unknown at = unknown(static_cast<std::size_t>(worst));
    Fail(at, "the iteration does not settle at " + Seconds(end) + " after " + std::to_string(kMaxIterations) +
                 " iterations; " + at.description + " changes most");
  }
}

}  // namespace rg::host
