// The source's torque, read in call type 2, and its evaluation, which puts
// it into the right-hand sides: out of A, into B, and as the value of T.
#include "element_configuration.h"

namespace rg {

void torque_source::ReadParameters(const ElementSetup& setup) noexcept {
  double torque = 1.0;  // N·m
  if (setup.ReadNumber(kRequestCodeHost1, torque) == ParameterAnswer::kNotANumber) {
    setup.Report(kMessageLevelParameter, "request 1 is no number: the torque is 1 N*m");
  }
  WriteField<double>(setup.instance(), kTorqueOffset, torque);
}

void EvaluateElement(const Solution& solution) noexcept {
  const double torque = ReadField<double>(solution.instance(), torque_source::kTorqueOffset);
  solution.SetRightHandSide(torque_source::kFlangeA, -torque);
  solution.SetRightHandSide(torque_source::kFlangeB, torque);
  solution.SetRightHandSide(torque_source::kTorque, torque);
}

}  // namespace rg
