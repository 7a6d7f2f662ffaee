/*
 * Simulates a rotational network with backward Euler steps and keeps a row of results for each
 * step in memory. Run loads the module libraries, numbers the unknowns, sets up the instances and
 * records the state at rest. Each step then repeats Evaluate, Assemble and Solve until the
 * solution agrees with the guess it was built from. Between steps the network's state is the last
 * solution and the spring angles; modules keep their own in their instance blocks. Failures the
 * simulator detects are thrown as an InputError carrying a netlist line.
 */
#include "host/simulation.h"

#include <Eigen/Dense>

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

#include "host/declarations.h"
#include "host/global_block.h"
#include "host/host_services.h"
#include "host/module_api.h"
#include "host/platform_paths.h"

namespace rg::host {
namespace {

// Solves allowed per time step. A step that has not settled by then ends the run with an error
// naming the unknown that moved most, so an unsettled state is never carried into the next step.
constexpr int kMaxIterations = 50;
// The iteration has settled when no unknown moves by more than this.
constexpr double kRelativeTolerance = 1e-10;
// Added to the relative part so that an unknown near 0 can settle too. At a velocity of 100 the
// allowed change is 1e-12 + 1e-10 · 100, about 1e-8; at 0 it is 1e-12 alone.
constexpr double kAbsoluteTolerance = 1e-12;
constexpr std::size_t kSimulatorBlockSize = 64;

// Runs longer than this report their progress.
constexpr std::chrono::milliseconds kQuietTime{1000};
constexpr std::chrono::milliseconds kProgressInterval{250};

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string Seconds(double time) { return "t = " + FormatDouble(time) + " s"; }

// One module library, loaded once however many instances use it.
struct LoadedModule {
  std::filesystem::path path;
  std::optional<ModuleApi> api;
  DeclarationList declarations;
  std::size_t instanceSize = 0;
  // These pointers are taken from `declarations`, which therefore has to stay unchanged once the
  // two lists are built.
  std::vector<const Declaration*> terminals;
  std::vector<const Declaration*> outputs;
};

struct Instance {
  const Element* element = nullptr;
  LoadedModule* module = nullptr;
  std::size_t variables = 0;
  std::vector<int> unknowns;  // per local variable; -1 for the reference
  GlobalBlock instance;
  GlobalBlock simulator;
  GlobalBlock vector;
  GlobalBlock matrix;
  std::size_t entries = 0;
  // Local variable indices of the matrix entries, read and range-checked once during setup. Later
  // calls refresh only the values, so a module cannot move an entry after call type 2.
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> columns;
  std::vector<double> values;  // from the latest call
  std::vector<double> rhs;     // from the latest call type 3

  // Not copyable, because two copies would forget the same handle. The destructor's body runs
  // before the members are destroyed, so the host services drop the handle while the block behind
  // it still exists.
  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance() {
    if (instance.handle() != nullptr) HostServices::Get().ForgetInstance(instance.handle());
  }

