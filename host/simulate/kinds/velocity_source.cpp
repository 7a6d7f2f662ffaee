// velocity NAME NODE_A NODE_B SHAPE ...: ω_B − ω_A follows the shape
// [rad/s]. Its torque is an unknown of its own (the branch), which enters
// NODE_A and leaves NODE_B; the branch's row is the constraint.
#include "element_table.h"

namespace rg::host {
namespace {

StampPlaces Places(const PlacedElement& element) {
  const int i = element.first;
  const int j = element.second;
  const int b = element.branch;
  return {{{i, b}, {b, i}, {j, b}, {b, j}}};
}

StampValues Stamp(const PlacedElement& /*element*/, double /*beta*/) { return {1.0, -1.0, -1.0, 1.0}; }

void RightSide(const KindGroup& group, const StepView& step, Eigen::VectorXd& rhs) {
  for (std::size_t s = 0; s < group.elements.size(); ++s) {
    rhs(group.branches[s]) = SourceValue(*group.shapes[s], step.time, step.leftOfSteps);
  }
}

}  // namespace

extern const ElementKindRow kVelocitySourceKind = {
    .kind = ElementKind::kVelocitySource,
    .word = "velocity",
    .form = LineForm::kSource,
    .nodes = 2,
    .parameter = {},
    .start = {},
    .drive = Drive::kVelocity,
    .branch = "the torque of velocity source",
    .velocityHistory = false,
    .states = 0,
    .places = Places,
    .stamp = Stamp,
    .rightSide = RightSide,
    .advance = nullptr,
};

}  // namespace rg::host
