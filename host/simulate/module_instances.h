// The netlist's module instances: each library loaded once however many
// instances use it, each instance set up (call types 1, 2 and 5), evaluated
// at a solution (call type 3) and asked for its outputs (call type 6). A
// call that returns an error code ends the run with an InputError naming
// the instance's line.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/block_set.h"
#include "kit/declarations.h"
#include "kit/module_api.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {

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
  std::vector<int> unknowns;         // per local variable, numbered by the network; -1 for the reference
  std::unique_ptr<BlockSet> blocks;  // the instance's four blocks, from its set-up on
  std::size_t entries = 0;
  std::vector<std::int32_t> rows;     // per matrix entry, in local variables
  std::vector<std::int32_t> columns;  // ...
  std::vector<double> values;         // from the latest call
  std::vector<double> rhs;            // from the latest call type 3

  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();

  std::string Name() const { return "module instance " + element->name; }
};

class ModuleInstances {
 public:
  // Loads every module the netlist names and checks its terminals.
  ModuleInstances(const Netlist& netlist, const SimulationOptions& options);

  // Call types 1, 2 and 5 of every instance, in netlist order.
  void SetUp();

  // Call type 3 of every instance at the solution `x`; false when none of
  // their matrix entries and right sides changed since the last evaluation,
  // so that a solve would repeat the last one exactly.
  bool Evaluate(const Eigen::VectorXd& x, double time);

  // Each instance's outputs at `time`, appended to `row`.
  void AppendOutputs(double time, std::vector<double>& row);

  // INSTANCE.OUTPUT for each output, as every message shows the name.
  std::vector<std::string> OutputColumns() const;

  const std::vector<std::unique_ptr<Instance>>& instances() const { return instances_; }
  bool empty() const { return instances_.empty(); }

 private:
  [[noreturn]] void Fail(int line, const std::string& cause) const;
  LoadedModule* Load(const Element& element, const std::filesystem::path& path);
  void SetUpInstance(Instance& instance);
  void EvaluateInstance(Instance& instance, const Eigen::VectorXd& x, double time);
  // `time` is the solution's, for the message of a failed call; none while
  // setting up. Kept as a number, so that a call that succeeds formats nothing.
  std::int32_t Call(Instance& instance, std::int32_t callType, const char* name, const double* argument, double* result,
                    std::optional<double> time);
  void ForwardMessages(const Instance& instance);

  const Netlist& netlist_;
  const SimulationOptions& options_;
  std::vector<std::unique_ptr<LoadedModule>> modules_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::vector<double> values_;     // scratch: one instance's variables
  std::vector<double> state_;      // the matrix entries and right sides, this evaluation
  std::vector<double> lastState_;  // ... and the one before
};

}  // namespace rg::host
