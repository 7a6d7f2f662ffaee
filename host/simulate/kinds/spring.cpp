// spring NAME NODE_A NODE_B k=...: the torque k·θ [N·m/rad], θ = ∫(ω_A − ω_B) dt
// its angle. θ = θ̄ + β·(ω_A − ω_B) makes it the conductance k·β with the
// history torque k·θ̄; the angle is the spring's own history, since no
// unknown holds it.
#include "conductance.h"

namespace rg::host {
namespace {

StampValues Stamp(const PlacedElement& element, double beta) { return ConductanceStamp(element.value * beta); }

void RightSide(const KindGroup& group, const StepView& step, Eigen::VectorXd& rhs) {
  const double* angle = step.history.states.data() + group.states;
  const double* angleBefore = step.history.statesBefore.data() + group.states;
  const StepFormula formula = step.formula;  // a copy, which no write to the right side can change
  for (std::size_t s = 0; s < group.elements.size(); ++s) {
    const KindGroup::Member& spring = group.elements[s];
    AddTorque(rhs, spring, spring.value * formula.Predicted(angle[s], angleBefore[s]));
  }
}

void Advance(const KindGroup& group, const StepFormula& step, const Eigen::VectorXd& solution, History& history) {
  const StepFormula formula = step;  // a copy, which no write to the angles can change
  double* angle = history.states.data() + group.states;
  double* angleBefore = history.statesBefore.data() + group.states;
  for (std::size_t s = 0; s < group.elements.size(); ++s) {
    const KindGroup::Member& spring = group.elements[s];
    const double relative = NodeVelocity(solution, spring.first) - NodeVelocity(solution, spring.second);
    const double predicted = formula.Predicted(angle[s], angleBefore[s]);
    angleBefore[s] = angle[s];
    angle[s] = predicted + formula.beta * relative;
  }
}

}  // namespace

extern const ElementKindRow kSpringKind = {
    .kind = ElementKind::kSpring,
    .word = "spring",
    .form = LineForm::kValue,
    .nodes = 2,
    .parameter = {"k", true, Limit::kNotNegative},
    .start = {"phi0", false, Limit::kAny},
    .drive = Drive::kNone,
    .branch = nullptr,
    .velocityHistory = false,
    .states = 1,
    .places = ConductancePlaces,
    .stamp = Stamp,
    .rightSide = RightSide,
    .advance = Advance,
};

}  // namespace rg::host
