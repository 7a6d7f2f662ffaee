// The fixed hub as the core tests expect it.
#include "element_expectations.h"

namespace rg::test {

const ElementExpectations& ExpectedElement() {
  static const ElementExpectations hub{
      .instanceBlockSize = 289,
      .nameOffset = 0,
      .firstEntryOffset = 260,
      .entryCountOffset = 264,
      .totalIndexCountOffset = 268,
      .stateOffset = 273,  // the torque and the velocity
      .stateSize = 16,
      .headerCountA = 2,
      .headerCountB = 1,
      .declarations = {{"Hub", 1, "Hub held at rest", "ROTATIONAL_V"},
                       {"Tq", 3, "Torque [Nm] that holds the hub at rest against everything coupl", std::nullopt}},
      .pattern = {{1, 0, 1.0}, {0, 1, 1.0}},
      .outputs = {273, 281},
  };
  return hub;
}

}  // namespace rg::test
