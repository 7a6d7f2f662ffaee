#include "simulate/simulation.h"

#include <Eigen/Dense>

#include <array>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "kit/block_set.h"
#include "kit/declarations.h"
#include "kit/host_services.h"
#include "kit/module_api.h"
#include "kit/platform_paths.h"
#include "kit/text.h"
#include "library_search.h"
#include "network_matrix.h"
#include "simulate/csv_writer.h"
#include "source_events.h"

namespace rg::host {
namespace {

constexpr int kMaxIterations = 50;
// The iteration has settled when no unknown moves by more than this.
constexpr double kRelativeTolerance = 1e-10;
constexpr double kAbsoluteTolerance = 1e-12;

// The state just after a jump, as the limit of a backward Euler step of
// vanishing length: this fraction of the step, small enough that what the
// network does in it is below the rounding of its impulse.
constexpr double kJumpStepFraction = 1e-9;

// Runs longer than this report their progress.
constexpr std::chrono::milliseconds kQuietTime{1000};
constexpr std::chrono::milliseconds kProgressInterval{500};

std::string Seconds(double time) { return "t = " + FormatDouble(time) + " s"; }

// One module library, loaded once however many instances use it.
struct LoadedModule {
  std::filesystem::path path;
  std::optional<ModuleApi> api;
  DeclarationList declarations;
  std::size_t instanceSize = 0;
  std::vector<const Declaration*> terminals;
  std::vector<const Declaration*> outputs;
};

struct Instance {
  const Element* element = nullptr;
  LoadedModule* module = nullptr;
  std::size_t variables = 0;
  std::vector<int> unknowns;         // per local variable; -1 for the reference
  std::unique_ptr<BlockSet> blocks;  // the instance's four blocks, from its set-up on
  std::size_t entries = 0;
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> columns;
  std::vector<double> values;  // from the latest call
  std::vector<double> rhs;     // from the latest call type 3

  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance() {
    if (blocks != nullptr) HostServices::Get().ForgetInstance(blocks->instance().handle());
  }

  std::string Name() const { return "module instance " + element->name; }
};

// What an unknown stands for, for the messages about it.
struct Unknown {
  std::string description;
  int line = 0;
};

// A source's value at `time`; with `leftOfSteps` a step that falls on `time`
// still has its value from before.
double SourceValue(const Shape& shape, double time, bool leftOfSteps) {
  if (leftOfSteps && shape.waveform == Waveform::kStep && shape.Jumps(time)) return shape.from;
  return shape.At(time);
}

class Simulator {
 public:
  Simulator(const Netlist& netlist, const SimulationOptions& options, RowSink& sink)
      : netlist_(netlist), options_(options), events_(netlist.elements), sink_(sink) {}

  void Run();

 private:
  [[noreturn]] void Fail(int line, const std::string& cause) const { throw InputError(netlist_.file, line, cause); }

  void LoadModules();
  void NumberUnknowns();
  void SetUpInstance(Instance& instance);
  std::int32_t Call(Instance& instance, std::int32_t callType, const char* name, const double* argument, double* result,
                    const std::string& when);
  void ForwardMessages(const Instance& instance);
  void Evaluate(Instance& instance, const Eigen::VectorXd& x, double time);
  void BuildPattern();
  void StampElements(double beta);
  void StepRightSide(double beta, bool secondOrder, double time, bool leftOfSteps);
  void SolveStep(double end, double beta, bool secondOrder, bool leftAtEnd, Eigen::VectorXd& solution);
  void Advance(double start, double end, double length, bool endsAtEvent);
  bool EvaluateModules(const Eigen::VectorXd& guess, double time);
  void Solve(double time, Eigen::VectorXd& x);
  double SampleTime(long long step) const;
  void SelectColumns();
  void AppendRow(double time, const Eigen::VectorXd& x);
  void Progress(double time, bool last);

