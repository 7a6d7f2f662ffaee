// The rotational ground as the core tests expect it.
#include "element_expectations.h"

namespace rg::test {

const ElementExpectations& ExpectedElement() {
  static const ElementExpectations ground{
      .instanceBlockSize = 296,
      .nameOffset = 36,
      .firstEntryOffset = 20,
      .entryCountOffset = 24,
      .totalIndexCountOffset = 8,
      .stateOffset = 0,  // the torque, 0.0 after call type 1
      .stateSize = 8,
      .headerCountA = 1,
      .headerCountB = 0,
      .declarations = {{"GND", 1, "Ground node", "ROTATIONAL_V"},
                       {"Nul", 1, "Ground node", "ROTATIONAL_V"},
                       {"M", 3, "Torque [Nm] supplied to ground", std::nullopt}},
      .pattern = {{2, 0, 1.0}, {0, 2, 1.0}, {2, 1, -1.0}, {1, 2, -1.0}},
      .outputs = {0, std::nullopt},  // 1: the torque; 2: a valid index that reports 0.0
  };
  return ground;
}

}  // namespace rg::test
