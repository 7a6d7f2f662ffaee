// Call type 2: the instance name, the element's parameters, then its matrix
// pattern at the host's offsets, the bookkeeping, and a message when the
// host declared a different entry count.
#include <cstdint>
#include <cstdio>

#include "block_layouts.h"
#include "element_calls.h"
#include "host_requests.h"
#include "rotational_ground/byte_access.h"
#include "solver_blocks.h"

namespace rg {

// Fills the instance's slots of the MatrixBlock from the element's constant pattern, scaling an
// entry by a value from the InstanceBlock where the pattern names one. The steps depend on their
// order: the name comes first because later messages quote it, and the parameters come before the
// loop that multiplies by them. The caller passes both frame blocks already locked, as plain
// pointers. Only unusable solver blocks make the result non-zero.
[[gnu::noinline, gnu::cold]] std::int32_t StampMatrix(const ElementDescription& element, unsigned char* instance,
                                                      const unsigned char* simulator,
                                                      ModuleMemoryHandle instanceHandle) noexcept {
  // Checked before anything is written, so a missing handle or failed lock leaves the
  // InstanceBlock as it was.
  const SolverBlocks blocks(simulator);
  if (blocks.status() != kResultOk) return blocks.status();

  const InstanceLayout& layout = element.instance;
  if (RequestInstanceName(instance + layout.nameOffset, instanceHandle) != 0) {
    ReportInstanceMessage(kMessageLevelNameFailure, instance + layout.nameOffset,
                          "Error retrieving model instance name !");
  }
  // What the element reads here its pattern's factors may name.
  if (element.readParameters != nullptr) element.readParameters(ElementSetup(instance, instance + layout.nameOffset));

  constexpr std::int32_t kFirstEntry = 0;
  WriteField<std::int32_t>(instance, layout.firstEntryOffset, kFirstEntry);
  // Read as unsigned and then widened: an offset of 40000 stays 40000, where a signed 16-bit read
  // would turn it negative.
  const std::size_t firstIndexOffset = ReadField<std::uint16_t>(simulator, kSimulatorFirstIndexOffsetAt);
  const std::size_t secondIndexOffset = ReadField<std::uint16_t>(simulator, kSimulatorSecondIndexOffsetAt);
  const std::size_t valueOffset = ReadField<std::uint16_t>(simulator, kSimulatorMatrixValueOffsetAt);
  for (std::size_t k = 0; k < element.pattern.size(); ++k) {
    const std::size_t position = std::size_t{kFirstEntry} + k;
    const MatrixEntry& entry = element.pattern[k];
    // Before "::" the compiler looks up only namespaces and types, so the local variable layout
    // does not hide the namespace. With an offset of 5 and 4-byte indices, position 2 lands at
    // byte 13.
    WriteField<std::int32_t>(blocks.matrix(), firstIndexOffset + layout::kIndexWidth * position, entry.firstIndex);
    WriteField<std::int32_t>(blocks.matrix(), secondIndexOffset + layout::kIndexWidth * position, entry.secondIndex);
    double value = entry.value;
    // A coefficient of -1.0 with a stored factor of 0.5 is written as -0.5.
    if (entry.factorOffset != MatrixEntry::kNoFactor) value *= ReadField<double>(instance, entry.factorOffset);
    WriteField<double>(blocks.matrix(), valueOffset + layout::kValueWidth * position, value);
  }

  const auto entryCount = static_cast<std::int32_t>(element.pattern.size());
  const std::int32_t totalIndexCount = kFirstEntry + entryCount;
  WriteField<std::int32_t>(instance, layout.entryCountOffset, entryCount);
  WriteField<std::int32_t>(instance, layout.totalIndexCountOffset, totalIndexCount);

  const std::int32_t declaredCount = ReadField<std::uint16_t>(simulator, kSimulatorMatrixEntryCountOffset);
  // A mismatch is only reported: with 4 entries written and 3 declared, all 4 stay and the call
  // still returns kResultOk.
  if (totalIndexCount != declaredCount) {
    char body[kMessageBodySize];
    const int written = std::snprintf(body, sizeof body,
                                      "Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! "
                                      "\nTotal index count = %d, #entries = %d !",
                                      totalIndexCount, declaredCount);
    // snprintf gives a negative count on failure, and body may then hold no usable text.
    if (written > 0) ReportInstanceMessage(kMessageLevelCountMismatch, instance + layout.nameOffset, body);
  }
  return kResultOk;
}

}  // namespace rg