  const Netlist& netlist_;
  const SimulationOptions& options_;
  std::map<std::string, int> nodeIndex_;
  std::vector<Unknown> unknowns_;
  std::vector<int> branchOf_;                     // per element: its branch unknown, or -1
  std::vector<std::array<int, 2>> elementNodes_;  // per element: its unknowns, -1 for the reference or none
  // What each step walks, packed apart from the netlist's elements so that a
  // step over a large network reads only these.
  struct Stored {
    int first;  // unknown, -1 for the reference
    int second;
    double value;  // J or k
  };
  std::vector<Stored> inertias_;
  std::vector<Stored> springs_;
  std::vector<std::size_t> sources_;       // element indices of torque and velocity sources
  std::vector<double> springAngle_;        // per spring: its angle [rad] at the last step
  std::vector<double> springAngleBefore_;  // ... and at the step before (BDF2)
  std::vector<std::unique_ptr<LoadedModule>> modules_;
  std::vector<std::unique_ptr<Instance>> instances_;
  SourceEvents events_;
  Eigen::VectorXd previous_;        // the solution at the end of the last step
  Eigen::VectorXd beforePrevious_;  // ... and of the step before (BDF2), or just after a jump it started at
  double historyLength_ = 0.0;      // the last step's length
  bool restart_ = true;             // the last step ended at a jump, or none was taken
  Eigen::VectorXd solution_;        // the step being solved
  Eigen::VectorXd trial_;           // ... and its latest iterate
  Eigen::VectorXd afterJump_;       // the state just after a velocity source's jump
  NetworkMatrix matrix_;
  // Per element the places of its stamps in the matrix's values: a
  // conductance's (i,i), (j,j), (i,j), (j,i); a velocity source's (a,branch),
  // (branch,a), (b,branch), (branch,b); -1 where a node is the reference.
  std::vector<std::array<std::ptrdiff_t, 4>> elementSlots_;
  std::vector<std::vector<std::ptrdiff_t>> moduleSlots_;  // per instance, per matrix entry
  std::vector<double> elementValues_;                     // the elements' part of the matrix for stampedBeta_
  double stampedBeta_ = 0.0;
  Eigen::VectorXd stepRhs_;  // sources and history of the current step
  Eigen::VectorXd rhs_;
  std::vector<double> moduleState_;      // the modules' matrix entries and right sides, this evaluation
  std::vector<double> lastModuleState_;  // ... and the one before
  RowSink& sink_;
  std::vector<std::string> columns_;  // every column the run can give
  std::vector<std::size_t> kept_;     // the columns written, in order
  std::vector<double> row_;           // every column of the latest sample
  std::vector<double> written_;       // the kept ones
  SimulationStats stats_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastProgress_;
  bool progressShown_ = false;
};

void Simulator::LoadModules() {
  std::map<std::filesystem::path, LoadedModule*> byPath;
  HostServices& services = HostServices::Get();
  for (const Element& element : netlist_.elements) {
    if (element.kind != ElementKind::kModule) continue;
    const std::filesystem::path path = FindModuleLibrary(netlist_, element);
    std::error_code error;
    std::filesystem::path key = std::filesystem::weakly_canonical(path, error);
    if (error) key = path;
    LoadedModule* module = nullptr;
    const auto found = byPath.find(key);
    if (found != byPath.end()) {
      module = found->second;
    } else {
      auto loaded = std::make_unique<LoadedModule>();
      loaded->path = path;
      std::string why;
      loaded->api = ModuleApi::Load(path, options_.log, why);
      const std::string what = "module " + element.name + ": " + Utf8FromPath(path) + " ";
      if (!loaded->api) Fail(element.line, what + why);
      const std::int32_t version = loaded->api->GetVersionNumber();
      if (version != kInterfaceVersion) {
        Fail(element.line, what + "speaks interface version " + std::to_string(version) + "; this host speaks " +
                               std::to_string(kInterfaceVersion));
      }
      unsigned char record[kCapabilityRecordSize] = {};
      const std::int32_t init = loaded->api->UDMInit(services.messageCallback(), services.queryCallback(), record);
      if (init != 0) Fail(element.line, what + "returned " + std::to_string(init) + " from UDMInit");
      std::uint16_t size = 0;
      std::memcpy(&size, record + kCapabilityInstanceSizeOffset, sizeof size);
      if (size == 0) Fail(element.line, what + "asks for an InstanceBlock of 0 bytes");
      loaded->instanceSize = size;
      loaded->declarations = ReadDeclarations(*loaded->api);
      if (!loaded->declarations.ended) Fail(element.line, what + "declares terminals and quantities without end");
      loaded->terminals = Terminals(loaded->declarations);
      loaded->outputs = Outputs(loaded->declarations);
      for (const Declaration* terminal : loaded->terminals) {
        if (terminal->nature != kRotationalNature) {
          Fail(element.line, what + "has the terminal " + Quote(terminal->name) + " of nature " +
                                 Quote(terminal->nature) + "; this host simulates " + kRotationalNature +
                                 " terminals only");
        }
      }
      module = loaded.get();
      byPath[key] = module;
      modules_.push_back(std::move(loaded));
    }
    if (element.nodes.size() != module->terminals.size()) {
      std::vector<std::string> names;
      names.reserve(module->terminals.size());
      for (const auto* terminal : module->terminals) names.push_back(Escaped(terminal->name));
      const std::size_t given = element.nodes.size();
      Fail(element.line, "module " + element.name + " has " + std::to_string(given) +
                             (given == 1 ? " node" : " nodes") + " for the " +
                             std::to_string(module->terminals.size()) + " terminals " + Join(names, ", ") + " of " +
                             Utf8FromPath(path.filename()));
    }
    auto instance = std::make_unique<Instance>();
    instance->element = &element;
    instance->module = module;
    instances_.push_back(std::move(instance));
  }
}

void Simulator::NumberUnknowns() {
  for (const std::string& node : netlist_.nodes) {
    nodeIndex_[node] = static_cast<int>(unknowns_.size());
    unknowns_.push_back({"the velocity of node " + Quote(node), netlist_.nodeLines.at(node)});
  }
  nodeIndex_[kReferenceNode] = -1;
  branchOf_.assign(netlist_.elements.size(), -1);
  for (std::size_t e = 0; e < netlist_.elements.size(); ++e) {
    const Element& element = netlist_.elements[e];
    if (element.kind == ElementKind::kVelocitySource) {
      branchOf_[e] = static_cast<int>(unknowns_.size());
      unknowns_.push_back({"the torque of velocity source " + element.name, element.line});
    }
  }
  for (const auto& instance : instances_) {
    const DeclarationList& declarations = instance->module->declarations;
    instance->variables = declarations.entries.size();
    std::size_t terminal = 0;
    for (const Declaration& declaration : declarations.entries) {
      if (declaration.kind == kNodeKindTerminal) {
        instance->unknowns.push_back(nodeIndex_.at(instance->element->nodes[terminal++]));
      } else {
        instance->unknowns.push_back(static_cast<int>(unknowns_.size()));
        unknowns_.push_back({"variable " + Escaped(declaration.name) + " of module instance " + instance->element->name,
                             instance->element->line});
      }
    }
  }
}

void Simulator::ForwardMessages(const Instance& instance) {
  for (const MessageRecord& message : HostServices::Get().TakeMessages()) {
    if (options_.messages == nullptr) continue;
    *options_.messages << netlist_.file << ":" << instance.element->line << ": message from " << instance.Name()
                       << " (level " << message.level << "): " << Escaped(message.text) << '\n';
  }
}

std::int32_t Simulator::Call(Instance& instance, std::int32_t callType, const char* name, const double* argument,
                             double* result, const std::string& when) {
  (void)HostServices::Get().TakeMessages();
  const std::int32_t code = instance.module->api->UDMMain64(callType, name, argument, result,
                                                            instance.blocks->instance().handle(),
                                                            instance.blocks->simulator().handle());
  ForwardMessages(instance);
  (void)HostServices::Get().TakeQueries();
  if (code != kResultOk) {
    Fail(instance.element->line, instance.Name() + ": call type " + std::to_string(callType) + " (" +
                                     CallTypeName(callType) + ") returned " + std::to_string(code) + " (" +
                                     ResultCodeMeaning(code) + ")" + when);
  }
  return code;
}

void Simulator::SetUpInstance(Instance& instance) {
  const std::size_t variables = instance.variables;
  const std::string& name = instance.element->name;
  // Zero-filled blocks at aligned offsets, with room between the slots.
  instance.blocks = std::make_unique<BlockSet>(instance.module->instanceSize, variables, 0, true, 0);
  if (!instance.blocks->layout().Fits()) {
    Fail(instance.element->line, instance.Name() + " has more variables than 16-bit offsets reach");
  }
  HostServices::Get().SetInstance(instance.blocks->instance().handle(),
                                  {name, instance.module->instanceSize, 0, true, instance.element->requests});

  const std::string when = " while setting up";
  Call(instance, kCallInitialise, nullptr, nullptr, nullptr, when);
  // The MatrixBlock gets the room the element declared.
  const std::size_t entries = instance.blocks->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset);
  instance.blocks->ResizeMatrix(entries);
  if (!instance.blocks->layout().Fits()) {
    Fail(instance.element->line,
         instance.Name() + " declares " + std::to_string(entries) + " matrix entries, more than 16-bit offsets reach");
  }
  instance.entries = entries;
  Call(instance, kCallStampMatrix, nullptr, nullptr, nullptr, when);

