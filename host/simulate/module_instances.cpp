/*
 * Runs the netlist's module elements through the call interface of their libraries. The
 * constructor finds each element's library, loads it once per path and ties an Instance to it.
 * SetUp then gives each instance its blocks, has the module initialise and stamp, and reads where
 * its matrix entries lie. After that, Evaluate passes the solution in and reads matrix values and
 * right side back, and AppendOutputs asks for the outputs; both need the blocks that SetUp makes.
 * Call wraps each UDMMain64 call, passing on messages and turning a bad result code into an
 * InputError.
 */
#include "module_instances.h"

#include <cstring>
#include <map>
#include <system_error>

#include "kit/host_services.h"
#include "kit/platform_paths.h"
#include "kit/text.h"
#include "library_search.h"

namespace rg::host {
namespace {

std::string When(std::optional<double> time) {
  return time ? " at t = " + FormatDouble(*time) + " s" : " while setting up";
}

}  // namespace

// Without SetUp, as when the constructor fails on a later element, there are no blocks and no
// handle to forget. This body runs before the members are destroyed, so the handle is still good
// here.
Instance::~Instance() {
  if (blocks != nullptr) HostServices::Get().ForgetInstance(blocks->instance().handle());
}

ModuleInstances::ModuleInstances(const Netlist& netlist, const SimulationOptions& options)
    : netlist_(netlist), options_(options) {
  // Keyed by the resolved path, so that two spellings of one file share a LoadedModule. The map
  // lives only as long as the constructor; modules_ owns what it points to.
  std::map<std::filesystem::path, LoadedModule*> byPath;
  for (const Element& element : netlist_.elements) {
    if (element.kind != ElementKind::kModule) continue;
    const std::filesystem::path path = FindModuleLibrary(netlist_, element);
    std::error_code error;
    std::filesystem::path key = std::filesystem::weakly_canonical(path, error);
    if (error) key = path;
    // A path not seen before gets a null slot, which Load fills through this reference.
    LoadedModule*& module = byPath[key];
    if (module == nullptr) module = Load(element, path);
    // Tested for each element, not in Load, because elements that share a library may differ in
    // their number of nodes.
    if (element.nodeCount != module->terminals.size()) {
      std::vector<std::string> names;
      names.reserve(module->terminals.size());
      for (const auto* terminal : module->terminals) names.push_back(Escaped(terminal->name));
      const std::size_t given = element.nodeCount;
      Fail(element.line, "module " + element.name + " has " + std::to_string(given) +
                             (given == 1 ? " node" : " nodes") + " for the " +
                             std::to_string(module->terminals.size()) + " terminals " + Join(names, ", ") + " of " +
                             Utf8FromPath(path.filename()));
    }
    auto instance = std::make_unique<Instance>();
    instance->element = &element;
    instance->module = module;
    instance->variables = module->declarations.entries.size();
    instances_.push_back(std::move(instance));
  }
}

void ModuleInstances::Fail(int line, const std::string& cause) const { throw InputError(netlist_.file, line, cause); }

LoadedModule* ModuleInstances::Load(const Element& element, const std::filesystem::path& path) {
  HostServices& services = HostServices::Get();
  auto loaded = std::make_unique<LoadedModule>();
  loaded->path = path;
  std::string why;
  loaded->api = ModuleApi::Load(path, options_.log, why);
  const std::string what = "module " + element.name + ": " + Utf8FromPath(path) + " ";
  if (!loaded->api) Fail(element.line, what + why);
  // Asked before UDMInit, since the calls and the record layout that follow hold only for the
  // version this host speaks.
  const std::int32_t version = loaded->api->GetVersionNumber();
  if (version != kInterfaceVersion) {
    Fail(element.line, what + "speaks interface version " + std::to_string(version) + "; this host speaks " +
                           std::to_string(kInterfaceVersion));
  }
  // Zeroed, so that a module that leaves its size unwritten is caught by the test for 0 bytes
  // below.
  unsigned char record[kCapabilityRecordSize] = {};
  const std::int32_t init = loaded->api->UDMInit(services.messageCallback(), services.queryCallback(), record);
  if (init != 0) Fail(element.line, what + "returned " + std::to_string(init) + " from UDMInit");
  std::uint16_t size = 0;
  // Copied bytewise, because a field inside a byte array need not be aligned for a 16-bit read.
  std::memcpy(&size, record + kCapabilityInstanceSizeOffset, sizeof size);
  if (size == 0) Fail(element.line, what + "asks for an InstanceBlock of 0 bytes");
  loaded->instanceSize = size;
  loaded->declarations = ReadDeclarations(*loaded->api);
  if (!loaded->declarations.ended) Fail(element.line, what + "declares terminals and quantities without end");
  loaded->terminals = Terminals(loaded->declarations);
  loaded->outputs = Outputs(loaded->declarations);
  for (const Declaration* terminal : loaded->terminals) {
    if (terminal->nature != kRotationalNature) {
      Fail(element.line, what + "has the terminal " + Quote(terminal->name) + " of nature " + Quote(terminal->nature) +
                             "; this host simulates " + kRotationalNature + " terminals only");
    }
  }
  // Added only once every check has passed. The container holds owning pointers, so its growth
  // moves no LoadedModule and the address returned stays valid for the instances.
  modules_.push_back(std::move(loaded));
  return modules_.back().get();
}

void ModuleInstances::ForwardMessages(const Instance& instance) {
  // The messages are taken even when there is no stream to write them to, so they do not wait for
  // a later call.
  for (const MessageRecord& message : HostServices::Get().TakeMessages()) {
    if (options_.messages == nullptr) continue;
    *options_.messages << netlist_.file << ":" << instance.element->line << ": message from " << instance.Name()
                       << " (level " << message.level << "): " << Escaped(message.text) << '\n';
  }
}

// HostServices is shared by all instances, so messages left from earlier, such as from UDMInit,
// are dropped first; those found after the call then belong to this instance. `time` only words
// the error.
std::int32_t ModuleInstances::Call(Instance& instance, std::int32_t callType, const char* name, const double* argument,
                                   double* result, std::optional<double> time) {
  (void)HostServices::Get().TakeMessages();
  const std::int32_t code = instance.module->api->UDMMain64(callType, name, argument, result,
                                                            instance.blocks->instance().handle(),
                                                            instance.blocks->simulator().handle());
  // Comes before the code is tested, so that what the module says about a failure is printed
  // before the exception leaves.
  ForwardMessages(instance);
  (void)HostServices::Get().TakeQueries();
  if (code != kResultOk) {
    Fail(instance.element->line, instance.Name() + ": call type " + std::to_string(callType) + " (" +
                                     CallTypeName(callType) + ") returned " + std::to_string(code) + " (" +
                                     ResultCodeMeaning(code) + ")" + When(time));
  }
  return code;
}

void ModuleInstances::SetUp() {
  for (const auto& instance : instances_) SetUpInstance(*instance);
}

void ModuleInstances::SetUpInstance(Instance& instance) {
  const std::size_t variables = instance.variables;
  // Zero-filled blocks at aligned offsets, with room between the slots.
  instance.blocks = std::make_unique<BlockSet>(instance.module->instanceSize, variables, 0, true, 0);
  // The blocks have no matrix entries yet, so a layout that does not fit is due to the variables
  // alone; the same test after ResizeMatrix blames the entries.
  if (!instance.blocks->layout().Fits()) {
    Fail(instance.element->line, instance.Name() + " has more variables than 16-bit offsets reach");
  }
  // Registered before the first call into the module, so that a query made while it initialises
  // can find the instance's name, size and requests.
  HostServices::Get().SetInstance(instance.blocks->instance().handle(),
                                  {instance.element->name, instance.module->instanceSize, 0, true,
                                   netlist_.ModuleOf(*instance.element).requests});

  Call(instance, kCallInitialise, nullptr, nullptr, nullptr, std::nullopt);
  // The MatrixBlock gets the room the element declared.
  const std::size_t entries = instance.blocks->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset);
  instance.blocks->ResizeMatrix(entries);
  if (!instance.blocks->layout().Fits()) {
    Fail(instance.element->line,
         instance.Name() + " declares " + std::to_string(entries) + " matrix entries, more than 16-bit offsets reach");
  }
  instance.entries = entries;
  Call(instance, kCallStampMatrix, nullptr, nullptr, nullptr, std::nullopt);

