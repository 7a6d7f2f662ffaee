// The example damper (examples/elements/damper/) as the parameter tests
// expect it: the frame's standard InstanceBlock, its damping and torque after
// the frame's fields, and a pattern whose entries other than (Tq, Tq) are
// ±d, the damping that call type 2 reads from request 1.
#include "element_expectations.h"

namespace rg::test {

const ElementExpectations& ExpectedElement() {
  static const ElementExpectations damper{
      .instanceBlockSize = 288,
      .nameOffset = 0,
      .firstEntryOffset = 260,
      .entryCountOffset = 264,
      .totalIndexCountOffset = 268,
      .stateOffset = 272,  // the damping, then the torque
      .stateSize = 16,
      .headerCountA = 1,
      .headerCountB = 0,
      .declarations = {{"A", 1, "Flange the torque leaves", "ROTATIONAL_V"},
                       {"B", 1, "Flange the torque enters", "ROTATIONAL_V"},
                       {"Tq", 3, "Torque [Nm] from A to B", std::nullopt}},
      // The values for d = 1, the damping without a parameter.
      .pattern = {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, -1.0}, {1, 0, -1.0}, {2, 2, 1.0}, {2, 0, -1.0}, {2, 1, 1.0}},
      .outputs = {280},
  };
  return damper;
}

}  // namespace rg::test