  const BlockLayout& layout = instance.blocks->layout();
  GlobalBlock& matrix = instance.blocks->matrix();
  instance.rows.resize(entries);
  instance.columns.resize(entries);
  instance.values.resize(entries);
  matrix.ReadBytes(layout.firstIndexOffset, instance.rows.data(), sizeof(std::int32_t) * entries);
  matrix.ReadBytes(layout.secondIndexOffset, instance.columns.data(), sizeof(std::int32_t) * entries);
  matrix.ReadBytes(layout.matrixValueOffset, instance.values.data(), sizeof(double) * entries);
  for (std::size_t k = 0; k < entries; ++k) {
    for (const std::int32_t index : {instance.rows[k], instance.columns[k]}) {
      if (index < 0 || static_cast<std::size_t>(index) >= variables) {
        Fail(instance.element->line, instance.Name() + ": matrix entry " + std::to_string(k) + " has the index " +
                                         std::to_string(index) + ", outside its " + std::to_string(variables) +
                                         " variables");
      }
    }
  }
  instance.rhs.assign(variables, 0.0);

  // Each output must answer to its own name before its values are trusted.
  for (const Declaration* output : instance.module->outputs) {
    double match = 0.0;
    Call(instance, kCallMatchOutputName, output->name.c_str(), nullptr, &match, when);
    if (match != 1.0) {
      Fail(instance.element->line, instance.Name() + " does not know its own output " + Quote(output->name) +
                                       " (call type 5 gave " + FormatDouble(match) + ")");
    }
    // The column shows the name as every message does; --only names it so.
    columns_.push_back(name + "." + Escaped(output->name));
  }
}

void Simulator::Evaluate(Instance& instance, const Eigen::VectorXd& x, double time) {
  std::vector<double> values(instance.variables, 0.0);
  for (std::size_t l = 0; l < instance.variables; ++l) {
    const int unknown = instance.unknowns[l];
    if (unknown >= 0) values[l] = x(unknown);
  }
  BlockSet& blocks = *instance.blocks;
  const BlockLayout& layout = blocks.layout();
  blocks.vector().WriteBytes(layout.valueOffset, values.data(), sizeof(double) * values.size());
  Call(instance, kCallEvaluate, nullptr, nullptr, nullptr, " at " + Seconds(time));
  blocks.vector().ReadBytes(layout.rhsOffset, instance.rhs.data(), sizeof(double) * instance.variables);
  blocks.matrix().ReadBytes(layout.matrixValueOffset, instance.values.data(), sizeof(double) * instance.entries);
}

void Simulator::BuildPattern() {
  const std::size_t count = netlist_.elements.size();
  elementNodes_.assign(count, {-1, -1});
  std::vector<std::pair<int, int>> entries;
  const auto conductance = [&](int i, int j) {
    if (i >= 0) entries.emplace_back(i, i);
    if (j >= 0) entries.emplace_back(j, j);
    if (i >= 0 && j >= 0) {
      entries.emplace_back(i, j);
      entries.emplace_back(j, i);
    }
  };
  for (std::size_t e = 0; e < count; ++e) {
    const Element& element = netlist_.elements[e];
    if (element.kind == ElementKind::kModule) continue;
    const int first = element.nodes.empty() ? -1 : nodeIndex_.at(element.nodes[0]);
    const int second = element.nodes.size() < 2 ? -1 : nodeIndex_.at(element.nodes[1]);
    elementNodes_[e] = {first, second};
    if (element.kind == ElementKind::kInertia) inertias_.push_back({first, second, element.value});
    if (element.kind == ElementKind::kSpring) springs_.push_back({first, second, element.value});
    if (element.kind == ElementKind::kTorqueSource || element.kind == ElementKind::kVelocitySource)
      sources_.push_back(e);
    switch (element.kind) {
      case ElementKind::kInertia: conductance(first, -1); break;
      case ElementKind::kDamper:
      case ElementKind::kSpring: conductance(first, second); break;
      case ElementKind::kVelocitySource:
        for (const int node : {first, second}) {
          if (node < 0) continue;
          entries.emplace_back(node, branchOf_[e]);
          entries.emplace_back(branchOf_[e], node);
        }
        break;
      case ElementKind::kTorqueSource:
      case ElementKind::kModule: break;
    }
  }
  for (const auto& instance : instances_) {
    for (std::size_t k = 0; k < instance->entries; ++k) {
      const int row = instance->unknowns[static_cast<std::size_t>(instance->rows[k])];
      const int column = instance->unknowns[static_cast<std::size_t>(instance->columns[k])];
      if (row >= 0 && column >= 0) entries.emplace_back(row, column);
    }
  }
  // Every unknown has its diagonal, so that a row nothing fills is a zero
  // pivot rather than a hole in the pattern.
  for (std::size_t i = 0; i < unknowns_.size(); ++i) entries.emplace_back(static_cast<int>(i), static_cast<int>(i));
  matrix_.SetPattern(unknowns_.size(), entries);

  const auto slot = [&](int row, int column) -> std::ptrdiff_t {
    return row >= 0 && column >= 0 ? static_cast<std::ptrdiff_t>(matrix_.Slot(row, column)) : -1;
  };
  elementSlots_.assign(count, {-1, -1, -1, -1});
  for (std::size_t e = 0; e < count; ++e) {
    const auto [i, j] = elementNodes_[e];
    switch (netlist_.elements[e].kind) {
      case ElementKind::kInertia:
      case ElementKind::kDamper:
      case ElementKind::kSpring: elementSlots_[e] = {slot(i, i), slot(j, j), slot(i, j), slot(j, i)}; break;
      case ElementKind::kVelocitySource: {
        const int branch = branchOf_[e];
        elementSlots_[e] = {slot(i, branch), slot(branch, i), slot(j, branch), slot(branch, j)};
        break;
      }
      case ElementKind::kTorqueSource:
      case ElementKind::kModule: break;
    }
  }
  moduleSlots_.clear();
  for (const auto& instance : instances_) {
    std::vector<std::ptrdiff_t> slots;
    for (std::size_t k = 0; k < instance->entries; ++k) {
      slots.push_back(slot(instance->unknowns[static_cast<std::size_t>(instance->rows[k])],
                           instance->unknowns[static_cast<std::size_t>(instance->columns[k])]));
    }
    moduleSlots_.push_back(std::move(slots));
  }
  stats_.nonZeros = matrix_.nonZeros();
}

// The elements' part of the matrix when each derivative is (y − ȳ)/β: an
// inertia is the conductance J/β to the reference, a spring k·β.
void Simulator::StampElements(double beta) {
  if (beta == stampedBeta_ && !elementValues_.empty()) return;
  stampedBeta_ = beta;
  elementValues_.assign(matrix_.nonZeros(), 0.0);
  const auto add = [&](std::ptrdiff_t slot, double value) {
    if (slot >= 0) elementValues_[static_cast<std::size_t>(slot)] += value;
  };
  for (std::size_t e = 0; e < netlist_.elements.size(); ++e) {
    const Element& element = netlist_.elements[e];
    const auto& slots = elementSlots_[e];
    double g = 0.0;
    switch (element.kind) {
      case ElementKind::kInertia: g = element.value / beta; break;
      case ElementKind::kDamper: g = element.value; break;
      case ElementKind::kSpring: g = element.value * beta; break;
      case ElementKind::kVelocitySource:
        add(slots[0], 1.0);
        add(slots[1], -1.0);
        add(slots[2], -1.0);
        add(slots[3], 1.0);
        continue;
      case ElementKind::kTorqueSource:
      case ElementKind::kModule: continue;
    }
    add(slots[0], g);
    add(slots[1], g);
    add(slots[2], -g);
    add(slots[3], -g);
  }
}

// The right side of the step's equations that the modules do not give: the
// sources at `time`, the inertias' J/β·ω̄ and the springs' k·θ̄, where ȳ is
// the last value (backward Euler) or (4·y₋₁ − y₋₂)/3 (BDF2).
void Simulator::StepRightSide(double beta, bool secondOrder, double time, bool leftOfSteps) {
  stepRhs_.setZero(static_cast<Eigen::Index>(unknowns_.size()));
  const auto torque = [&](int i, int j, double value) {
    if (i >= 0) stepRhs_(i) -= value;
    if (j >= 0) stepRhs_(j) += value;
  };
  const auto bar = [secondOrder](double last, double before) {
    return secondOrder ? (4.0 * last - before) / 3.0 : last;
  };
  for (const Stored& inertia : inertias_) {
    if (inertia.first >= 0) {
      stepRhs_(inertia.first) += inertia.value / beta * bar(previous_(inertia.first), beforePrevious_(inertia.first));
    }
  }
  for (std::size_t s = 0; s < springs_.size(); ++s) {
    torque(springs_[s].first, springs_[s].second, springs_[s].value * bar(springAngle_[s], springAngleBefore_[s]));
  }
  for (const std::size_t e : sources_) {
    const Element& element = netlist_.elements[e];
    const double value = SourceValue(element.shape, time, leftOfSteps);
    if (element.kind == ElementKind::kTorqueSource) torque(elementNodes_[e][0], elementNodes_[e][1], value);
    else stepRhs_(branchOf_[e]) = value;
  }
}

// Evaluates every module at `guess`; false when none of their matrix
// entries and right sides changed since the last evaluation, so that a solve
// would repeat the last one exactly.
bool Simulator::EvaluateModules(const Eigen::VectorXd& guess, double time) {
  for (const auto& instance : instances_) Evaluate(*instance, guess, time);
  moduleState_.clear();
  for (const auto& instance : instances_) {
    moduleState_.insert(moduleState_.end(), instance->values.begin(), instance->values.end());
    moduleState_.insert(moduleState_.end(), instance->rhs.begin(), instance->rhs.end());
  }
  const bool changed = moduleState_ != lastModuleState_;
  moduleState_.swap(lastModuleState_);
  return changed;
}

void Simulator::Solve(double time, Eigen::VectorXd& x) {
  std::vector<double>& values = matrix_.values();
  values = elementValues_;
  rhs_ = stepRhs_;
  for (std::size_t m = 0; m < instances_.size(); ++m) {
    const Instance& instance = *instances_[m];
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
  if (!matrix_.Factorise(suspect)) {
    const Unknown& unknown = unknowns_[suspect];
    Fail(unknown.line, "the network's equations are singular at " + Seconds(time) + ": " + unknown.description +
                           " is not determined (is part of the network free of anything that fixes its velocity, or "
                           "are two constraints fixing the same one?)");
  }
  matrix_.Solve(rhs_, x);
  ++stats_.solves;
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x(i))) {
      const Unknown& unknown = unknowns_[static_cast<std::size_t>(i)];
      Fail(unknown.line, unknown.description + " is not finite at " + Seconds(time));
    }
  }
}

