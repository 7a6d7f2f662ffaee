/*
 * Lays out and fills the memory blocks a module is called with: instance, simulator, vector and
 * matrix. MakeBlockLayout computes where each array starts, and WriteSimulatorFields stores those
 * offsets and the two block handles in the simulator block. The arrays are followed by kBlockGap
 * bytes that keep the fill value.
 */
#include "kit/block_set.h"

#include <limits>

namespace rg::host {
namespace {

// 24 stays 24, and 25 becomes 32.
std::size_t RoundUp8(std::size_t value) { return (value + 7) / 8 * 8; }

}  // namespace

// The simulator block stores offsets in 16 bits, and WriteSimulatorFields casts without checking.
// With 8192 aligned variables rhsOffset is at least 8 + 65536 = 65544, which would be stored as 8,
// so ask here first.
bool BlockLayout::Fits() const {
  constexpr std::size_t kMax = std::numeric_limits<std::uint16_t>::max();
  return valueOffset <= kMax && rhsOffset <= kMax && firstIndexOffset <= kMax && secondIndexOffset <= kMax &&
         matrixValueOffset <= kMax;
}

// Values take 8 bytes and indices 4. Two unaligned variables start at 3, and their right-hand side
// at 3 + 16 + kBlockGap + 7.
BlockLayout MakeBlockLayout(bool aligned, std::size_t variables, std::size_t entries) {
  BlockLayout layout;
  layout.aligned = aligned;
  layout.variables = variables;
  layout.valueOffset = aligned ? 8 : 3;
  layout.rhsOffset = aligned ? RoundUp8(layout.valueOffset + 8 * variables + kBlockGap)
                             : layout.valueOffset + 8 * variables + kBlockGap + 7;
  layout.vectorSize = layout.rhsOffset + 8 * variables + kBlockGap;
  layout.entries = entries;
  layout.firstIndexOffset = aligned ? 8 : 5;
  layout.secondIndexOffset = aligned ? RoundUp8(layout.firstIndexOffset + 4 * entries + kBlockGap)
                                     : layout.firstIndexOffset + 4 * entries + kBlockGap + 2;
  layout.matrixValueOffset = aligned ? RoundUp8(layout.secondIndexOffset + 4 * entries + kBlockGap)
                                     : layout.secondIndexOffset + 4 * entries + kBlockGap + 3;
  layout.matrixSize = layout.matrixValueOffset + 8 * entries + kBlockGap;
  return layout;
}

// Members are initialised in the order of their declaration, so layout_ must stay declared ahead
// of vector_ and matrix_, which take their sizes from it.
BlockSet::BlockSet(std::size_t instanceSize, std::size_t variables, std::size_t entries, bool aligned,
                   unsigned char fill)
    : instanceSize_(instanceSize),
      fill_(fill),
      layout_(MakeBlockLayout(aligned, variables, entries)),
      instance_(instanceSize + kBlockGap),
      simulator_(kSimulatorBlockSize),
      vector_(layout_.vectorSize),
      matrix_(layout_.matrixSize) {
  instance_.Fill(fill);
  simulator_.Fill(fill);
  vector_.Fill(fill);
  matrix_.Fill(fill);
  WriteSimulatorFields();
}

// Uses the sizes as given and adds no gap to the instance block.
BlockSet::BlockSet(const BlockSizes& sizes, const BlockLayout& layout, unsigned char fill)
    : instanceSize_(sizes.instance),
      fill_(fill),
      layout_(layout),
      instance_(sizes.instance),
      simulator_(sizes.simulator),
      vector_(sizes.vector),
      matrix_(sizes.matrix) {
  instance_.Fill(fill);
  simulator_.Fill(fill);
  vector_.Fill(fill);
  matrix_.Fill(fill);
  // Must follow the fill, which would overwrite the fields.
  WriteSimulatorFields();
}

void BlockSet::ResizeMatrix(std::size_t entries) {
  layout_ = MakeBlockLayout(layout_.aligned, layout_.variables, entries);
  matrix_ = GlobalBlock(layout_.matrixSize);
  matrix_.Fill(fill_);
  // The new matrix block has a new handle, so the simulator block must be written again. This also
  // undoes an earlier PointAt.
  WriteSimulatorFields();
}

// Changes just the handles the module sees. The set keeps its own blocks.
void BlockSet::PointAt(ModuleMemoryHandle vector, ModuleMemoryHandle matrix) {
  simulator_.Put<ModuleMemoryHandle>(kSimulatorVectorHandleOffset, vector);
  simulator_.Put<ModuleMemoryHandle>(kSimulatorMatrixHandleOffset, matrix);
}

// `count` must not exceed the layout's variables, or the values run on into the gap.
void BlockSet::SetValues(const double* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) vector_.Put(layout_.valueOffset + 8 * i, values[i]);
}

void BlockSet::WriteSimulatorFields() {
  PointAt(vector_.handle(), matrix_.handle());
  simulator_.Put(kSimulatorValueOffsetAt, static_cast<std::uint16_t>(layout_.valueOffset));
  simulator_.Put(kSimulatorRhsOffsetAt, static_cast<std::uint16_t>(layout_.rhsOffset));
  simulator_.Put(kSimulatorFirstIndexOffsetAt, static_cast<std::uint16_t>(layout_.firstIndexOffset));
  simulator_.Put(kSimulatorSecondIndexOffsetAt, static_cast<std::uint16_t>(layout_.secondIndexOffset));
  simulator_.Put(kSimulatorMatrixValueOffsetAt, static_cast<std::uint16_t>(layout_.matrixValueOffset));
}

}  // namespace rg::host
