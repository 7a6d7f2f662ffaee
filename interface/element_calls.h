// The six call types of UDMMain64, built from the element's description. The
// frame runs them with the InstanceBlock and the SimulatorBlock locked; a
// handler that needs the VectorBlock or the MatrixBlock locks it itself and
// releases it before it returns. The per-iteration calls are inline so that
// they meet the frame, and the element's constants, in one function.
#pragma once

#include <cstdint>
#include <cstring>

#include "block_lock.h"
#include "output_index.h"
#include "rotational_ground/byte_access.h"
#include "rotational_ground/element_description.h"
#include "rotational_ground/module_interface.h"
#include "solver_blocks.h"

namespace rg {

// One UDMMain64 call as the handlers see it, both frame blocks locked.
struct FrameCall {
  unsigned char* instance;            // the InstanceBlock, of the element's size
  unsigned char* simulator;           // the SimulatorBlock
  ModuleMemoryHandle instanceHandle;  // operand of the instance-name request
  const char* name;                   // call type 5 only; may be null
  const double* argument;             // call type 6 only; may be null
  double* result;                     // written by call types 5 and 6 only; may be null
};

// Call type 2: the instance name, the matrix entries and their bookkeeping.
// Runs once per instance when the host sets up the matrix, not per
// iteration, so it is kept out of line and given only what it uses: its
// message buffer and its registers do not weigh on the per-iteration calls.
std::int32_t StampMatrix(const ElementDescription& element, unsigned char* instance, const unsigned char* simulator,
                         ModuleMemoryHandle instanceHandle) noexcept;

// Fills the declaration for `index` into the NodeInfoRecord at `record` and
// returns true, or writes nothing and returns false when the element declares
// nothing at that index.
bool FillDeclaration(const ElementDescription& element, std::int32_t index, unsigned char* record) noexcept;

inline std::int32_t Initialise(const ElementDescription& element, const FrameCall& call) noexcept {
  std::memset(call.instance + element.instance.stateOffset, 0, element.instance.stateSize);
  WriteField<std::uint16_t>(call.simulator, kSimulatorHeaderCountAOffset, element.headerCountA);
  WriteField<std::uint16_t>(call.simulator, kSimulatorMatrixEntryCountOffset,
                            static_cast<std::uint16_t>(element.pattern.size()));
  WriteField<std::uint16_t>(call.simulator, kSimulatorHeaderCountBOffset, element.headerCountB);
  return kResultOk;
}

inline std::int32_t Evaluate(const FrameCall& call) noexcept {
  const SolverBlocks blocks(call.simulator);
  if (blocks.status() != kResultOk) return blocks.status();
  EvaluateElement(Solution(call.instance, blocks.vector(),
                           ReadField<std::uint16_t>(call.simulator, kSimulatorValueOffsetAt),
                           ReadField<std::uint16_t>(call.simulator, kSimulatorRhsOffsetAt)));
  return kResultOk;
}

inline std::int32_t CheckBlocks(const FrameCall& call) noexcept {
  const SolverBlocks blocks(call.simulator);
  return blocks.status();
}

// 1.0 when `name` is the name of one of the element's output quantities.
inline std::int32_t MatchOutputName(const ElementDescription& element, const FrameCall& call) noexcept {
  if (call.result == nullptr) return kResultMissingHandle;
  bool isOutput = false;
  if (call.name != nullptr) {
    for (const Declaration& declaration : element.declarations) {
      if (declaration.kind == kNodeKindOutput && std::strcmp(call.name, declaration.name) == 0) isOutput = true;
    }
  }
  *call.result = isOutput ? 1.0 : 0.0;
  return kResultOk;
}

inline std::int32_t OutputValue(const ElementDescription& element, const FrameCall& call) noexcept {
  if (call.argument == nullptr || call.result == nullptr) return kResultMissingHandle;
  const ModuleMemoryHandle vectorHandle = ReadHandle(call.simulator, kSimulatorVectorHandleOffset);
  if (vectorHandle == nullptr) return kResultMissingHandle;
  // The VectorBlock is only checked for being lockable; its values are not read.
  const BlockLock vector(vectorHandle);
  if (!vector.locked()) return kResultLockFailed;

  // Index 0 wraps around to a slot beyond every output.
  const std::size_t slot = static_cast<std::size_t>(OutputIndexFromArgument(*call.argument)) - 1;
  double value = 0.0;
  for (std::size_t i = 0; i < element.outputs.size(); ++i) {
    const std::size_t valueOffset = element.outputs[i].valueOffset;
    if (slot == i && valueOffset != Output::kNoValue) value = ReadField<double>(call.instance, valueOffset);
  }
  *call.result = value;
  return slot < element.outputs.size() ? kResultOk : kResultBadOutputIndex;
}

// Runs the handler for `callType`; any other value does nothing and yields kResultOk.
inline std::int32_t RunElementCall(const ElementDescription& element, std::int32_t callType,
                                   const FrameCall& call) noexcept {
  switch (callType) {
    case kCallInitialise: return Initialise(element, call);
    case kCallStampMatrix: return StampMatrix(element, call.instance, call.simulator, call.instanceHandle);
    case kCallEvaluate: return Evaluate(call);
    case kCallCheckBlocks: return CheckBlocks(call);
    case kCallMatchOutputName: return MatchOutputName(element, call);
    case kCallOutputValue: return OutputValue(element, call);
    default: return kResultOk;
  }
}

}  // namespace rg
