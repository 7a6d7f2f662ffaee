// The fixed hub keeps the torque and the velocity the solver found and adds
// nothing to its right-hand sides.
#include "element_configuration.h"

namespace rg {

void EvaluateElement(const Solution& solution) noexcept {
  WriteField<double>(solution.instance(), fixed_hub::kTorqueOffset, solution.Value(fixed_hub::kTorqueVariable));
  WriteField<double>(solution.instance(), fixed_hub::kVelocityOffset, solution.Value(fixed_hub::kVelocityVariable));
  solution.SetRightHandSide(fixed_hub::kVelocityVariable, 0.0);
  solution.SetRightHandSide(fixed_hub::kTorqueVariable, 0.0);
}

}  // namespace rg
