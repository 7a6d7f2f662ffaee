// An element as the frame builds a module from it. The frame, compiled into
// every module by rotational_ground_add_module(), holds the five entry points
// and does everything module_interface.h asks of a module; it knows no
// element. An element is a folder with
//
//   element_configuration.h   defines  inline constexpr rg::ElementDescription kElement{...};
//   <its sources>.cpp         define   void rg::EvaluateElement(const rg::Solution&) noexcept
//                                      and, if it reads parameters, the function kElement names
//
// From the description the frame makes the CapabilityRecord (the
// InstanceBlock's size), ListNodeInfo2 (the declarations, in variable order),
// call type 1 (the element's state cleared; matrixEntryCount the pattern's
// length, headerCountA and headerCountB the description's), call type 2
// (the instance-name request, the element's parameters, the matrix pattern
// and its bookkeeping, the two messages), the block locking of every call
// type, call type 4, and the output queries of call types 5 and 6. The
// element writes only its physics: what call type 3 does with the solution.
//
// The description is a constant the compiler sees, so the per-iteration
// calls fold it away and call EvaluateElement directly. The frame checks it
// when it compiles (IsConsistent below): a description whose fields do not
// fit its InstanceBlock, or whose pattern names a variable it does not
// declare, does not build.
//
// Everything runs inside the host's UDMMain64 call, on its thread, with no
// heap and no exceptions (the frame is built without them); an element's
// code must neither throw nor keep a pointer into a block past its call.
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
  const char* name;         // fewer than kNodeNameSize characters; an output's name is what call type 5 matches
  std::int32_t kind;        // kNodeKindTerminal or kNodeKindOutput
  const char* description;  // cut to 63 characters when written
  const char* nature;       // fewer than kNodeNatureSize characters; null leaves the field as it was
};

// One entry of the element's matrix pattern, by local variable numbers: the
// first index is the equation (the row, in this package's host), the second
// the variable. Its value is `value`, or with a factor `value` times the f64
// that the element keeps at `factorOffset` of its InstanceBlock: a parameter
// it read in call type 2, before the frame writes the pattern.
struct MatrixEntry {
  static constexpr std::size_t kNoFactor = SIZE_MAX;
  std::int32_t firstIndex;
  std::int32_t secondIndex;
  double value;
  std::size_t factorOffset = kNoFactor;
};

// What call type 6 reports for one output index; index 1 is the first. The
// list need not match the output declarations one to one: an index may
// report 0.0 (kNoValue), as the ground's index 2 does.
struct Output {
  static constexpr std::size_t kNoValue = SIZE_MAX;
  std::size_t valueOffset;  // an f64 of the InstanceBlock, or kNoValue: a valid index that reports 0.0
};

// The InstanceBlock fields the frame keeps for the element, and its state.
struct InstanceLayout {
  std::uint16_t size;                 // bytes per instance, announced in the CapabilityRecord
  std::size_t nameOffset;             // char[kInstanceNameSize], filled by the instance-name request
  std::size_t firstEntryOffset;       // i32, index of the element's first matrix entry
  std::size_t entryCountOffset;       // i32, matrix entries written
  std::size_t totalIndexCountOffset;  // i32, firstEntry + entryCount
  std::size_t stateOffset;            // the element's state, cleared to zero bytes by call type 1
  std::size_t stateSize;
};

// The layout a new element takes unless it has reasons for another: the
// name, the three i32 of call type 2, then `stateSize` bytes of the
// element's own from kStandardStateOffset on (an offset that keeps f64
// fields 8-byte aligned, though any offset works).
inline constexpr std::size_t kStandardStateOffset = kInstanceNameSize + 3 * sizeof(std::int32_t);
constexpr InstanceLayout StandardInstanceLayout(std::size_t stateSize) {
  return {.size = static_cast<std::uint16_t>(kStandardStateOffset + stateSize),
          .nameOffset = 0,
          .firstEntryOffset = kInstanceNameSize,
          .entryCountOffset = kInstanceNameSize + sizeof(std::int32_t),
          .totalIndexCountOffset = kInstanceNameSize + 2 * sizeof(std::int32_t),
          .stateOffset = kStandardStateOffset,
          .stateSize = stateSize};
}

