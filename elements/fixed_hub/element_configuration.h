// A second element, built only for the tests: a hub held at rest. One
// terminal, Hub, whose velocity the constraint holds at zero through the
// branch torque Tq. Its InstanceBlock, terminal count, matrix entries,
// outputs and header counts all differ from the ground's, so that the core
// tests, run against both, show that the frame takes every one of them from
// the description.
#pragma once

#include <cstdint>

#include "rotational_ground/element_description.h"

namespace rg {
namespace fixed_hub {

// InstanceBlock: the name first, the bookkeeping, one reserved byte, then the
// state at odd offsets.
inline constexpr std::size_t kNameOffset = 0;
inline constexpr std::size_t kFirstEntryOffset = 260;
inline constexpr std::size_t kEntryCountOffset = 264;
inline constexpr std::size_t kTotalIndexCountOffset = 268;
inline constexpr std::size_t kTorqueOffset = 273;    // f64, torque in N·m
inline constexpr std::size_t kVelocityOffset = 281;  // f64, the hub's velocity in rad/s
inline constexpr std::uint16_t kBlockSize = 289;

inline constexpr std::int32_t kVelocityVariable = 0;
inline constexpr std::int32_t kTorqueVariable = 1;

inline constexpr Declaration kDeclarations[] = {
    {"Hub", kNodeKindTerminal, "Hub held at rest", "ROTATIONAL_V"},
    // Longer than the 63 characters a description may have: the frame cuts it.
    {"Tq", kNodeKindOutput, "Torque [Nm] that holds the hub at rest against everything coupled to it", nullptr},
};

// Row 1 says v(Hub) = 0; column 1 carries the torque into the hub's equation.
inline constexpr MatrixEntry kPattern[] = {
    {kTorqueVariable, kVelocityVariable, +1.0},
    {kVelocityVariable, kTorqueVariable, +1.0},
};

inline constexpr Output kOutputs[] = {{kTorqueOffset}, {kVelocityOffset}};

}  // namespace fixed_hub

inline constexpr ElementDescription kElement{
    .instance = {.size = fixed_hub::kBlockSize,
                 .nameOffset = fixed_hub::kNameOffset,
                 .firstEntryOffset = fixed_hub::kFirstEntryOffset,
                 .entryCountOffset = fixed_hub::kEntryCountOffset,
                 .totalIndexCountOffset = fixed_hub::kTotalIndexCountOffset,
                 .stateOffset = fixed_hub::kTorqueOffset,
                 .stateSize = 2 * sizeof(double)},
    .headerCountA = 2,
    .headerCountB = 1,
    .declarations = fixed_hub::kDeclarations,
    .pattern = fixed_hub::kPattern,
    .outputs = fixed_hub::kOutputs,
};

}  // namespace rg
