// One row per netlist element kind, read by the netlist reader (the word,
// the nodes, the parameters) and by the network's assembly (the pattern, the
// stamp, the right side, the history). A new kind is a row in kinds/, its
// line in element_table.cpp and its enumerator in netlist.h; the reader and
// the network loop over the rows and name no kind.
#pragma once

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "simulate/netlist.h"
#include "step_formula.h"

namespace rg::host {

// What one parameter may hold.
enum class Limit { kAny, kPositive, kNotNegative };

struct ParameterRule {
  const char* key;
  bool required;
  Limit limit;
};

// How a kind's line goes on after its name.
enum class LineForm {
  kValue,   // its nodes, then its one parameter, read into Element::value
  kSource,  // its nodes, a shape word and the shape's parameters
  kModule,  // a library, the nodes of the module's terminals, requestN=TEXT
};

// What a source drives: a velocity source's jump moves the velocities it
// fixes, a torque source's moves none.
enum class Drive { kNone, kTorque, kVelocity };

// An element as the network holds it.
struct PlacedElement {
  int first = -1;                // the unknown of its first node; -1 for the reference or none
  int second = -1;               // ... of its second node
  int branch = -1;               // its own unknown (a velocity source's torque), -1 for none
  double value = 0.0;            // J, d or k
  const Shape* shape = nullptr;  // sources
};

// The most matrix entries one element writes.
inline constexpr std::size_t kMaxStamps = 4;
// Entries as (row, column) in unknowns; one with a -1 (the reference) is none.
using StampPlaces = std::array<std::pair<int, int>, kMaxStamps>;
using StampValues = std::array<double, kMaxStamps>;

// One step as the elements see it.
struct StepView {
  const StepFormula& formula;
  const History& history;
  double time;       // the step's end
  bool leftOfSteps;  // a source's jump at `time` still has its value from before
};

struct KindGroup;

struct ElementKindRow {
  ElementKind kind;
  const char* word;  // as the netlist writes it
  LineForm form;
  std::size_t nodes;        // kValue and kSource; a module's are its terminals
  ParameterRule parameter;  // kValue
  // kValue: the value its own history starts from under --start rest (an
  // inertia's velocity, a spring's twist); a null key for none.
  ParameterRule start;
  Drive drive;
  // Its own unknown as messages name it ("the torque of velocity source"),
  // the element's name after it; null for none.
  const char* branch;
  bool velocityHistory;  // its history is its node's velocity, which a velocity source's jump moves
  std::size_t states;    // history values of its own per element
  // Where its matrix entries lie, and their values when each derivative is
  // (y − ȳ)/β, in the same order; null for none.
  StampPlaces (*places)(const PlacedElement&);
  StampValues (*stamp)(const PlacedElement&, double beta);
  // Adds what its elements give the right side of a step (sources, history);
  // null for nothing.
  void (*rightSide)(const KindGroup&, const StepView&, Eigen::VectorXd& rhs);
  // Moves its own history values on by a solved step; null for none.
  void (*advance)(const KindGroup&, const StepFormula&, const Eigen::VectorXd& solution, History& history);
};

// The elements of one kind, in netlist order, packed apart from the netlist
// so that a step over a large network reads only these: their nodes and
// value, and beside them what only some kinds have. Their own history
// values start at `states` in the History's states, kind.states each.
struct KindGroup {
  struct Member {
    int first;   // as PlacedElement's
    int second;  // ...
    double value;
  };
  const ElementKindRow* kind = nullptr;
  std::vector<Member> elements;
  std::vector<int> branches;         // kinds with a branch
  std::vector<const Shape*> shapes;  // sources
  std::size_t states = 0;
};

// Every row, in the order the reader's messages list the words and the
// network walks the kinds.
std::span<const ElementKindRow* const> ElementKinds();

const ElementKindRow& KindRow(ElementKind kind);

// The row of a line's first word; null for a word no kind has.
const ElementKindRow* FindKind(std::string_view word);

// A source's value at `time`; with `leftOfSteps` a step that falls on `time`
// still has its value from before.
double SourceValue(const Shape& shape, double time, bool leftOfSteps);

// The velocity of an element's node in a solution; the reference's is 0.
inline double NodeVelocity(const Eigen::VectorXd& solution, int unknown) {
  return unknown >= 0 ? solution(unknown) : 0.0;
}

// Adds a torque that leaves `first` and enters `second` to the right side.
inline void AddTorque(Eigen::VectorXd& rhs, const KindGroup::Member& element, double torque) {
  if (element.first >= 0) rhs(element.first) -= torque;
  if (element.second >= 0) rhs(element.second) += torque;
}

}  // namespace rg::host
