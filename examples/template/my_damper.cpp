// my_damper's parameter, read once per instance in call type 2, and its
// physics, evaluated in call type 3.
#include "element_configuration.h"

namespace rg {

void my_damper::ReadParameters(const ElementSetup& setup) noexcept {
  double damping = 1.0;  // N·m·s/rad, when the host gives no text
  if (setup.ReadNumber(kRequestCodeHost1, damping) == ParameterAnswer::kNotANumber) {
    setup.Report(kMessageLevelParameter, "request 1 is no number: the damping is 1 N*m*s/rad");
  }
  WriteField<double>(setup.instance(), kDampingOffset, damping);
}

// The matrix holds all of the damper's equations: the evaluation keeps the
// torque for call type 6 and adds nothing to the right-hand sides.
void EvaluateElement(const Solution& solution) noexcept {
  WriteField<double>(solution.instance(), my_damper::kTorqueOffset, solution.Value(my_damper::kTorque));
  solution.SetRightHandSide(my_damper::kFlange, 0.0);
  solution.SetRightHandSide(my_damper::kTorque, 0.0);
}

}  // namespace rg
