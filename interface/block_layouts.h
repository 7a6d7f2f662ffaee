// Size checks of the records and blocks exchanged with the host. The offsets
// themselves are the constants of module_interface.h; these assertions keep
// them and the field widths consistent.
#pragma once

#include <cstdint>

#include "rotational_ground/module_interface.h"

namespace rg::layout {

static_assert(kCapabilityThirdWordOffset + sizeof(std::uint16_t) == kCapabilityRecordSize);
static_assert(kCapabilityRecordSize == 6);

static_assert(kNodeKindOffset == kNodeNameOffset + kNodeNameSize);
static_assert(kNodeDescriptionOffset == kNodeKindOffset + sizeof(std::int32_t));
static_assert(kNodeNatureOffset == kNodeDescriptionOffset + kNodeDescriptionSize);
static_assert(kNodeNatureOffset + kNodeNatureSize == kNodeInfoRecordSize);
static_assert(kNodeInfoRecordSize == 448);

static_assert(kInstanceTotalIndexCountOffset == kInstanceTorqueOffset + sizeof(double));
static_assert(kInstanceReservedAOffset + kInstanceReservedASize == kInstanceFirstEntryOffset);
static_assert(kInstanceReservedBOffset + kInstanceReservedBSize == kInstanceNameOffset);
static_assert(kInstanceNameOffset + kInstanceNameSize == kInstanceBlockSize);
static_assert(kInstanceBlockSize == 296);

static_assert(kSimulatorVectorHandleOffset + sizeof(ModuleMemoryHandle) == 16);
static_assert(kSimulatorMatrixHandleOffset + sizeof(ModuleMemoryHandle) == kSimulatorFirstIndexOffsetOffset);
static_assert(kSimulatorMatrixValueOffsetOffset + sizeof(std::uint16_t) == kSimulatorBlockUsedSize);

// Per-entry widths of the MatrixBlock arrays and the VectorBlock slots.
constexpr std::size_t kIndexWidth = sizeof(std::int32_t);
constexpr std::size_t kValueWidth = sizeof(double);

}  // namespace rg::layout
