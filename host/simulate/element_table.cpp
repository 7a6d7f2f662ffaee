#include "element_table.h"

#include <algorithm>

namespace rg::host {

// The rows, each in kinds/ beside its functions.
extern const ElementKindRow kInertiaKind;
extern const ElementKindRow kDamperKind;
extern const ElementKindRow kSpringKind;
extern const ElementKindRow kTorqueSourceKind;
extern const ElementKindRow kVelocitySourceKind;
extern const ElementKindRow kModuleKind;

namespace {

// The order the reader's messages list them in. The network walks them in
// it too, so that the right side sums the inertias' history, then the
// springs', then the sources, as it always has.
const ElementKindRow* const kKinds[] = {&kInertiaKind,      &kDamperKind,         &kSpringKind,
                                        &kTorqueSourceKind, &kVelocitySourceKind, &kModuleKind};

}  // namespace

std::span<const ElementKindRow* const> ElementKinds() { return kKinds; }

const ElementKindRow& KindRow(ElementKind kind) {
  const auto* const* found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                          [kind](const ElementKindRow* row) { return row->kind == kind; });
  return **found;
}

const ElementKindRow* FindKind(std::string_view word) {
  for (const ElementKindRow* row : kKinds) {
    if (word == row->word) return row;
  }
  return nullptr;
}

const char* KindWord(ElementKind kind) { return KindRow(kind).word; }

std::vector<std::string_view> ElementWords() {
  std::vector<std::string_view> words;
  for (const ElementKindRow* row : kKinds) words.emplace_back(row->word);
  return words;
}

double SourceValue(const Shape& shape, double time, bool leftOfSteps) {
  if (leftOfSteps && shape.waveform == Waveform::kStep && shape.Jumps(time)) return shape.from;
  return shape.At(time);
}

}  // namespace rg::host
