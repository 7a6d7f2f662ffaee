// A host's side of one element instance, for driving the real entry points:
// the four blocks allocated through global memory and filled with a guard
// pattern, snapshots of their bytes, lock counts, and recording callbacks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "element_expectations.h"
#include "rotational_ground/global_memory.h"
#include "rotational_ground/module_interface.h"

// The module's entry points, linked directly; the loader tests resolve them by name.
extern "C" {
GetVersionNumberSignature GetVersionNumber;
UDCmodelOptSignature UDCmodelOpt;
UDMInitSignature UDMInit;
ListNodeInfo2Signature ListNodeInfo2;
UDMMain64Signature UDMMain64;
}

namespace rg::test {

inline constexpr unsigned char kGuardByte = 0xA5;

// Where the host puts the element's slots in the VectorBlock and MatrixBlock.
struct SlotOffsets {
  std::uint16_t value;
  std::uint16_t rhs;
  std::uint16_t firstIndex;
  std::uint16_t secondIndex;
  std::uint16_t matrixValue;
};

// Aligned offsets and a set of odd ones: any offset the host picks must work.
inline constexpr SlotOffsets kAlignedOffsets{0, 24, 0, 16, 32};
inline constexpr SlotOffsets kOddOffsets{3, 29, 1, 19, 37};

inline constexpr std::size_t kVectorBlockBytes = 96;
// Room for the seven entries of the example damper, the most any tested element has.
inline constexpr std::size_t kMatrixBlockBytes = 128;

using Bytes = std::vector<unsigned char>;

inline unsigned LockCount(HGLOBAL block) { return GlobalFlags(block) & GMEM_LOCKCOUNT; }

inline HGLOBAL AllocateGuarded(std::size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, size);
  void* memory = GlobalLock(block);
  std::memset(memory, kGuardByte, size);
  GlobalUnlock(block);
  return block;
}

inline Bytes Snapshot(HGLOBAL block) {
  const auto size = static_cast<std::size_t>(GlobalSize(block));
  Bytes bytes(size);
  if (void* memory = GlobalLock(block)) {
    std::memcpy(bytes.data(), memory, size);
    GlobalUnlock(block);
  }
  return bytes;
}

template <typename T>
void Put(Bytes& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <typename T>
T Get(const Bytes& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

inline std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

inline std::uint64_t HandleBits(HGLOBAL handle) {
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof handle);
  std::memcpy(&bits, &handle, sizeof bits);
  return bits;
}

// The four blocks of one instance. The SimulatorBlock carries the vector and
// matrix handles and the slot offsets; everything else is guard bytes.
class InstanceBlocks {
 public:
  explicit InstanceBlocks(const SlotOffsets& offsets = kAlignedOffsets)
      : instance(AllocateGuarded(ExpectedElement().instanceBlockSize)),
        simulator(AllocateGuarded(kSimulatorBlockSize)),
        vector(AllocateGuarded(kVectorBlockBytes)),
        matrix(AllocateGuarded(kMatrixBlockBytes)) {
    Edit(simulator, [&](Bytes& bytes) {
      Put(bytes, kSimulatorVectorHandleOffset, vector);
      Put(bytes, kSimulatorMatrixHandleOffset, matrix);
      Put(bytes, kSimulatorValueOffsetAt, offsets.value);
      Put(bytes, kSimulatorRhsOffsetAt, offsets.rhs);
      Put(bytes, kSimulatorFirstIndexOffsetAt, offsets.firstIndex);
      Put(bytes, kSimulatorSecondIndexOffsetAt, offsets.secondIndex);
      Put(bytes, kSimulatorMatrixValueOffsetAt, offsets.matrixValue);
    });
  }
  ~InstanceBlocks() {
    for (HGLOBAL block : {instance, simulator, vector, matrix}) GlobalFree(block);
  }
  InstanceBlocks(const InstanceBlocks&) = delete;
  InstanceBlocks& operator=(const InstanceBlocks&) = delete;

  std::int32_t Call(std::int32_t callType, const char* name = nullptr, const double* argument = nullptr,
                    double* result = nullptr) const {
    return UDMMain64(callType, name, argument, result, instance, simulator);
  }

  // Reads a block, lets `change` alter the copy and writes it back.
  template <typename Change>
  static void Edit(HGLOBAL block, Change change) {
    Bytes bytes = Snapshot(block);
    change(bytes);
    void* memory = GlobalLock(block);
    std::memcpy(memory, bytes.data(), bytes.size());
    GlobalUnlock(block);
  }

  void ExpectAllUnlocked() const {
    EXPECT_EQ(LockCount(instance), 0u) << "InstanceBlock still locked";
    EXPECT_EQ(LockCount(simulator), 0u) << "SimulatorBlock still locked";
    EXPECT_EQ(LockCount(vector), 0u) << "VectorBlock still locked";
    EXPECT_EQ(LockCount(matrix), 0u) << "MatrixBlock still locked";
  }

  // The bytes of all four blocks, to compare against an expected copy.
  struct State {
    Bytes instance, simulator, vector, matrix;
  };
  State Capture() const { return {Snapshot(instance), Snapshot(simulator), Snapshot(vector), Snapshot(matrix)}; }

  void ExpectState(const State& expected) const {
    const State actual = Capture();
    ExpectSameBytes("InstanceBlock", expected.instance, actual.instance);
    ExpectSameBytes("SimulatorBlock", expected.simulator, actual.simulator);
    ExpectSameBytes("VectorBlock", expected.vector, actual.vector);
    ExpectSameBytes("MatrixBlock", expected.matrix, actual.matrix);
  }

  HGLOBAL instance;
  HGLOBAL simulator;
  HGLOBAL vector;
  HGLOBAL matrix;

 private:
  static void ExpectSameBytes(const char* what, const Bytes& expected, const Bytes& actual) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (expected[i] != actual[i]) {
        ADD_FAILURE() << what << " byte " << i << ": expected 0x" << std::hex << int{expected[i]} << ", found 0x"
                      << int{actual[i]};
      }
    }
  }
};

