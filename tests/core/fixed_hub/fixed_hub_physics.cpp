// The fixed hub keeps the torque and the velocity the solver found and adds
// nothing to its right-hand sides.
#include "element_configuration.h"

namespace rg {

void EvaluateElement(const Solution& solution) noexcept {
  WriteField<double>(solution.instance(), fixed_hub::kTorqueOffset, solution.Value(fixed_hub::kVariableTorque));
  WriteField<double>(solution.instance(), fixed_hub::kVelocityOffset,
                     solution.Value(fixed_hub::kVariableVelocity));
  solution.SetRightHandSide(fixed_hub::kVariableVelocity, 0.0);
  solution.SetRightHandSide(fixed_hub::kVariableTorque, 0.0);
}

}  // namespace rg
