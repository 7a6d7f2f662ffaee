// The rotational ground: a linear constraint that holds terminals GND and Nul
// at the same rotational velocity, with the torque M as its branch variable.
//
// Row 2 of its matrix pattern says v(GND) - v(Nul) = 0; column 2 carries the
// torque into the equation of GND with +1 and into that of Nul with -1. The
// pattern is symmetric, so it reads the same whichever index array a host
// takes as rows.
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "element/output_index.h"
#include "element/solver_blocks.h"
#include "interface/block_layouts.h"
#include "interface/byte_access.h"
#include "interface/element_hooks.h"
#include "interface/host_requests.h"

namespace rg {
namespace {

struct MatrixEntry {
  std::int32_t firstIndex;
  std::int32_t secondIndex;
  double value;
};

constexpr MatrixEntry kPattern[] = {
    {kVariableTorque, kVariableGnd, +1.0},
    {kVariableGnd, kVariableTorque, +1.0},
    {kVariableTorque, kVariableNul, -1.0},
    {kVariableNul, kVariableTorque, -1.0},
};
constexpr std::int32_t kEntryCount = static_cast<std::int32_t>(std::size(kPattern));

constexpr std::uint16_t kHeaderCountA = 1;
constexpr std::uint16_t kHeaderCountB = 0;

constexpr std::int32_t kMessageLevelNameFailure = 2;
constexpr std::int32_t kMessageLevelCountMismatch = 3;

constexpr std::int32_t kOutputTorque = 1;
constexpr std::int32_t kOutputReserved = 2;  // a valid index that reports 0.0

std::int32_t Initialise(const ElementCall& call) noexcept {
  WriteField<double>(call.instance, kInstanceTorqueOffset, 0.0);
  WriteField<std::uint16_t>(call.simulator, kSimulatorHeaderCountAOffset, kHeaderCountA);
  WriteField<std::uint16_t>(call.simulator, kSimulatorMatrixEntryCountOffset,
                            static_cast<std::uint16_t>(kEntryCount));
  WriteField<std::uint16_t>(call.simulator, kSimulatorHeaderCountBOffset, kHeaderCountB);
  return kResultOk;
}

// Runs once per instance when the host sets up the matrix, not per
// iteration. Kept out of line and given only what it uses, so that its
// message buffer and its registers do not weigh on the per-iteration calls,
// whose handlers end up in one frame with the host frame.
[[gnu::noinline, gnu::cold]] std::int32_t StampMatrix(unsigned char* instance, const unsigned char* simulator,
                                                     ModuleMemoryHandle instanceHandle) noexcept {
  const SolverBlocks blocks(simulator);
  if (blocks.status() != kResultOk) return blocks.status();

  if (RequestInstanceName(instance, instanceHandle) != 0) {
    ReportInstanceMessage(kMessageLevelNameFailure, instance,
                          "Error retrieving model instance name !");
  }

  constexpr std::int32_t kFirstEntry = 0;
  WriteField<std::int32_t>(instance, kInstanceFirstEntryOffset, kFirstEntry);
  const std::size_t firstIndexOffset = ReadField<std::uint16_t>(simulator, kSimulatorFirstIndexOffsetOffset);
  const std::size_t secondIndexOffset = ReadField<std::uint16_t>(simulator, kSimulatorSecondIndexOffsetOffset);
  const std::size_t valueOffset = ReadField<std::uint16_t>(simulator, kSimulatorMatrixValueOffsetOffset);
  for (std::size_t k = 0; k < std::size(kPattern); ++k) {
    const std::size_t position = std::size_t{kFirstEntry} + k;
    const MatrixEntry& entry = kPattern[k];
    WriteField<std::int32_t>(blocks.matrix(), firstIndexOffset + layout::kIndexWidth * position, entry.firstIndex);
    WriteField<std::int32_t>(blocks.matrix(), secondIndexOffset + layout::kIndexWidth * position, entry.secondIndex);
    WriteField<double>(blocks.matrix(), valueOffset + layout::kValueWidth * position, entry.value);
  }

  const std::int32_t totalIndexCount = kFirstEntry + kEntryCount;
  WriteField<std::int32_t>(instance, kInstanceEntryCountOffset, kEntryCount);
  WriteField<std::int32_t>(instance, kInstanceTotalIndexCountOffset, totalIndexCount);

  const std::int32_t declaredCount = ReadField<std::uint16_t>(simulator, kSimulatorMatrixEntryCountOffset);
  if (totalIndexCount != declaredCount) {
    char body[kMessageBodySize];
    const int written = std::snprintf(body, sizeof body,
                                      "Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! "
                                      "\nTotal index count = %d, #entries = %d !",
                                      totalIndexCount, declaredCount);
    if (written > 0) ReportInstanceMessage(kMessageLevelCountMismatch, instance, body);
  }
  return kResultOk;
}

std::int32_t Evaluate(const ElementCall& call) noexcept {
  const SolverBlocks blocks(call.simulator);
  if (blocks.status() != kResultOk) return blocks.status();
  const std::size_t valueOffset = ReadField<std::uint16_t>(call.simulator, kSimulatorValueOffsetOffset);
  const std::size_t rhsOffset = ReadField<std::uint16_t>(call.simulator, kSimulatorRhsOffsetOffset);
  const double torque = ReadField<double>(blocks.vector(), valueOffset + layout::kValueWidth * kVariableTorque);
  WriteField<double>(call.instance, kInstanceTorqueOffset, torque);
  for (std::size_t variable = 0; variable < kVariableCount; ++variable) {
    WriteField<double>(blocks.vector(), rhsOffset + layout::kValueWidth * variable, 0.0);
  }
  return kResultOk;
}

std::int32_t CheckBlocks(const ElementCall& call) noexcept {
  const SolverBlocks blocks(call.simulator);
  return blocks.status();
}

std::int32_t MatchOutputName(const ElementCall& call) noexcept {
  if (call.result == nullptr) return kResultMissingHandle;
  const bool isTorque = call.name != nullptr && call.name[0] == 'M' && call.name[1] == '\0';
  *call.result = isTorque ? 1.0 : 0.0;
  return kResultOk;
}

std::int32_t OutputValue(const ElementCall& call) noexcept {
  if (call.argument == nullptr || call.result == nullptr) return kResultMissingHandle;
  const ModuleMemoryHandle vectorHandle = ReadHandle(call.simulator, kSimulatorVectorHandleOffset);
  if (vectorHandle == nullptr) return kResultMissingHandle;
  // The VectorBlock is only checked for being lockable; its values are not read.
  const BlockLock vector(vectorHandle);
  if (!vector.locked()) return kResultLockFailed;

  const std::int32_t index = OutputIndexFromArgument(*call.argument);
  *call.result = index == kOutputTorque ? ReadField<double>(call.instance, kInstanceTorqueOffset) : 0.0;
  return index == kOutputTorque || index == kOutputReserved ? kResultOk : kResultBadOutputIndex;
}

}  // namespace

std::int32_t RunElementCall(std::int32_t callType, const ElementCall& call) noexcept {
  switch (callType) {
    case kCallInitialise: return Initialise(call);
    case kCallStampMatrix: return StampMatrix(call.instance, call.simulator, call.instanceHandle);
    case kCallEvaluate: return Evaluate(call);
    case kCallCheckBlocks: return CheckBlocks(call);
    case kCallMatchOutputName: return MatchOutputName(call);
    case kCallOutputValue: return OutputValue(call);
    default: return kResultOk;
  }
}

}  // namespace rg
