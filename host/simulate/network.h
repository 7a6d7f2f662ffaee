// The network's equations assembled from the element table and the module
// instances: the unknowns numbered (every declared node's velocity, then each
// element's own unknown, then each instance's variables that are not its
// terminals), the matrix's pattern fixed once, and each step's equations
// stamped and solved, iterating with the modules until they settle.
#pragma once

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "element_table.h"
#include "module_instances.h"
#include "network_matrix.h"
#include "simulate/netlist.h"
#include "step_formula.h"

namespace rg::host {

// What an unknown stands for, for the messages about it; made when a
// message needs it, so that a large network keeps no text per unknown.
struct Unknown {
  std::string description;
  int line = 0;
};

class Network {
 public:
  // Numbers the unknowns and fixes the pattern; `modules` are set up.
  Network(const Netlist& netlist, ModuleInstances& modules);

  std::size_t size() const { return size_; }
  // The elements' own history values (springs' angles), all 0 at rest.
  std::size_t states() const { return states_; }
  // Whether an element keeps a node's velocity as its history (an inertia),
  // which a velocity source's jump moves.
  bool HasVelocityHistory() const { return velocityHistory_; }
  // The unknowns an element integrates (an inertia's node's velocity), each
  // once: with the elements' own history values, what a step's error
  // estimate covers.
  std::vector<int> IntegratedUnknowns() const;
  Unknown unknown(std::size_t index) const;

  // Solves the equations of a step that ends at `end` from `history`, with
  // `formula`'s derivatives; `leftAtEnd` takes a source's value from before
  // a jump at `end`. Throws InputError for a singular system, a value that
  // is not finite or an iteration that does not settle.
  void SolveStep(double end, const StepFormula& formula, bool leftAtEnd, const History& history,
                 Eigen::VectorXd& solution);

  // The start under --start rest: every unknown and history value 0 but the
  // start values the elements give (an inertia's w0, a spring's phi0).
  // Throws InputError for two inertias on one node that start it apart.
  void RestState(Eigen::VectorXd& solution, std::vector<double>& states) const;

  // The operating point with the sources at t = 0 (operating_point.cpp):
  // its solution and the elements' own history values there (a spring's
  // twist). Throws InputError naming the unknown that no operating point
  // determines.
  void SolveOperatingPoint(Eigen::VectorXd& solution, std::vector<double>& states);

  // Moves the elements' own history values on by the solved step, and the
  // nodes' angles when they are kept.
  void AdvanceStates(const StepFormula& formula, const Eigen::VectorXd& solution, History& history) const;

  // Keeps every node's angle ∫ω dt, integrated as the springs' angles are,
  // in the history's states after the elements' own; before the history is
  // made (the integrator), and once.
  void KeepNodeAngles();
  // Where the node angles start in the history's states; states() without them.
  std::size_t nodeAngles() const { return nodeAngles_; }

  // Readies Torques, once: a run without an ELEMENT.tau column keeps
  // nothing for them.
  void KeepTorques();
  // The torque of each element whose kind has ELEMENT.tau, in netlist
  // order, at `sample`, into `torques`; after KeepTorques.
  void Torques(const SampleView& sample, std::vector<double>& torques) const;

  long long factorisations() const { return matrix_.factorisations(); }
  long long solves() const { return solves_; }
  std::size_t nonZeros() const { return matrix_.nonZeros(); }

 private:
  void Number();
  void Place();
  void BuildPattern();
  void Stamp(double beta);
  void RightSide(const StepView& step);
  void Solve(double time, Eigen::VectorXd& x);
  [[noreturn]] void Fail(const Unknown& unknown, const std::string& cause) const;
  // The unknown of a node named on an element's line; -1 for the reference.
  int NodeUnknown(const std::string& node) const;

  const Netlist& netlist_;
  ModuleInstances& modules_;
  // Every declared node by name, sorted, while the network is built.
  std::vector<std::pair<std::string_view, int>> nodeIndex_;
  // The unknowns: every declared node's velocity, each branch's own (its
  // element's), each module instance's variable that is not a terminal.
  std::size_t size_ = 0;
  std::vector<const Element*> branchElements_;
  std::vector<Unknown> variables_;
  // Per netlist element but the modules, in netlist order: what it stamps
  // and where in the matrix's values, -1 where a row or column is the
  // reference; the stamps are summed in this order. A slot is the matrix's
  // own index type, which holds every entry's.
  struct Stamped {
    const ElementKindRow* kind;
    PlacedElement element;
    std::array<std::int32_t, kMaxStamps> slots;
    const Element* source;
    std::size_t state;  // its first own history value in a History's states
  };
  std::vector<Stamped> stamped_;
  // The same elements by kind, in the table's order, packed for the steps.
  std::vector<KindGroup> groups_;
  std::size_t states_ = 0;
  std::size_t nodeAngles_ = 0;
  bool keepsNodeAngles_ = false;
  bool velocityHistory_ = false;
  std::size_t torqueCount_ = 0;
  // Per group, where its members' torques go among Torques' values.
  std::vector<std::vector<std::size_t>> torqueColumns_;
  mutable std::vector<double> groupTorques_;
  NetworkMatrix matrix_;
  std::vector<std::vector<std::ptrdiff_t>> moduleSlots_;  // per instance, per matrix entry
  std::vector<double> elementValues_;                     // the elements' part of the matrix for stampedBeta_
  double stampedBeta_ = 0.0;
  Eigen::VectorXd stepRhs_;  // sources and history of the current step
  Eigen::VectorXd rhs_;
  Eigen::VectorXd trial_;  // the latest iterate
  long long solves_ = 0;
};

}  // namespace rg::host