// Solves the equations of a step that ends at `end`, each derivative taken
// as (y − ȳ)/β, from the state in previous_ (and beforePrevious_ for
// BDF2); `leftAtEnd` takes a step's value from before a jump at `end`.
void Simulator::SolveStep(double end, double beta, bool secondOrder, bool leftAtEnd, Eigen::VectorXd& solution) {
  StampElements(beta);
  StepRightSide(beta, secondOrder, end, leftAtEnd);
  solution = previous_;
  bool settled = false;
  Eigen::Index worst = 0;
  for (int iteration = 0; iteration < kMaxIterations && !settled; ++iteration) {
    // The same equations as the last solve of this step have its answer,
    // which is `solution`.
    if (!EvaluateModules(solution, end) && iteration > 0) {
      settled = true;
      break;
    }
    Solve(end, trial_);
    // Without modules the equations are linear and one solve is the answer.
    settled = instances_.empty();
    if (!settled) {
      const Eigen::VectorXd change = (trial_ - solution).cwiseAbs();
      const Eigen::VectorXd scale = trial_.cwiseAbs().cwiseMax(solution.cwiseAbs());
      settled = ((change.array() <= kAbsoluteTolerance + kRelativeTolerance * scale.array()).all());
      if (!settled) change.maxCoeff(&worst);
    }
    solution.swap(trial_);
  }
  if (!settled) {
    const Unknown& unknown = unknowns_[static_cast<std::size_t>(worst)];
    Fail(unknown.line, "the iteration does not settle at " + Seconds(end) + " after " + std::to_string(kMaxIterations) +
                           " iterations; " + unknown.description + " changes most");
  }
}

