// A linear damper between two flanges: the torque Tq = d·(ω(A) − ω(B)) flows
// from A to B, as the netlist's own damper carries its torque from its first
// node to its second. d is the text of request 1, 1 N·m·s/rad without one.
#pragma once

#include "rotational_ground/element_description.h"

namespace rg {
namespace damper {

inline constexpr std::size_t kDampingOffset = kStandardStateOffset;            // f64, d in N·m·s/rad
inline constexpr std::size_t kTorqueOffset = kDampingOffset + sizeof(double);  // f64, Tq in N·m
inline constexpr std::size_t kStateSize = 2 * sizeof(double);

inline constexpr std::int32_t kFlangeA = 0;
inline constexpr std::int32_t kFlangeB = 1;
inline constexpr std::int32_t kTorque = 2;

inline constexpr Declaration kDeclarations[] = {
    {"A", kNodeKindTerminal, "Flange the torque leaves", "ROTATIONAL_V"},
    {"B", kNodeKindTerminal, "Flange the torque enters", "ROTATIONAL_V"},
    {"Tq", kNodeKindOutput, "Torque [Nm] from A to B", nullptr},
};

// Rows A and B: d·(ω(A) − ω(B)) leaves A and enters B, the conductance d
// between them. Row Tq: Tq − d·ω(A) + d·ω(B) = 0.
inline constexpr MatrixEntry kPattern[] = {
    {kFlangeA, kFlangeA, +1.0, kDampingOffset},
    {kFlangeB, kFlangeB, +1.0, kDampingOffset},
    {kFlangeA, kFlangeB, -1.0, kDampingOffset},
    {kFlangeB, kFlangeA, -1.0, kDampingOffset},
    {kTorque, kTorque, +1.0},
    {kTorque, kFlangeA, -1.0, kDampingOffset},
    {kTorque, kFlangeB, +1.0, kDampingOffset},
};

inline constexpr Output kOutputs[] = {{kTorqueOffset}};

void ReadParameters(const ElementSetup& setup) noexcept;

}  // namespace damper

inline constexpr ElementDescription kElement{
    .instance = StandardInstanceLayout(damper::kStateSize),
    .declarations = damper::kDeclarations,
    .pattern = damper::kPattern,
    .outputs = damper::kOutputs,
    .readParameters = &damper::ReadParameters,
};

}  // namespace rg