  std::string Name() const { return "module instance " + element->name; }
};

// What an unknown stands for, for the messages about it.
struct Unknown {
  std::string description;
  int line = 0;
};

// Copies the bytes out, so the offset need not suit T's alignment. A value that does not fit
// wholly inside the bytes reads as zero. The offset is compared first because the unsigned
// subtraction would otherwise wrap round.
template <typename T>
T Decode(const std::vector<unsigned char>& bytes, std::size_t offset) {
  T value{};
  if (offset <= bytes.size() && bytes.size() - offset >= sizeof value) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

class Simulator {
 public:
  // Both arguments are held by reference and have to outlive the simulator.
  Simulator(const Netlist& netlist, const SimulationOptions& options) : netlist_(netlist), options_(options) {}

  // Good for one call: it appends to the member lists and moves the result out at the end.
  SimulationResult Run();

 private:
  [[noreturn]] void Fail(int line, const std::string& cause) const { throw InputError(netlist_.file, line, cause); }

  std::filesystem::path ResolveLibrary(const Element& element) const;
  void LoadModules();
  void NumberUnknowns();
  void SetUpInstance(Instance& instance);
  std::int32_t Call(Instance& instance, std::int32_t callType, const char* name, const double* argument,
                    double* result, const std::string& when);
  void ForwardMessages(const Instance& instance);
  void Evaluate(Instance& instance, const Eigen::VectorXd& x, double time);
  void Assemble(double h, double time, Eigen::MatrixXd& a, Eigen::VectorXd& b) const;
  Eigen::VectorXd Solve(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, double time);
  void AppendRow(double time, const Eigen::VectorXd& x);
  void Progress(double time, bool last);

  const Netlist& netlist_;
  const SimulationOptions& options_;
  std::map<std::string, int> nodeIndex_;
  std::vector<Unknown> unknowns_;
  std::vector<int> branchOf_;            // per element: its branch unknown, or -1
  std::vector<double> springAngle_;      // per element: the spring's angle [rad]
  std::vector<std::unique_ptr<LoadedModule>> modules_;
  // Declared after modules_ and so destroyed before it: no instance outlives the library it points
  // to, even when an error ends the run early.
  std::vector<std::unique_ptr<Instance>> instances_;
  Eigen::VectorXd previous_;             // the solution at the end of the last step
  // A copy of the matrix that factors_ was computed from. The two are replaced together, since
  // Solve decides by this copy whether the factors still hold.
  std::optional<Eigen::MatrixXd> factoredMatrix_;
  std::optional<Eigen::FullPivLU<Eigen::MatrixXd>> factors_;
  SimulationResult result_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastProgress_;
  bool progressShown_ = false;
};

// Tries each folder in turn, first with the name as written and then with the library suffix
// added. A bare name `gear` is thus sought in the netlist's folder in both forms before the
// program's folder; `sub/gear` is sought beside the netlist only. The first path that exists wins,
// and failing that the error lists every path tried.
std::filesystem::path Simulator::ResolveLibrary(const Element& element) const {
  const std::filesystem::path written(element.library);
  std::vector<std::filesystem::path> folders;
  // A path from the root names its place on its own; on Windows one without a
  // drive (\\dir\\x.dll, or /dir/x.dll under Wine) is on the current drive.
  if (written.is_absolute() || written.has_root_directory()) {
    // An empty folder leaves the written path as it is.
    folders.emplace_back();
  } else {
    folders.push_back(netlist_.directory);
    // A bare name is also looked for where this program lives, which is where
    // the build puts the modules.
    if (!written.has_parent_path()) {
      const std::filesystem::path programDirectory = ProgramDirectory();
      if (!programDirectory.empty()) folders.push_back(programDirectory);
    }
  }
  std::vector<std::string> tried;
  for (const std::filesystem::path& folder : folders) {
    for (const std::filesystem::path& name : {written, std::filesystem::path(element.library + LibrarySuffix())}) {
      std::filesystem::path candidate = folder.empty() ? name : folder / name;
      std::error_code error;
      if (std::filesystem::exists(candidate, error)) return candidate;
      tried.push_back(candidate.string());
      // The name already ends in the suffix, so the second form would only double it.
      if (written.has_extension() && written.extension() == LibrarySuffix()) break;
    }
  }
  std::string list;
  for (std::size_t i = 0; i < tried.size(); ++i) list += (i == 0 ? "" : ", ") + tried[i];
  Fail(element.line, "module " + element.name + ": no library " + Quote(element.library) + " (looked for " + list + ")");
}

void Simulator::LoadModules() {
  std::map<std::filesystem::path, LoadedModule*> byPath;
  HostServices& services = HostServices::Get();
  for (const Element& element : netlist_.elements) {
    if (element.kind != ElementKind::kModule) continue;
    const std::filesystem::path path = ResolveLibrary(element);
    std::error_code error;
    // Different spellings of one path share a key and so one loaded library. If the path cannot be
    // resolved, the spelling itself is the key.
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
      const std::string what = "module " + element.name + ": " + path.string() + " ";
      if (!loaded->api) Fail(element.line, what + why);
      // The version is checked before any other call, since the meaning of the records and call
      // types that follow depends on it. These checks run once per library; the node count further
      // down is checked for each element.
      const std::int32_t version = loaded->api->GetVersionNumber();
      if (version != kInterfaceVersion) {
        Fail(element.line, what + "speaks interface version " + std::to_string(version) + "; this host speaks " +
                               std::to_string(kInterfaceVersion));
      }
      unsigned char record[kCapabilityRecordSize] = {};
      const std::int32_t init = loaded->api->UDMInit(services.messageCallback(), services.queryCallback(), record);
      if (init != 0) Fail(element.line, what + "returned " + std::to_string(init) + " from UDMInit");
      std::uint16_t size = 0;
      // The size is a 16-bit field of the record the module has just filled, so an instance block
      // has at most 65535 bytes. The record starts zeroed, and a module that leaves the field
      // alone is refused below.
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
    // NumberUnknowns hands out the element's nodes one per terminal without a bounds check, and
    // relies on this comparison.
    if (element.nodes.size() != module->terminals.size()) {
      std::string names;
      for (std::size_t i = 0; i < module->terminals.size(); ++i) {
        names += (i == 0 ? "" : ", ") + module->terminals[i]->name;
      }
      const std::size_t given = element.nodes.size();
      Fail(element.line, "module " + element.name + " has " + std::to_string(given) + (given == 1 ? " node" : " nodes") +
                             " for the " + std::to_string(module->terminals.size()) + " terminals " + names + " of " +
                             path.filename().string());
    }
    auto instance = std::make_unique<Instance>();
    instance->element = &element;
    instance->module = module;
    instances_.push_back(std::move(instance));
  }
}

// Nodes come first, then one torque per velocity source, then the modules' own variables. With two
// nodes, one velocity source and a module of two terminals and one inner variable, the nodes are 0
// and 1, the torque 2 and the variable 3, and the module's map is {0, 1, 3}. AppendRow depends on
// the nodes being first. Needs the instances that LoadModules creates.
void Simulator::NumberUnknowns() {
  for (const std::string& node : netlist_.nodes) {
    nodeIndex_[node] = static_cast<int>(unknowns_.size());
    unknowns_.push_back({"the velocity of node " + Quote(node), netlist_.nodeLines.at(node)});
  }
  nodeIndex_[kReferenceNode] = -1;
  branchOf_.assign(netlist_.elements.size(), -1);
  springAngle_.assign(netlist_.elements.size(), 0.0);
  for (std::size_t e = 0; e < netlist_.elements.size(); ++e) {
    const Element& element = netlist_.elements[e];
    // A velocity source's torque does not follow from the velocities, unlike that of the other
    // built-in elements, so it has to be solved for.
    if (element.kind == ElementKind::kVelocitySource) {
      branchOf_[e] = static_cast<int>(unknowns_.size());
      unknowns_.push_back({"the torque of velocity source " + element.name, element.line});
    }
  }
  for (const auto& instance : instances_) {
    const DeclarationList& declarations = instance->module->declarations;
    instance->variables = declarations.entries.size();
    // Counts terminals only, as inner variables may stand between them in the declaration order.
    std::size_t terminal = 0;
    for (const Declaration& declaration : declarations.entries) {
      if (declaration.kind == kNodeKindTerminal) {
        instance->unknowns.push_back(nodeIndex_.at(instance->element->nodes[terminal++]));
      } else {
        instance->unknowns.push_back(static_cast<int>(unknowns_.size()));
        unknowns_.push_back({"variable " + declaration.name + " of module instance " + instance->element->name,
                             instance->element->line});
      }
    }
  }
}

void Simulator::ForwardMessages(const Instance& instance) {
  for (const MessageRecord& message : HostServices::Get().TakeMessages()) {
    if (options_.messages == nullptr) continue;
    *options_.messages << netlist_.file << ":" << instance.element->line << ": message from " << instance.Name()
                       << " (level " << message.level << "): " << message.text << '\n';
  }
}

// Makes one call into a module. Messages left from earlier are dropped first, so that those
// forwarded belong to this instance, and queries are emptied afterwards. Any result but kResultOk
// ends the run; `when` completes the error text.
std::int32_t Simulator::Call(Instance& instance, std::int32_t callType, const char* name, const double* argument,
                             double* result, const std::string& when) {
  (void)HostServices::Get().TakeMessages();
  const std::int32_t code = instance.module->api->UDMMain64(callType, name, argument, result, instance.instance.handle(),
                                                           instance.simulator.handle());
  // Forwarded before the result is checked, so that a module's own explanation reaches the user
  // even when the call failed.
  ForwardMessages(instance);
  (void)HostServices::Get().TakeQueries();
  if (code != kResultOk) {
    Fail(instance.element->line, instance.Name() + ": call type " + std::to_string(callType) + " (" +
                                     CallTypeName(callType) + ") returned " + std::to_string(code) + " (" +
                                     ResultCodeMeaning(code) + ")" + when);
  }
  return code;
}

// Creates the blocks and makes the calls in the order the data needs: call type 1 gives the number
// of matrix entries, which sizes the matrix block; call type 2 then fills in their indices.
// Appends the output columns too, so instances must be set up in the order AppendRow visits them.
void Simulator::SetUpInstance(Instance& instance) {
  const std::size_t variables = instance.variables;
  const std::string& name = instance.element->name;
  instance.instance = GlobalBlock(instance.module->instanceSize);
  instance.simulator = GlobalBlock(kSimulatorBlockSize);
  // Values first, right-hand sides behind them; offsets of 0 are valid.
  instance.vector = GlobalBlock(16 * variables);
  // A small block for the time being, as the number of entries is known only after the first call.
  instance.matrix = GlobalBlock(8);
  // Offsets are stored in 16 bits and the right-hand sides begin at 8 · variables: 8191 variables
  // give 65528, which fits, and 8192 give 65536, which does not.
  if (8 * variables > std::numeric_limits<std::uint16_t>::max()) {
    Fail(instance.element->line, instance.Name() + " has more variables than 16-bit offsets reach");
  }
  instance.simulator.Put<ModuleMemoryHandle>(kSimulatorVectorHandleOffset, instance.vector.handle());
  instance.simulator.Put<std::uint16_t>(kSimulatorValueOffsetAt, 0);
  instance.simulator.Put(kSimulatorRhsOffsetAt, static_cast<std::uint16_t>(8 * variables));
  instance.simulator.Put<ModuleMemoryHandle>(kSimulatorMatrixHandleOffset, instance.matrix.handle());
  // Registered before the first call into the module; the destructor of Instance takes it back.
  HostServices::Get().SetInstance(instance.instance.handle(), {name, instance.module->instanceSize, 0});

  const std::string when = " while setting up";
  Call(instance, kCallInitialise, nullptr, nullptr, nullptr, when);
  // The MatrixBlock gets the room the element declared: first indices,
  // second indices, values.
  const std::size_t entries = instance.simulator.Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset);
  if (8 * entries > std::numeric_limits<std::uint16_t>::max()) {
    Fail(instance.element->line, instance.Name() + " declares " + std::to_string(entries) +
                                     " matrix entries, more than 16-bit offsets reach");
  }
  instance.entries = entries;
  // An entry takes two 4-byte indices and an 8-byte value. With 3 entries the first indices start
  // at 0, the second at 12 and the values at 24, 48 bytes in all. The new block has its own
  // handle, so the simulator block is given it again.
  instance.matrix = GlobalBlock(entries == 0 ? 8 : 16 * entries);
  instance.simulator.Put<ModuleMemoryHandle>(kSimulatorMatrixHandleOffset, instance.matrix.handle());
  instance.simulator.Put<std::uint16_t>(kSimulatorFirstIndexOffsetAt, 0);
  instance.simulator.Put(kSimulatorSecondIndexOffsetAt, static_cast<std::uint16_t>(4 * entries));
  instance.simulator.Put(kSimulatorMatrixValueOffsetAt, static_cast<std::uint16_t>(8 * entries));
  Call(instance, kCallStampMatrix, nullptr, nullptr, nullptr, when);

  const std::vector<unsigned char> matrix = instance.matrix.Read();
  instance.rows.resize(entries);
  instance.columns.resize(entries);
  instance.values.resize(entries);
  for (std::size_t k = 0; k < entries; ++k) {
    instance.rows[k] = Decode<std::int32_t>(matrix, 4 * k);
    instance.columns[k] = Decode<std::int32_t>(matrix, 4 * entries + 4 * k);
    instance.values[k] = Decode<double>(matrix, 8 * entries + 8 * k);
    // Assemble uses these as subscripts without looking again, so an index outside the module's
    // variables has to stop here.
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
    // Starts at 0, so a module that returns success without writing an answer counts as not
    // knowing the name.
    double match = 0.0;
    Call(instance, kCallMatchOutputName, output->name.c_str(), nullptr, &match, when);
    if (match != 1.0) {
      Fail(instance.element->line, instance.Name() + " does not know its own output " + Quote(output->name) +
                                       " (call type 5 gave " + FormatDouble(match) + ")");
    }
    result_.columns.push_back(name + "." + output->name);
  }
}

// Shows the module the state `x` and takes back its right-hand sides and matrix values for
// Assemble. Terminals on the reference see a velocity of 0. The whole vector block is rewritten,
// which clears the right-hand sides of the call before.
void Simulator::Evaluate(Instance& instance, const Eigen::VectorXd& x, double time) {
  std::vector<unsigned char> vector(16 * instance.variables, 0);
  for (std::size_t l = 0; l < instance.variables; ++l) {
    const int unknown = instance.unknowns[l];
    const double value = unknown < 0 ? 0.0 : x(unknown);
    std::memcpy(vector.data() + 8 * l, &value, sizeof value);
  }
  instance.vector.Write(vector);
  Call(instance, kCallEvaluate, nullptr, nullptr, nullptr, " at " + Seconds(time));
  const std::vector<unsigned char> after = instance.vector.Read();
  for (std::size_t l = 0; l < instance.variables; ++l) {
    instance.rhs[l] = Decode<double>(after, 8 * instance.variables + 8 * l);
  }
  // The host does not clear the matrix block between calls, so an entry the module does not write
  // keeps its earlier value.
  const std::vector<unsigned char> matrix = instance.matrix.Read();
  for (std::size_t k = 0; k < instance.entries; ++k) {
    instance.values[k] = Decode<double>(matrix, 8 * instance.entries + 8 * k);
  }
}

// Builds the linear system of one backward Euler step of length `h` ending at `time`. A node's row
// balances the torques leaving it, and a velocity source's row fixes a velocity difference. Reads
// the state at the start of the step and the modules' latest values, and changes neither, so it
// can be repeated within a step.
void Simulator::Assemble(double h, double time, Eigen::MatrixXd& a, Eigen::VectorXd& b) const {
  const auto n = static_cast<Eigen::Index>(unknowns_.size());
  a.setZero(n, n);
  b.setZero(n);
  // A two-node conductance g between unknowns i and j (either may be the
  // reference, -1).
  const auto conductance = [&](int i, int j, double g) {
    if (i >= 0) a(i, i) += g;
    if (j >= 0) a(j, j) += g;
    if (i >= 0 && j >= 0) {
      a(i, j) -= g;
      a(j, i) -= g;
    }
  };
  // A torque that leaves node i and enters node j, moved to the right side.
  const auto torque = [&](int i, int j, double value) {
    if (i >= 0) b(i) -= value;
    if (j >= 0) b(j) += value;
  };
  for (std::size_t e = 0; e < netlist_.elements.size(); ++e) {
    const Element& element = netlist_.elements[e];
    const int first = element.nodes.empty() ? -1 : nodeIndex_.at(element.nodes[0]);
    const int second = element.nodes.size() < 2 ? -1 : nodeIndex_.at(element.nodes[1]);
    switch (element.kind) {
      case ElementKind::kInertia:
        // J·(ω − ω_prev)/h leaves the node into the reference.
        if (first >= 0) {
          // With J = 2, h = 0.01 and a previous velocity of 3, the diagonal gains 200 and the
          // right side 600; alone on its node, the inertia keeps its velocity of 3.
          a(first, first) += element.value / h;
          b(first) += element.value / h * previous_(first);
        }
        break;
      case ElementKind::kDamper: conductance(first, second, element.value); break;
      case ElementKind::kSpring:
        // k·(θ_prev + h·(ω_first − ω_second)).
        conductance(first, second, element.value * h);
        // The angle at the start of the step gives a known torque. With k = 100, h = 0.01 and an
        // angle of 0.02, the spring acts as a conductance of 1 beside a torque of 2.
        torque(first, second, element.value * springAngle_[e]);
        break;
      case ElementKind::kTorqueSource: torque(first, second, element.shape.At(time)); break;
      case ElementKind::kVelocitySource: {
        // The branch row reads ω_second − ω_first = value, and the node rows let the unknown
        // torque leave the first node and enter the second. With the first node on the reference
        // and a value of 5, the second turns at 5.
        const int branch = branchOf_[e];
        if (first >= 0) {
          a(first, branch) += 1.0;
          a(branch, first) -= 1.0;
        }
        if (second >= 0) {
          a(second, branch) -= 1.0;
          a(branch, second) += 1.0;
        }
        b(branch) = element.shape.At(time);
        break;
      }
      case ElementKind::kModule: break;
    }
  }
  for (const auto& instance : instances_) {
    for (std::size_t k = 0; k < instance->entries; ++k) {
      const int row = instance->unknowns[static_cast<std::size_t>(instance->rows[k])];
      const int column = instance->unknowns[static_cast<std::size_t>(instance->columns[k])];
      // The reference has no equation and its velocity is 0, so entries in its row or column drop
      // out. Two terminals on one node add up in the same place.
      if (row >= 0 && column >= 0) a(row, column) += instance->values[k];
    }
    for (std::size_t l = 0; l < instance->variables; ++l) {
      const int row = instance->unknowns[l];
      if (row >= 0) b(row) += instance->rhs[l];
    }
  }
}

// Solves the assembled system, or throws with the name of the unknown at fault. The matrix is
// compared exactly, so the smallest change in `h` or a module's value brings a new factorisation.
// Full pivoting is what lets a singular matrix be recognised and its null space be examined.
Eigen::VectorXd Simulator::Solve(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, double time) {
  // Most steps see the matrix of the step before; its factors are kept.
  if (!factoredMatrix_ || factoredMatrix_->rows() != a.rows() || *factoredMatrix_ != a) {
    factors_.emplace(a);
    factoredMatrix_ = a;
  }
  if (!factors_->isInvertible()) {
    // The unknown that weighs most in a null vector is the one nothing fixes;
    // of several that weigh alike (two sources fixing one velocity) the
    // first in the netlist is named.
    const Eigen::VectorXd weights = factors_->kernel().col(0).cwiseAbs();
    const double heaviest = weights.maxCoeff();
    // With weights 0, 0.9999999 and 1 the bound is 0.999999, and the search stops at the second.
    // The heaviest itself always passes, so the loop ends within the vector.
    Eigen::Index worst = 0;
    while (weights(worst) < heaviest * (1.0 - 1e-6)) ++worst;
    const Unknown& unknown = unknowns_[static_cast<std::size_t>(worst)];
    Fail(unknown.line, "the network's equations are singular at " + Seconds(time) + ": " + unknown.description +
                           " is not determined (is part of the network free of anything that fixes its velocity, or "
                           "are two constraints fixing the same one?)");
  }
  Eigen::VectorXd x = factors_->solve(b);
  // Infinity or NaN, from a module's values or an overflow, would otherwise spread through
  // previous_ into every later step.
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x(i))) {
      const Unknown& unknown = unknowns_[static_cast<std::size_t>(i)];
      Fail(unknown.line, unknown.description + " is not finite at " + Seconds(time));
    }
  }
  return x;
}

