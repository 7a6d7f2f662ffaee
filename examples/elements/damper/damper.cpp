// The damper's coefficient, read in call type 2, and its evaluation, which
// keeps the torque and adds nothing to the right-hand sides: the matrix
// holds all of its equations.
#include "element_configuration.h"

namespace rg {

void damper::ReadParameters(const ElementSetup& setup) noexcept {
  double damping = 1.0;  // N·m·s/rad
  if (setup.ReadNumber(kRequestCodeHost1, damping) == ParameterAnswer::kNotANumber) {
    setup.Report(kMessageLevelParameter, "request 1 is no number: the damping is 1 N*m*s/rad");
  }
  WriteField<double>(setup.instance(), kDampingOffset, damping);
}

void EvaluateElement(const Solution& solution) noexcept {
  WriteField<double>(solution.instance(), damper::kTorqueOffset, solution.Value(damper::kTorque));
  for (const std::int32_t variable : {damper::kFlangeA, damper::kFlangeB, damper::kTorque}) {
    solution.SetRightHandSide(static_cast<std::size_t>(variable), 0.0);
  }
}

}  // namespace rg