  // Taken after ResizeMatrix, as the offsets must be those of the resized matrix. Rows and columns
  // are read here once; EvaluateInstance rereads only the values, so the places stay fixed for the
  // run.
  const BlockLayout& layout = instance.blocks->layout();
  GlobalBlock& matrix = instance.blocks->matrix();
  instance.rows.resize(entries);
  instance.columns.resize(entries);
  instance.values.resize(entries);
  matrix.ReadBytes(layout.firstIndexOffset, instance.rows.data(), sizeof(std::int32_t) * entries);
  matrix.ReadBytes(layout.secondIndexOffset, instance.columns.data(), sizeof(std::int32_t) * entries);
  matrix.ReadBytes(layout.matrixValueOffset, instance.values.data(), sizeof(double) * entries);
  for (std::size_t k = 0; k < entries; ++k) {
    // Indices count the instance's own variables from 0: with 3 variables, 0 to 2 pass and 3
    // fails.
    for (const std::int32_t index : {instance.rows[k], instance.columns[k]}) {
      if (index < 0 || static_cast<std::size_t>(index) >= variables) {
        Fail(instance.element->line, instance.Name() + ": matrix entry " + std::to_string(k) + " has the index " +
                                         std::to_string(index) + ", outside its " + std::to_string(variables) +
                                         " variables");
      }
    }
  }
  // Sized here because EvaluateInstance reads the right side straight into this storage.
  instance.rhs.assign(variables, 0.0);

