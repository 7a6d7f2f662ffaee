// The ground's evaluation: it keeps the torque the solver found for it and
// adds nothing to the right-hand sides, since its constraint is linear and
// its matrix entries say all of it.
#include "element_configuration.h"

namespace rg {

void EvaluateElement(const Solution& solution) noexcept {
  WriteField<double>(solution.instance(), kGroundTorqueOffset, solution.Value(kGroundVariableTorque));
  for (std::size_t variable = 0; variable < kGroundVariableCount; ++variable) {
    solution.SetRightHandSide(variable, 0.0);
  }
}

}  // namespace rg