// Takes the network from `start` to `end`, `length` later. A step that ends
// at a source's jump uses the value from before it, so that the state at
// `end` is the one the jump starts from; the step after it starts from the
// value after. BDF2 needs the two states before of the step's own spacing,
// both on the same side of every jump: a step without them (the first, the
// one after a jump, a step of another length) is a backward Euler step.
void Simulator::Advance(double start, double end, double length, bool endsAtEvent) {
  const bool bdf2 = options_.method == IntegrationMethod::kBdf2;
  const bool secondOrder = bdf2 && !restart_ && length == historyLength_;
  // Across a velocity source's jump the velocities it fixes jump too, and
  // the inertias on them with their share of the impulse. The backward
  // Euler step from the state before carries that impulse in its torques,
  // as it should; the step after it, though, must take the state just after
  // the jump as its history, not the one before. That state is the limit of
  // a backward Euler step of vanishing length, solved here; only a step of
  // the run's own length has a successor that takes it.
  const bool afterJump = bdf2 && restart_ && !inertias_.empty() && length == netlist_.step &&
                         events_.VelocityJumpsAt(start);
  if (afterJump) SolveStep(start, kJumpStepFraction * length, false, false, afterJump_);
  const double beta = secondOrder ? 2.0 * length / 3.0 : length;
  SolveStep(end, beta, secondOrder, endsAtEvent, solution_);
  for (std::size_t s = 0; s < springs_.size(); ++s) {
    const auto [first, second, k] = springs_[s];
    const double relative = (first >= 0 ? solution_(first) : 0.0) - (second >= 0 ? solution_(second) : 0.0);
    const double angleBar = secondOrder ? (4.0 * springAngle_[s] - springAngleBefore_[s]) / 3.0 : springAngle_[s];
    springAngleBefore_[s] = springAngle_[s];
    springAngle_[s] = angleBar + beta * relative;
  }
  beforePrevious_.swap(previous_);
  previous_.swap(solution_);
  // Angles do not jump: a finite velocity's jump moves none.
  if (afterJump) beforePrevious_.swap(afterJump_);
  historyLength_ = length;
  restart_ = endsAtEvent;
}

