// The VectorBlock and the MatrixBlock, locked together for call types 2, 3
// and 4 and released together when the handler returns.
#pragma once

#include <cstdint>

#include "block_lock.h"
#include "rotational_ground/byte_access.h"

namespace rg {

class SolverBlocks {
 public:
  // Reads both handles from the locked SimulatorBlock. A missing handle locks
  // nothing; otherwise both locks are tried, vector first.
  explicit SolverBlocks(const unsigned char* simulator) noexcept
      : SolverBlocks(ReadHandle(simulator, kSimulatorVectorHandleOffset),
                     ReadHandle(simulator, kSimulatorMatrixHandleOffset)) {}

  // kResultOk, kResultMissingHandle or kResultLockFailed.
  std::int32_t status() const noexcept {
    if (missing_) return kResultMissingHandle;
    return vector_.locked() && matrix_.locked() ? kResultOk : kResultLockFailed;
  }
  unsigned char* vector() const noexcept { return vector_.data(); }
  unsigned char* matrix() const noexcept { return matrix_.data(); }

 private:
  SolverBlocks(ModuleMemoryHandle vectorHandle, ModuleMemoryHandle matrixHandle) noexcept
      : missing_(vectorHandle == nullptr || matrixHandle == nullptr),
        vector_(missing_ ? nullptr : vectorHandle),
        matrix_(missing_ ? nullptr : matrixHandle) {}

  bool missing_;
  BlockLock vector_;
  BlockLock matrix_;
};

}  // namespace rg