// What the host answered to a parameter request (ElementSetup::ReadNumber).
enum class ParameterAnswer {
  kNumber,     // a text that reads as a number: the value is set
  kNone,       // no answer: the host failed the request, or no QueryCallback was supplied
  kNotANumber  // a text, but not a number (or none that ends within kParameterTextSize bytes)
};

// Bytes of parameter text the frame takes from a request, terminator included.
inline constexpr std::int32_t kParameterTextSize = 128;

// The level at which an element reports a parameter it could not read: that
// of the interface's own report of a request that failed.
inline constexpr std::int32_t kMessageLevelParameter = kMessageLevelNameFailure;

// Call type 2 as an element that reads parameters sees it: after the
// frame's instance-name request and before the frame writes the pattern,
// with the VectorBlock and the MatrixBlock locked. What the element reads it
// keeps in its InstanceBlock state, which call type 1 cleared; a pattern
// entry with a factor then takes its value from there. Requests 1, 2 and 3
// mean what the host makes them mean (module_interface.h says what this
// package's host answers).
class ElementSetup {
 public:
  ElementSetup(unsigned char* instance, const unsigned char* nameField) noexcept
      : instance_(instance), nameField_(nameField) {}

  unsigned char* instance() const noexcept { return instance_; }

  // Issues request `code` (kRequestCodeHost1, 2 or 3) for a text of at most
  // kParameterTextSize bytes and reads it with the support library's
  // parameter parser ("200m", "1.5k", "-4,5"). Sets `value` only for
  // kNumber. Parses of several instances set up from several threads at
  // once are taken one at a time, since the parser keeps one result record.
  ParameterAnswer ReadNumber(std::int32_t code, double& value) const noexcept;

  // Sends "<family prefix><instance name><separator><body>" at `level`, as
  // the frame's own messages are sent (cut to fit, never read past the name
  // field, dropped without a MessageCallback).
  void Report(std::int32_t level, const char* body) const noexcept;

 private:
  unsigned char* instance_;
  const unsigned char* nameField_;
};

struct ElementDescription {
  InstanceLayout instance;
  std::uint16_t headerCountA = 1;  // written by call type 1; this package's host reads neither count
  std::uint16_t headerCountB = 0;
  std::span<const Declaration> declarations;
  std::span<const MatrixEntry> pattern;
  std::span<const Output> outputs;
  // Call type 2, after the name request: the element's requests for its
  // parameters. Null for an element without any.
  void (*readParameters)(const ElementSetup& setup) noexcept = nullptr;
};

// The solution as call type 3 hands it to the element: its InstanceBlock and
// its slots in the locked VectorBlock, at the offsets the host chose.
class Solution {
 public:
  Solution(unsigned char* instance, unsigned char* vector, std::size_t valueOffset, std::size_t rhsOffset) noexcept
      : instance_(instance), vector_(vector), valueOffset_(valueOffset), rhsOffset_(rhsOffset) {}

  unsigned char* instance() const noexcept { return instance_; }
  // The host's value of local variable `variable`.
  double Value(std::size_t variable) const noexcept {
    return ReadField<double>(vector_, valueOffset_ + layout::kValueWidth * variable);
  }
  // The right-hand side of the equation of `variable`; call type 3 writes
  // one for every variable of the element.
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
// stores, write the right-hand side of every variable.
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
    // A factor is a parameter of the element's state.
    if (entry.factorOffset != MatrixEntry::kNoFactor &&
        (entry.factorOffset < instance.stateOffset ||
         !FieldFits(entry.factorOffset - instance.stateOffset, sizeof(double), instance.stateSize))) {
      return false;
    }
  }
  for (const Output& output : element.outputs) {
    if (output.valueOffset != Output::kNoValue && !FieldFits(output.valueOffset, sizeof(double), instance.size)) {
      return false;
    }
  }
  return true;
}

}  // namespace rg
