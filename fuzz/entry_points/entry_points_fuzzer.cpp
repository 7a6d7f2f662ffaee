// Drives UDMMain64 with whatever a host could hand it: any call type, block
// contents, SimulatorBlock offsets that fit the blocks (odd ones included),
// handles that are 0, live, freed or discarded, callbacks that succeed or
// fail and leave the name terminated or not, any output index and name.
//
// After every call: every block is unlocked, no byte outside the slots the
// call type may write has changed, the result is one of the four codes, and
// every message is terminated within 256 bytes and starts with the prefix.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "kit/block_set.h"
#include "rotational_ground/global_memory.h"
#include "rotational_ground/ground_instance_block.h"
#include "rotational_ground/module_interface.h"

extern "C" {
UDMInitSignature UDMInit;
UDMMain64Signature UDMMain64;
}

namespace {

using rg::fuzz::ByteSource;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// ---- what the callbacks do, chosen per call ----
struct CallbackPlan {
  std::int32_t queryResult = 0;
  std::vector<unsigned char> nameBytes;  // written into the target, at most 260
};
CallbackPlan plan;
bool messageSeen = false;

std::int32_t OnMessage(std::int32_t /*level*/, const char* text) {
  messageSeen = true;
  if (text == nullptr) Fail("null message text");
  if (::strnlen(text, 256) >= 256) Fail("message not terminated within 256 bytes");
  constexpr char kPrefix[] = MODULE_MESSAGE_FAMILY_PREFIX;
  if (std::strncmp(text, kPrefix, sizeof kPrefix - 1) != 0) Fail("message without the family prefix");
  return 0;
}

std::int32_t OnQuery(std::int32_t request, void* target, void* values, std::int64_t size) {
  if (request != kQueryRequest || size != kInstanceNameSize || target == nullptr || values == nullptr) {
    Fail("instance-name request in the wrong form");
  }
  if (!plan.nameBytes.empty()) std::memcpy(target, plan.nameBytes.data(), plan.nameBytes.size());
  return plan.queryResult;
}

// ---- blocks ----
enum class HandleState { Missing, Live, Freed, Discarded };

// One of the call's four blocks of the host's block set, and what the call
// is handed for it.
struct Block {
  rg::host::GlobalBlock* block = nullptr;
  HGLOBAL handle = nullptr;  // what is passed or stored
  std::vector<unsigned char> before;