// A block that the host has discarded: its handle is non-zero but no lock
// yields a pointer.
inline void Discard(HGLOBAL block) { ASSERT_NE(GlobalReAlloc(block, 0, GMEM_MOVEABLE), nullptr); }

// Callbacks that record what the module sends, and a query answer to give.
struct HostRecorder {
  struct Message {
    std::int32_t level;
    std::string text;
  };
  struct Query {
    std::int32_t request;
    void* target;
    double slot0;
    std::uint64_t slot1Bits;
    std::int64_t size;
    std::vector<unsigned> lockCounts;  // of the watched blocks, while the module waits for the answer
  };

  std::vector<Message> messages;
  std::vector<Query> queries;
  std::int32_t queryResult = 0;
  std::vector<HGLOBAL> watched;
  // Bytes the query writes into its target (terminator included if wanted).
  std::string nameToWrite = std::string("ground1", 8);
  // Requests 1-3 (by code): the bytes written for each, cut to the size the
  // module gives; a code without an entry fails with result 1.
  std::map<std::int32_t, std::string> hostAnswers;

  static HostRecorder*& Current() {
    static HostRecorder* current = nullptr;
    return current;
  }
  static std::int32_t OnMessage(std::int32_t level, const char* text) {
    Current()->messages.push_back({level, text});
    return 0;
  }
  static std::int32_t OnQuery(std::int32_t request, void* target, void* values, std::int64_t size) {
    HostRecorder& self = *Current();
    Query query{request, target, 0.0, 0, size, {}};
    for (HGLOBAL block : self.watched) query.lockCounts.push_back(LockCount(block));
    std::memcpy(&query.slot0, values, sizeof query.slot0);
    std::memcpy(&query.slot1Bits, static_cast<unsigned char*>(values) + 8, sizeof query.slot1Bits);
    self.queries.push_back(query);
    if (query.slot0 == 1.0 || query.slot0 == 2.0 || query.slot0 == 3.0) {  // requests 1-3
      const auto answer = self.hostAnswers.find(static_cast<std::int32_t>(query.slot0));
      if (answer == self.hostAnswers.end()) return 1;
      std::memcpy(target, answer->second.data(), std::min(answer->second.size(), static_cast<std::size_t>(size)));
      return 0;
    }
    std::memcpy(target, self.nameToWrite.data(), self.nameToWrite.size());
    return self.queryResult;
  }

  // Installs this recorder's callbacks in the module.
  void Install() {
    Current() = this;
    UDMInit(&OnMessage, &OnQuery, nullptr);
  }
};

}  // namespace rg::test
