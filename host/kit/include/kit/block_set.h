// The four blocks of one element instance as a host hands them to a module:
// the InstanceBlock, the SimulatorBlock and the VectorBlock and MatrixBlock it
// points at. Every byte the host does not set holds a fill pattern, and guard
// bytes lie after each block and between the arrays of a block, so that a
// byte changed outside the slots of a call shows. The slots lie at odd or
// at aligned offsets: a host chooses them, and any must work.
//
// Shared by check, simulate, the benchmarks and the fuzz harness, so that the layout
// of the blocks is written down once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/global_block.h"

namespace rg::host {

// Guard bytes after every block and between the arrays of a block.
inline constexpr std::size_t kBlockGap = 32;

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool Contains(std::size_t offset) const { return offset >= begin && offset < end; }
};

// Where the host puts the element's slots in the VectorBlock and the
// MatrixBlock. The odd layout has every slot at an odd or otherwise
// unaligned offset, the aligned one at multiples of 8.
struct BlockLayout {
  bool aligned = false;
  std::size_t variables = 0;
  std::size_t valueOffset = 0;
  std::size_t rhsOffset = 0;
  std::size_t vectorSize = 0;
  std::size_t entries = 0;
  std::size_t firstIndexOffset = 0;
  std::size_t secondIndexOffset = 0;
  std::size_t matrixValueOffset = 0;
  std::size_t matrixSize = 0;

  // Whether every offset fits the SimulatorBlock's 16-bit fields.
  bool Fits() const;
  Span ValueSlot(std::size_t variable) const { return {valueOffset + 8 * variable, valueOffset + 8 * variable + 8}; }
  Span ValueSlots() const { return {valueOffset, valueOffset + 8 * variables}; }
  Span RhsSlot(std::size_t variable) const { return {rhsOffset + 8 * variable, rhsOffset + 8 * variable + 8}; }
  Span RhsSlots() const { return {rhsOffset, rhsOffset + 8 * variables}; }
  Span FirstIndices(std::size_t count) const { return {firstIndexOffset, firstIndexOffset + 4 * count}; }
  Span SecondIndices(std::size_t count) const { return {secondIndexOffset, secondIndexOffset + 4 * count}; }
  Span EntryValues(std::size_t count) const { return {matrixValueOffset, matrixValueOffset + 8 * count}; }
};

BlockLayout MakeBlockLayout(bool aligned, std::size_t variables, std::size_t entries);

// Sizes of the four blocks, for a harness that chooses them itself.
struct BlockSizes {
  std::size_t instance = 0;
  std::size_t simulator = 0;
  std::size_t vector = 0;
  std::size_t matrix = 0;
};

class BlockSet {
 public:
  // Blocks for an element of `variables` variables and `entries` matrix
  // entries, an InstanceBlock of `instanceSize` bytes (and kBlockGap guard
  // bytes past them), every byte `fill` but the SimulatorBlock's fields.
  BlockSet(std::size_t instanceSize, std::size_t variables, std::size_t entries, bool aligned, unsigned char fill);
  // Blocks of exactly `sizes`, the slots at the offsets of `layout`, which
  // a harness chooses (any that fit), every byte `fill` but the
  // SimulatorBlock's fields.
  BlockSet(const BlockSizes& sizes, const BlockLayout& layout, unsigned char fill);

  GlobalBlock& instance() { return instance_; }
  GlobalBlock& simulator() { return simulator_; }
  GlobalBlock& vector() { return vector_; }
  GlobalBlock& matrix() { return matrix_; }
  const GlobalBlock& instance() const { return instance_; }
  const GlobalBlock& simulator() const { return simulator_; }
  const GlobalBlock& vector() const { return vector_; }
  const GlobalBlock& matrix() const { return matrix_; }
  const BlockLayout& layout() const { return layout_; }
  std::size_t instanceSize() const { return instanceSize_; }
  unsigned char fill() const { return fill_; }

  // A MatrixBlock with room for `entries` entries, as a host allocates one
  // once call type 1 has declared the count.
  void ResizeMatrix(std::size_t entries);
  // Points the SimulatorBlock at other vector and matrix handles (null for
  // an absent block); the offsets stay.
  void PointAt(ModuleMemoryHandle vector, ModuleMemoryHandle matrix);
  void SetValues(const double* values, std::size_t count);
  // Writes the handles and offsets into the SimulatorBlock, again after its
  // bytes were replaced.
  void WriteSimulatorFields();

 private:
  std::size_t instanceSize_;
  unsigned char fill_;
  BlockLayout layout_;
  GlobalBlock instance_;
  GlobalBlock simulator_;
  GlobalBlock vector_;
  GlobalBlock matrix_;
};

}  // namespace rg::host