// Writes the values in the order of the columns: time, nodes, then each instance's outputs. The
// outputs come from the modules as the last Evaluate left them, so that call has to belong to this
// row.
void Simulator::AppendRow(double time, const Eigen::VectorXd& x) {
  std::vector<double> row;
  row.reserve(result_.columns.size());
  row.push_back(time);
  for (std::size_t node = 0; node < netlist_.nodes.size(); ++node) row.push_back(x(static_cast<Eigen::Index>(node)));
  for (const auto& instance : instances_) {
    for (std::size_t k = 0; k < instance->module->outputs.size(); ++k) {
      // Outputs are numbered from 1 and passed as a double: the first is asked for with 1.0.
      const double argument = static_cast<double>(k + 1);
      double value = 0.0;
      Call(*instance, kCallOutputValue, nullptr, &argument, &value, " at " + Seconds(time));
      row.push_back(value);
    }
  }
  result_.rows.push_back(std::move(row));
}

void Simulator::Progress(double time, bool last) {
  if (options_.progress == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (!last && (now - started_ < kQuietTime || now - lastProgress_ < kProgressInterval)) return;
  // A run too short to have shown any progress gets no closing line either.
  if (last && !progressShown_) return;
  lastProgress_ = now;
  progressShown_ = true;
  char text[96];
  // Both times stay within the run, so the line fits; a cut one would do no harm.
  (void)std::snprintf(text, sizeof text, "\rsimulate: t = %.6g s of %.6g s (%.0f%%)", time, netlist_.stop,
                      100.0 * time / netlist_.stop);
  *options_.progress << text << (last ? "\n" : "") << std::flush;
}

SimulationResult Simulator::Run() {
  const ScopedServiceLog serviceLog(options_.log);
  started_ = std::chrono::steady_clock::now();
  result_.columns.push_back("time");
  for (const std::string& node : netlist_.nodes) result_.columns.push_back(node);
  LoadModules();
  NumberUnknowns();
  // Follows NumberUnknowns, which counts the variables that the blocks are sized by.
  for (const auto& instance : instances_) SetUpInstance(*instance);

  const auto n = static_cast<Eigen::Index>(unknowns_.size());
  previous_ = Eigen::VectorXd::Zero(n);
  // The rest state, as the modules see it.
  for (const auto& instance : instances_) Evaluate(*instance, previous_, 0.0);
  // Every unknown is 0 in this row, even the velocity a source would impose at time 0; the sources
  // first act at the end of step 1.
  AppendRow(0.0, previous_);

  // A stop of 1 with a step of 0.3 gives 4 steps, the last one 0.1 long. The small deduction keeps
  // a quotient that rounds to just above 3 from adding a fourth step of almost no length.
  const auto steps = static_cast<long long>(std::ceil(netlist_.stop / netlist_.step - 1e-9));
  Eigen::MatrixXd a;
  Eigen::VectorXd b;
  double time = 0.0;
  for (long long step = 1; step <= steps; ++step) {
    // Multiplied out rather than summed, so rounding does not build up over a long run. The last
    // step is cut to end at the stop time.
    const double next = std::min(static_cast<double>(step) * netlist_.step, netlist_.stop);
    const double h = next - time;
    Eigen::VectorXd guess = previous_;
    Eigen::VectorXd solution;
    bool settled = false;
    Eigen::Index worst = 0;
    for (int iteration = 0; iteration < kMaxIterations && !settled; ++iteration) {
      for (const auto& instance : instances_) Evaluate(*instance, guess, next);
      Assemble(h, next, a, b);
      solution = Solve(a, b, next);
      // Without modules the equations are linear and one solve is the answer.
      settled = instances_.empty();
      if (!settled) {
        const Eigen::VectorXd change = (solution - guess).cwiseAbs();
        const Eigen::VectorXd scale = solution.cwiseAbs().cwiseMax(guess.cwiseAbs());
        settled = ((change.array() <= kAbsoluteTolerance + kRelativeTolerance * scale.array()).all());
        if (!settled) change.maxCoeff(&worst);
      }
      guess = solution;
    }
    if (!settled) {
      const Unknown& unknown = unknowns_[static_cast<std::size_t>(worst)];
      Fail(unknown.line, "the iteration does not settle at " + Seconds(next) + " after " +
                             std::to_string(kMaxIterations) + " iterations; " + unknown.description +
                             " changes most");
    }
    // Angles advance only after the step has settled, because each iteration needs the angle at
    // its start. The end velocity is used, as in Assemble: a difference of 2 over h = 0.01 adds
    // 0.02.
    for (std::size_t e = 0; e < netlist_.elements.size(); ++e) {
      const Element& element = netlist_.elements[e];
      if (element.kind != ElementKind::kSpring) continue;
      const int first = nodeIndex_.at(element.nodes[0]);
      const int second = nodeIndex_.at(element.nodes[1]);
      const double relative = (first >= 0 ? solution(first) : 0.0) - (second >= 0 ? solution(second) : 0.0);
      springAngle_[e] += h * relative;
    }
    previous_ = solution;
    time = next;
    AppendRow(time, previous_);
    if ((step & 63) == 0) Progress(time, false);
  }
  Progress(time, true);
  return std::move(result_);
}

// Writes the shortest text that reads back as the same double, whatever the stream's locale or
// precision: 0.1 stays 0.1. A failed conversion would leave the field empty.
void WriteNumber(std::ostream& out, double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  out.write(text, error == std::errc() ? end - text : 0);
}

// A header field in quotes when a module's output name holds a separator,
// a quote or a line break.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // A quote inside the field is doubled, so a"b becomes "a""b".
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// Gives the first column of that name. An unknown name gives columns.size(), which the caller has
// to check for before using it as an index.
std::size_t SimulationResult::Column(const std::string& name) const {
  return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

void WriteCsvHeader(std::ostream& out, const std::vector<std::string>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) out << (i == 0 ? "" : ",") << CsvField(columns[i]);
  out << '\n';
}

void SimulationResult::WriteCsv(std::ostream& out) const {
  WriteCsvHeader(out, columns);
  WriteCsvRows(out);
}

void SimulationResult::WriteCsvRows(std::ostream& out) const {
  for (const std::vector<double>& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) out << ',';
      WriteNumber(out, row[i]);
    }
    out << '\n';
  }
}

SimulationResult Simulate(const Netlist& netlist, const SimulationOptions& options) {
  return Simulator(netlist, options).Run();
}

}  // namespace rg::host
