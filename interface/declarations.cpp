// ListNodeInfo2's record for one of the element's declarations.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "element_calls.h"
#include "rotational_ground/byte_access.h"

namespace rg {
namespace {

constexpr std::size_t kDescriptionBufferSize = 64;  // hosts expect at most 63 characters

// Copies a text with its terminator and nothing beyond it: the record's
// remaining bytes keep what earlier calls left there.
void WriteText(unsigned char* record, std::size_t offset, const char* text) noexcept {
  std::memcpy(record + offset, text, std::strlen(text) + 1);
}

}  // namespace

bool FillDeclaration(const ElementDescription& element, std::int32_t index, unsigned char* record) noexcept {
  if (index < 0 || static_cast<std::size_t>(index) >= element.declarations.size()) return false;
  const Declaration& declaration = element.declarations[static_cast<std::size_t>(index)];
  WriteText(record, kNodeNameOffset, declaration.name);
  WriteField<std::int32_t>(record, kNodeKindOffset, declaration.kind);
  char description[kDescriptionBufferSize];
  if (std::snprintf(description, sizeof description, "%s", declaration.description) < 0) description[0] = '\0';
  WriteText(record, kNodeDescriptionOffset, description);
  if (declaration.nature != nullptr) WriteText(record, kNodeNatureOffset, declaration.nature);
  return true;
}

}  // namespace rg