  // Each output must answer to its own name before its values are trusted.
  for (const Declaration* output : instance.module->outputs) {
    // Starts at 0, so a module that reports success without writing an answer fails the test.
    double match = 0.0;
    Call(instance, kCallMatchOutputName, output->name.c_str(), nullptr, &match, std::nullopt);
    if (match != 1.0) {
      Fail(instance.element->line, instance.Name() + " does not know its own output " + Quote(output->name) +
                                       " (call type 5 gave " + FormatDouble(match) + ")");
    }
  }
}

// Instances and outputs go in the same order as in AppendOutputs; change both together, or values
// land under the wrong heads.
std::vector<std::string> ModuleInstances::OutputColumns() const {
  std::vector<std::string> columns;
  for (const auto& instance : instances_) {
    // The column shows the name as every message does; --only names it so.
    for (const Declaration* output : instance->module->outputs) {
      columns.push_back(instance->element->name + "." + Escaped(output->name));
    }
  }
  return columns;
}

void ModuleInstances::EvaluateInstance(Instance& instance, const Eigen::VectorXd& x, double time) {
  values_.assign(instance.variables, 0.0);
  for (std::size_t l = 0; l < instance.variables; ++l) {
    // A negative unknown has no place in x, so its value stays the 0 set above: unknowns 2, -1, 5
    // give x(2), 0, x(5).
    const int unknown = instance.unknowns[l];
    if (unknown >= 0) values_[l] = x(unknown);
  }
  BlockSet& blocks = *instance.blocks;
  const BlockLayout& layout = blocks.layout();
  blocks.vector().WriteBytes(layout.valueOffset, values_.data(), sizeof(double) * values_.size());
  Call(instance, kCallEvaluate, nullptr, nullptr, nullptr, time);
  blocks.vector().ReadBytes(layout.rhsOffset, instance.rhs.data(), sizeof(double) * instance.variables);
  blocks.matrix().ReadBytes(layout.matrixValueOffset, instance.values.data(), sizeof(double) * instance.entries);
}

// Tells whether any matrix value or right side differs from the previous evaluation. The
// comparison is exact, without a tolerance, and a NaN counts as a change each time, since it
// equals nothing. The swap keeps the new state for the next call and reuses the old one's memory.
bool ModuleInstances::Evaluate(const Eigen::VectorXd& x, double time) {
  for (const auto& instance : instances_) EvaluateInstance(*instance, x, time);
  state_.clear();
  for (const auto& instance : instances_) {
    state_.insert(state_.end(), instance->values.begin(), instance->values.end());
    state_.insert(state_.end(), instance->rhs.begin(), instance->rhs.end());
  }
  const bool changed = state_ != lastState_;
  state_.swap(lastState_);
  return changed;
}

// Passes no solution in, so the module answers from what its blocks hold since the last Evaluate.
void ModuleInstances::AppendOutputs(double time, std::vector<double>& row) {
  for (const auto& instance : instances_) {
    for (std::size_t k = 0; k < instance->module->outputs.size(); ++k) {
      // Outputs are numbered from 1 in this call, and the number travels as a double: the first
      // output is asked for as 1.0.
      const double argument = static_cast<double>(k + 1);
      double value = 0.0;
      Call(*instance, kCallOutputValue, nullptr, &argument, &value, time);
      row.push_back(value);
    }
  }
}

}  // namespace rg::host
