// my_damper, as the frame sees it: a linear damper from its flange W to the
// reference. The torque Tq = d·ω(W) leaves the flange; d is the text of
// request 1 (the netlist's request1="500m"), 1 N·m·s/rad when there is none.
#pragma once

#include "rotational_ground/element_description.h"

namespace rg {
namespace my_damper {

// The element's state in its InstanceBlock, after the frame's own fields;
// call type 1 clears it.
inline constexpr std::size_t kDampingOffset = kStandardStateOffset;            // f64, d in N·m·s/rad
inline constexpr std::size_t kTorqueOffset = kDampingOffset + sizeof(double);  // f64, Tq in N·m
inline constexpr std::size_t kStateSize = 2 * sizeof(double);

// The local variables, in the order of the declarations.
inline constexpr std::int32_t kFlange = 0;
inline constexpr std::int32_t kTorque = 1;

inline constexpr Declaration kDeclarations[] = {
    {"W", kNodeKindTerminal, "Flange", "ROTATIONAL_V"},
    {"Tq", kNodeKindOutput, "Torque [Nm] from the flange into the damper", nullptr},
};

// Row W: the torque d·ω(W) leaves the flange. Row Tq: Tq − d·ω(W) = 0, so
// that the output, an unknown of the host's, is the damper's torque.
inline constexpr MatrixEntry kPattern[] = {
    {kFlange, kFlange, +1.0, kDampingOffset},
    {kTorque, kTorque, +1.0},
    {kTorque, kFlange, -1.0, kDampingOffset},
};

// Output 1, Tq: the torque of the latest evaluation.
inline constexpr Output kOutputs[] = {{kTorqueOffset}};

void ReadParameters(const ElementSetup& setup) noexcept;

}  // namespace my_damper

inline constexpr ElementDescription kElement{
    .instance = StandardInstanceLayout(my_damper::kStateSize),
    .declarations = my_damper::kDeclarations,
    .pattern = my_damper::kPattern,
    .outputs = my_damper::kOutputs,
    .readParameters = &my_damper::ReadParameters,
};

}  // namespace rg
