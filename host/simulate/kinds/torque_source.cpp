// torque NAME NODE_A NODE_B SHAPE ...: a torque [N·m] that follows the shape,
// leaving NODE_A and entering NODE_B; it adds to the right side alone.
#include "element_table.h"

namespace rg::host {
namespace {

void RightSide(const KindGroup& group, const StepView& step, Eigen::VectorXd& rhs) {
  for (std::size_t s = 0; s < group.elements.size(); ++s) {
    AddTorque(rhs, group.elements[s], SourceValue(*group.shapes[s], step.time, step.leftOfSteps));
  }
}

}  // namespace

extern const ElementKindRow kTorqueSourceKind = {
    .kind = ElementKind::kTorqueSource,
    .word = "torque",
    .form = LineForm::kSource,
    .nodes = 2,
    .parameter = {},
    .start = {},
    .drive = Drive::kTorque,
    .branch = nullptr,
    .velocityHistory = false,
    .states = 0,
    .places = nullptr,
    .stamp = nullptr,
    .rightSide = RightSide,
    .advance = nullptr,
};

}  // namespace rg::host
