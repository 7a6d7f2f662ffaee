// A torque source between two flanges: the torque T drives B against A, it
// leaves A and enters B, as the netlist's own torque source does. T is the
// text of request 1, 1 N·m without one.
#pragma once

#include "rotational_ground/element_description.h"

namespace rg {
namespace torque_source {

inline constexpr std::size_t kTorqueOffset = kStandardStateOffset;  // f64, T in N·m
inline constexpr std::size_t kStateSize = sizeof(double);

inline constexpr std::int32_t kFlangeA = 0;
inline constexpr std::int32_t kFlangeB = 1;
inline constexpr std::int32_t kTorque = 2;

inline constexpr Declaration kDeclarations[] = {
    {"A", kNodeKindTerminal, "Flange the torque leaves", "ROTATIONAL_V"},
    {"B", kNodeKindTerminal, "Flange the torque drives", "ROTATIONAL_V"},
    {"T", kNodeKindOutput, "Torque [Nm] into B", nullptr},
};

// The torque enters the flanges' equations through their right-hand sides;
// row T, with the right-hand side T, makes the output the torque.
inline constexpr MatrixEntry kPattern[] = {{kTorque, kTorque, +1.0}};

inline constexpr Output kOutputs[] = {{kTorqueOffset}};

void ReadParameters(const ElementSetup& setup) noexcept;

}  // namespace torque_source

inline constexpr ElementDescription kElement{
    .instance = StandardInstanceLayout(torque_source::kStateSize),
    .declarations = torque_source::kDeclarations,
    .pattern = torque_source::kPattern,
    .outputs = torque_source::kOutputs,
    .readParameters = &torque_source::ReadParameters,
};

}  // namespace rg