  bool lockable() const { return handle != nullptr && !block->freed() && !block->discarded(); }
};

std::vector<unsigned char> Contents(ByteSource& source, std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (unsigned char& byte : bytes) byte = source.Byte();
  return bytes;
}

// Frees or discards only after every block of the call is allocated: Windows
// hands a freed handle's value to the very next allocation, which would make
// a "freed" handle name another block of the same call.
void ApplyState(Block& block, HandleState state) {
  switch (state) {
    case HandleState::Live: return;
    case HandleState::Missing:
      block.block->Free();
      block.handle = nullptr;
      break;
    case HandleState::Freed: block.block->Free(); break;
    case HandleState::Discarded: (void)block.block->Discard(); break;
  }
}

void ExpectUnlocked(const Block& block) {
  if (block.block->lockCount() != 0) Fail("a block stays locked");
}

// Byte ranges a call may change in one block.
struct Allowed {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // [begin, end)
  void Add(std::size_t begin, std::size_t length) { ranges.emplace_back(begin, begin + length); }
  bool Contains(std::size_t i) const {
    for (const auto& [begin, end] : ranges) {
      if (i >= begin && i < end) return true;
    }
    return false;
  }
};

void ExpectOnlyAllowedChanges(const Block& block, const Allowed& allowed, const char* what) {
  if (!block.lockable()) return;
  const std::vector<unsigned char> after = block.block->Read();
  for (std::size_t i = 0; i < after.size() && i < block.before.size(); ++i) {
    if (after[i] != block.before[i] && !allowed.Contains(i)) {
      std::fprintf(stderr, "%s byte %zu changed\n", what, i);
      Fail("write outside the slots of the call type");
    }
  }
}

HandleState ChooseState(ByteSource& source) {
  // Mostly live, so that the calls get past their checks.
  const std::uint8_t pick = source.Byte();
  if (pick < 200) return HandleState::Live;
  if (pick < 220) return HandleState::Missing;
  if (pick < 238) return HandleState::Freed;
  return HandleState::Discarded;
}

std::int32_t ChooseCallType(ByteSource& source) {
  const std::uint8_t pick = source.Byte();
  if (pick < 240) return 1 + pick % 6;
  return static_cast<std::int32_t>(source.Uint32());
}

void RunOneCall(ByteSource& source) {
  const std::int32_t callType = ChooseCallType(source);

  const std::size_t vectorSize = 24 + source.Byte() % 96;
  const std::size_t matrixSize = 32 + source.Byte() % 96;
  const std::size_t simulatorSize = kSimulatorBlockUsedSize + source.Byte() % 32;

  const std::vector<unsigned char> instanceBytes = Contents(source, kGroundInstanceBlockSize);
  const std::vector<unsigned char> simulatorBytes = Contents(source, simulatorSize);
  const std::vector<unsigned char> vectorBytes = Contents(source, vectorSize);
  const std::vector<unsigned char> matrixBytes = Contents(source, matrixSize);
  const HandleState instanceState = ChooseState(source);
  const HandleState simulatorState = ChooseState(source);
  const HandleState vectorState = ChooseState(source);
  const HandleState matrixState = ChooseState(source);

  // Offsets that keep every slot inside its block, odd values included.
  rg::host::BlockLayout layout;
  layout.variables = kGroundVariableCount;
  layout.entries = 4;
  layout.valueOffset = source.Uint16() % (vectorSize - 24 + 1);
  layout.rhsOffset = source.Uint16() % (vectorSize - 24 + 1);
  layout.firstIndexOffset = source.Uint16() % (matrixSize - 16 + 1);
  layout.secondIndexOffset = source.Uint16() % (matrixSize - 16 + 1);
  layout.matrixValueOffset = source.Uint16() % (matrixSize - 32 + 1);
  layout.vectorSize = vectorSize;
  layout.matrixSize = matrixSize;
  rg::host::BlockSet blocks({kGroundInstanceBlockSize, simulatorSize, vectorSize, matrixSize}, layout, 0);
  blocks.instance().Write(instanceBytes);
  blocks.simulator().Write(simulatorBytes);
  blocks.vector().Write(vectorBytes);
  blocks.matrix().Write(matrixBytes);
  blocks.WriteSimulatorFields();
  Block instance{&blocks.instance(), blocks.instance().handle(), {}};
  Block simulator{&blocks.simulator(), blocks.simulator().handle(), {}};
  Block vector{&blocks.vector(), blocks.vector().handle(), {}};
  Block matrix{&blocks.matrix(), blocks.matrix().handle(), {}};
  // The SimulatorBlock stores what the call is handed for the other two.
  ApplyState(vector, vectorState);
  ApplyState(matrix, matrixState);
  blocks.PointAt(vector.handle, matrix.handle);
  ApplyState(simulator, simulatorState);
  ApplyState(instance, instanceState);
  const std::size_t firstIndexOffset = layout.firstIndexOffset;
  const std::size_t secondIndexOffset = layout.secondIndexOffset;
  const std::size_t matrixValueOffset = layout.matrixValueOffset;
  const std::size_t rhsOffset = layout.rhsOffset;

  plan.queryResult = source.Byte() < 160 ? 0 : static_cast<std::int32_t>(source.Uint32() | 1u);
  plan.nameBytes.resize(std::size_t{source.Uint16()} % (std::size_t{kInstanceNameSize} + 1));
  for (unsigned char& byte : plan.nameBytes) byte = source.Byte();
  const bool withCallbacks = source.Byte() < 230;
  UDMInit(withCallbacks ? &OnMessage : nullptr, withCallbacks ? &OnQuery : nullptr, nullptr);

  std::string name;
  for (std::size_t length = source.Byte() % 4; length > 0; --length) {
    name.push_back(static_cast<char>(source.Byte() % 2 == 0 ? 'M' : source.Byte()));
  }
  const bool nullName = source.Byte() < 16;
  double argument;
  const std::uint64_t argumentBits = source.Byte() < 128 ? static_cast<std::uint64_t>(source.Byte() % 5)
                                                         : source.Uint64();
  if (argumentBits < 5) {
    argument = static_cast<double>(argumentBits);
  } else {
    std::memcpy(&argument, &argumentBits, sizeof argument);
  }
  const bool nullArgument = source.Byte() < 16;
  const bool nullResult = source.Byte() < 16;
  constexpr double kResultGuard = -12345.678;
  double result = kResultGuard;

  for (Block* block : {&instance, &simulator, &vector, &matrix}) block->before = block->block->Read();
  messageSeen = false;

  const std::int32_t code = UDMMain64(callType, nullName ? nullptr : name.c_str(), nullArgument ? nullptr : &argument,
                                      nullResult ? nullptr : &result, instance.handle, simulator.handle);

  if (code != kResultOk && code != kResultLockFailed && code != kResultBadOutputIndex && code != kResultMissingHandle) {
    Fail("unknown result code");
  }
  for (const Block* block : {&instance, &simulator, &vector, &matrix}) ExpectUnlocked(*block);
  if (callType != kCallMatchOutputName && callType != kCallOutputValue && result != kResultGuard) {
    Fail("result written by a call type that has none");
  }
  if (code != kResultOk && code != kResultBadOutputIndex && result != kResultGuard) {
    Fail("result written by a failed call");
  }
  if (callType != kCallStampMatrix && messageSeen) Fail("message from a call type that sends none");

  Allowed instanceSlots, simulatorSlots, vectorSlots, matrixSlots;
  switch (callType) {
    case kCallInitialise:
      instanceSlots.Add(kGroundTorqueOffset, 8);
      simulatorSlots.Add(kSimulatorHeaderCountAOffset, 6);
      break;
    case kCallStampMatrix:
      instanceSlots.Add(kGroundTotalIndexCountOffset, 4);
      instanceSlots.Add(kGroundFirstEntryOffset, 8);
      instanceSlots.Add(kGroundInstanceNameOffset, plan.nameBytes.size());  // the host's own writing
      matrixSlots.Add(firstIndexOffset, 16);
      matrixSlots.Add(secondIndexOffset, 16);
      matrixSlots.Add(matrixValueOffset, 32);
      break;
    case kCallEvaluate:
      instanceSlots.Add(kGroundTorqueOffset, 8);
      vectorSlots.Add(rhsOffset, 24);
      break;
    default: break;
  }
  ExpectOnlyAllowedChanges(instance, instanceSlots, "InstanceBlock");
  ExpectOnlyAllowedChanges(simulator, simulatorSlots, "SimulatorBlock");
  ExpectOnlyAllowedChanges(vector, vectorSlots, "VectorBlock");
  ExpectOnlyAllowedChanges(matrix, matrixSlots, "MatrixBlock");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource source(data, size);
  for (int calls = 0; calls < 8 && !source.Empty(); ++calls) RunOneCall(source);
  return 0;
}
