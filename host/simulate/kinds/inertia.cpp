// inertia NAME NODE J=...: J [kg·m²] between NODE and the reference. Its
// derivative makes it the conductance J/β to the reference, with the
// history torque J/β·ω̄ of its node's velocity.
#include "conductance.h"

namespace rg::host {
namespace {

StampValues Stamp(const PlacedElement& element, double beta) { return ConductanceStamp(element.value / beta); }

void RightSide(const KindGroup& group, const StepView& step, Eigen::VectorXd& rhs) {
  const Eigen::VectorXd& last = step.history.last;
  const Eigen::VectorXd& before = step.history.before;
  // A copy, which no write to the right side can change.
  const StepFormula formula = step.formula;
  for (const KindGroup::Member& inertia : group.elements) {
    const int node = inertia.first;
    if (node >= 0) rhs(node) += inertia.value / formula.beta * formula.Predicted(last(node), before(node));
  }
}

}  // namespace

extern const ElementKindRow kInertiaKind = {
    .kind = ElementKind::kInertia,
    .word = "inertia",
    .form = LineForm::kValue,
    .nodes = 1,
    .parameter = {"J", true, Limit::kPositive},
    .start = {"w0", false, Limit::kAny},
    .drive = Drive::kNone,
    .branch = nullptr,
    .velocityHistory = true,
    .states = 0,
    .places = ConductancePlaces,
    .stamp = Stamp,
    .rightSide = RightSide,
    .advance = nullptr,
};

}  // namespace rg::host
