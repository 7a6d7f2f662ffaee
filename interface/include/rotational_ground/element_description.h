// What an element tells the frame about itself. Each element folder holds an
// element_configuration.h that defines
//
//   inline constexpr rg::ElementDescription kElement{...};
//
// and the element defines EvaluateElement below. The frame builds everything
// else from these two: the CapabilityRecord, the declarations, the counts of
// call type 1, the name request, the stamp and its messages of call type 2,
// the block acquisition of call types 2 to 4 and the output queries of call
// types 5 and 6. The description is a constant the compiler sees, so the
// per-iteration calls fold it away; EvaluateElement is called directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "rotational_ground/byte_access.h"
#include "rotational_ground/module_interface.h"

namespace rg {

// One entry of ListNodeInfo2; their order is the order of the element's
// local variables in the VectorBlock and the MatrixBlock.
struct Declaration {
  const char* name;         // fewer than kNodeNameSize characters
  std::int32_t kind;        // kNodeKindTerminal or kNodeKindOutput
  const char* description;  // cut to 63 characters when written
  const char* nature;       // fewer than kNodeNatureSize characters; null leaves the field as it was
};

// One entry of the element's matrix pattern, by local variable numbers.
struct MatrixEntry {
  std::int32_t firstIndex;
  std::int32_t secondIndex;
  double value;
};

// What call type 6 reports for one output index; index 1 is the first.
struct Output {
  static constexpr std::size_t kNoValue = SIZE_MAX;
  std::size_t valueOffset;  // an f64 of the InstanceBlock, or kNoValue: a valid index that reports 0.0
};

// The InstanceBlock fields the frame keeps for the element.
struct InstanceLayout {
  std::uint16_t size;                 // bytes per instance, announced in the CapabilityRecord
  std::size_t nameOffset;             // char[kInstanceNameSize], filled by the instance-name request
  std::size_t firstEntryOffset;       // i32, index of the element's first matrix entry
  std::size_t entryCountOffset;       // i32, matrix entries written
  std::size_t totalIndexCountOffset;  // i32, firstEntry + entryCount
  std::size_t stateOffset;            // the element's state, cleared to zero bytes by call type 1
  std::size_t stateSize;
};

struct ElementDescription {
  InstanceLayout instance;
  std::uint16_t headerCountA;  // written by call type 1
  std::uint16_t headerCountB;  // written by call type 1
  std::span<const Declaration> declarations;
  std::span<const MatrixEntry> pattern;
  std::span<const Output> outputs;
};

// The solution as call type 3 hands it to the element: its InstanceBlock and
// its slots in the locked VectorBlock, at the offsets the host chose.
class Solution {
 public:
  Solution(unsigned char* instance, unsigned char* vector, std::size_t valueOffset, std::size_t rhsOffset) noexcept
      : instance_(instance), vector_(vector), valueOffset_(valueOffset), rhsOffset_(rhsOffset) {}

  unsigned char* instance() const noexcept { return instance_; }
  double Value(std::size_t variable) const noexcept {
    return ReadField<double>(vector_, valueOffset_ + layout::kValueWidth * variable);
  }
  void SetRightHandSide(std::size_t variable, double value) const noexcept {
    WriteField<double>(vector_, rhsOffset_ + layout::kValueWidth * variable, value);
  }

 private:
  unsigned char* instance_;
  unsigned char* vector_;
  std::size_t valueOffset_;
  std::size_t rhsOffset_;
};

// The element's physics of call type 3, with the VectorBlock and the
// MatrixBlock locked: read the variable values, keep what the element
// stores, write the right-hand sides.
void EvaluateElement(const Solution& solution) noexcept;

// Whether a description fits the blocks it describes; the frame asserts it
// of the element it is built with.
constexpr bool FieldFits(std::size_t offset, std::size_t width, std::size_t blockSize) {
  return offset <= blockSize && width <= blockSize - offset;
}

constexpr bool IsConsistent(const ElementDescription& element) {
  const InstanceLayout& instance = element.instance;
  if (!FieldFits(instance.nameOffset, kInstanceNameSize, instance.size)) return false;
  for (std::size_t offset : {instance.firstEntryOffset, instance.entryCountOffset, instance.totalIndexCountOffset}) {
    if (!FieldFits(offset, sizeof(std::int32_t), instance.size)) return false;
  }
  if (!FieldFits(instance.stateOffset, instance.stateSize, instance.size)) return false;
  for (const Declaration& declaration : element.declarations) {
    if (std::char_traits<char>::length(declaration.name) >= kNodeNameSize) return false;
    if (declaration.nature != nullptr && std::char_traits<char>::length(declaration.nature) >= kNodeNatureSize) {
      return false;
    }
  }
  if (element.pattern.size() > UINT16_MAX) return false;
  for (const MatrixEntry& entry : element.pattern) {
    const auto variables = static_cast<std::int32_t>(element.declarations.size());
    if (entry.firstIndex < 0 || entry.firstIndex >= variables) return false;
    if (entry.secondIndex < 0 || entry.secondIndex >= variables) return false;
  }
  for (const Output& output : element.outputs) {
    if (output.valueOffset != Output::kNoValue && !FieldFits(output.valueOffset, sizeof(double), instance.size)) {
      return false;
    }
  }
  return true;
}

}  // namespace rg
