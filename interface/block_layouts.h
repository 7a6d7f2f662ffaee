// Size checks of the records and blocks exchanged with the host. The offsets
// themselves are the constants of module_interface.h; these assertions keep
// them and the field widths consistent.
#pragma once

#include <cstddef>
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

static_assert(kSimulatorMatrixHandleOffset + sizeof(ModuleMemoryHandle) == kSimulatorFirstIndexOffsetAt);
static_assert(kSimulatorMatrixValueOffsetAt + sizeof(std::uint16_t) == kSimulatorBlockUsedSize);
// The host's bytes lie between the module's fields.
static_assert(kSimulatorHostBytesAOffset + kSimulatorHostBytesASize == kSimulatorHeaderCountAOffset);
static_assert(kSimulatorHostBytesBOffset == kSimulatorVectorHandleOffset + sizeof(ModuleMemoryHandle));
static_assert(kSimulatorHostBytesBOffset + kSimulatorHostBytesBSize == kSimulatorValueOffsetAt);
static_assert(kSimulatorHostBytesCOffset == kSimulatorValueOffsetAt + sizeof(std::uint16_t));
static_assert(kSimulatorHostBytesCOffset + kSimulatorHostBytesCSize == kSimulatorRhsOffsetAt);
static_assert(kSimulatorHostTailOffset <= kSimulatorBlockSize);

}  // namespace rg::layout