// Sample k lies at k·h, from the step's decimal text where it has one, so
// that "1m" gives 0.009 at the ninth sample and not 9·0.001 rounded twice.
double Simulator::SampleTime(long long step) const {
  // Powers of ten up to 10^22 are exact doubles; written out, since a
  // platform's pow need not give them exactly.
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const Netlist& n = netlist_;
  if (n.stepDigits > 0 && n.stepExponent < 0 && n.stepExponent >= -22 && n.stepDigits <= (1LL << 53) / (step + 1)) {
    const double scale = kPowersOfTen[-n.stepExponent];
    // Both are integers below 2⁵³ and the power exact: one correctly rounded division.
    if (static_cast<double>(n.stepDigits) / scale == n.step) return static_cast<double>(n.stepDigits * step) / scale;
  }
  return static_cast<double>(step) * n.step;
}

void Simulator::SelectColumns() {
  kept_.clear();
  kept_.push_back(0);
  if (options_.only.empty()) {
    for (std::size_t c = 1; c < columns_.size(); ++c) kept_.push_back(c);
  } else {
    for (const std::string& name : options_.only) {
      const auto found = std::find(columns_.begin() + 1, columns_.end(), name);
      if (found == columns_.end()) {
        const std::vector<std::string> columns(columns_.begin() + 1, columns_.end());
        throw InputError(netlist_.file, 0,
                         "--only: no node or module output is named " + Quote(name) + " (the columns are " +
                             Join(columns, ", ") + ")");
      }
      const auto index = static_cast<std::size_t>(found - columns_.begin());
      if (std::find(kept_.begin(), kept_.end(), index) == kept_.end()) kept_.push_back(index);
    }
  }
  std::vector<std::string> heads;
  heads.reserve(kept_.size());
  for (const std::size_t c : kept_) heads.push_back(columns_[c]);
  sink_.Begin(heads);
}

