// The rotational ground, as the frame sees it: a linear constraint that holds
// terminals GND and Nul at the same rotational velocity, with the torque M as
// its branch variable and its output.
#pragma once

#include <cstdint>

#include "rotational_ground/element_description.h"
#include "rotational_ground/ground_instance_block.h"

namespace rg {
namespace ground {

// The ground's InstanceBlock, field after field.
static_assert(kGroundTotalIndexCountOffset == kGroundTorqueOffset + sizeof(double));
static_assert(kGroundReservedAOffset == kGroundTotalIndexCountOffset + sizeof(std::int32_t));
static_assert(kGroundReservedAOffset + kGroundReservedASize == kGroundFirstEntryOffset);
static_assert(kGroundEntryCountOffset == kGroundFirstEntryOffset + sizeof(std::int32_t));
static_assert(kGroundReservedBOffset == kGroundEntryCountOffset + sizeof(std::int32_t));
static_assert(kGroundReservedBOffset + kGroundReservedBSize == kGroundInstanceNameOffset);
static_assert(std::size_t{kGroundInstanceNameOffset} + kInstanceNameSize == kGroundInstanceBlockSize);
static_assert(kGroundInstanceBlockSize == 296);

// In the order of the local variables: the across variables of GND and Nul,
// then the torque M. The output quantity leaves the nature field as it was.
inline constexpr Declaration kDeclarations[] = {
    {"GND", kNodeKindTerminal, "Ground node", "ROTATIONAL_V"},
    {"Nul", kNodeKindTerminal, "Ground node", "ROTATIONAL_V"},
    {"M", kNodeKindOutput, "Torque [Nm] supplied to ground", nullptr},
};

// Row 2 says v(GND) - v(Nul) = 0; column 2 carries the torque into the
// equation of GND with +1 and into that of Nul with -1. The pattern is
// symmetric, so it reads the same whichever index array a host takes as rows.
inline constexpr MatrixEntry kPattern[] = {
    {kGroundVariableTorque, kGroundVariableGnd, +1.0},
    {kGroundVariableGnd, kGroundVariableTorque, +1.0},
    {kGroundVariableTorque, kGroundVariableNul, -1.0},
    {kGroundVariableNul, kGroundVariableTorque, -1.0},
};

// Output 1 is the torque of the latest evaluation; output 2 is a valid index
// that reports 0.0.
inline constexpr Output kOutputs[] = {{kGroundTorqueOffset}, {Output::kNoValue}};

}  // namespace ground

inline constexpr ElementDescription kElement{
    .instance = {.size = kGroundInstanceBlockSize,
                 .nameOffset = kGroundInstanceNameOffset,
                 .firstEntryOffset = kGroundFirstEntryOffset,
                 .entryCountOffset = kGroundEntryCountOffset,
                 .totalIndexCountOffset = kGroundTotalIndexCountOffset,
                 .stateOffset = kGroundTorqueOffset,  // the torque is 0.0 until the first evaluation
                 .stateSize = sizeof(double)},
    .headerCountA = 1,
    .headerCountB = 0,
    .declarations = ground::kDeclarations,
    .pattern = ground::kPattern,
    .outputs = ground::kOutputs,
};

}  // namespace rg