void Simulator::AppendRow(double time, const Eigen::VectorXd& x) {
  row_.assign(columns_.size(), 0.0);
  row_[0] = time;
  for (std::size_t node = 0; node < netlist_.nodes.size(); ++node) row_[1 + node] = x(static_cast<Eigen::Index>(node));
  std::size_t column = 1 + netlist_.nodes.size();
  for (const auto& instance : instances_) {
    for (std::size_t k = 0; k < instance->module->outputs.size(); ++k) {
      const double argument = static_cast<double>(k + 1);
      double value = 0.0;
      Call(*instance, kCallOutputValue, nullptr, &argument, &value, " at " + Seconds(time));
      row_[column++] = value;
    }
  }
  written_.resize(kept_.size());
  for (std::size_t k = 0; k < kept_.size(); ++k) written_[k] = row_[kept_[k]];
  sink_.Row(written_);
}

void Simulator::Progress(double time, bool last) {
  if (options_.progress == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (!last && (now - started_ < kQuietTime || now - lastProgress_ < kProgressInterval)) return;
  if (last && !progressShown_) return;
  lastProgress_ = now;
  progressShown_ = true;
  char text[96];
  // Both times stay within the run, so the line fits; a cut one would do no harm.
  (void)std::snprintf(text, sizeof text, "simulate: t = %.6g s of %.6g s (%.0f%%)", time, netlist_.stop,
                      100.0 * time / netlist_.stop);
  // A terminal redraws one line in place; a file or a pipe gets one line a report.
  if (options_.progressOnTerminal) {
    *options_.progress << '\r' << text << (last ? "\n" : "") << std::flush;
  } else if (!last) {
    *options_.progress << text << '\n' << std::flush;
  }
}

void Simulator::Run() {
  const ScopedServiceLog serviceLog(options_.log);
  started_ = std::chrono::steady_clock::now();
  columns_.push_back("time");
  for (const std::string& node : netlist_.nodes) columns_.push_back(node);
  LoadModules();
  NumberUnknowns();
  for (const auto& instance : instances_) SetUpInstance(*instance);
  SelectColumns();

  const auto n = static_cast<Eigen::Index>(unknowns_.size());
  previous_ = Eigen::VectorXd::Zero(n);
  // The rest state, as the modules see it.
  for (const auto& instance : instances_) Evaluate(*instance, previous_, 0.0);
  AppendRow(0.0, previous_);

  beforePrevious_ = previous_;
  BuildPattern();
  springAngle_.assign(springs_.size(), 0.0);
  springAngleBefore_ = springAngle_;

  // The step is a constant of the run; only a last step that would pass
  // the end is cut short to end on it, and one that holds a source's jump is
  // split there.
  const double h = netlist_.step;
  const auto steps = static_cast<long long>(std::ceil(netlist_.stop / h - 1e-9));
  double time = 0.0;
  for (long long step = 1; step <= steps; ++step) {
    double next = SampleTime(step);
    double length = h;
    if (step == steps && next >= netlist_.stop) {
      if (next - netlist_.stop > 1e-9 * h) length = netlist_.stop - time;
      next = netlist_.stop;
    }
    // A source's jump between samples ends a step of its own there; the
    // samples stay at whole steps.
    bool split = false;
    for (std::optional<double> event; (event = events_.Inside(time, next));) {
      Advance(time, *event, *event - time, true);
      time = *event;
      split = true;
    }
    Advance(time, next, split ? next - time : length, events_.At(next));
    time = next;
    if (step % options_.every == 0 || step == steps) AppendRow(time, previous_);
    Progress(time, false);
  }
  Progress(time, true);
  stats_.steps = steps;
  stats_.unknowns = unknowns_.size();
  stats_.factorisations = matrix_.factorisations();
  if (options_.stats != nullptr) *options_.stats = stats_;
}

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
  Simulator(netlist, options, sink).Run();
}

SimulationResult Simulate(const Netlist& netlist, const SimulationOptions& options) {
  SimulationResult result;
  CollectingSink sink(result);
  Simulate(netlist, options, sink);
  return result;
}

}  // namespace rg::host
