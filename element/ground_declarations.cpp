// The ground element's terminals and output, in the order of its local
// variables: the across variables of GND and Nul, then the torque M.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "interface/byte_access.h"
#include "interface/element_hooks.h"

namespace rg {
namespace {

struct Declaration {
  const char* name;
  std::int32_t kind;
  const char* description;
  bool hasNature;  // the output quantity leaves the nature field as it was
};

constexpr Declaration kDeclarations[] = {
    {"GND", kNodeKindTerminal, "Ground node", true},
    {"Nul", kNodeKindTerminal, "Ground node", true},
    {"M", kNodeKindOutput, "Torque [Nm] supplied to ground", false},
};
constexpr std::int32_t kDeclarationCount = static_cast<std::int32_t>(std::size(kDeclarations));

constexpr char kRotationalNature[] = "ROTATIONAL_V";
constexpr std::size_t kDescriptionBufferSize = 64;

// Copies a text with its terminator and nothing beyond it: the record's
// remaining bytes keep what earlier calls left there.
void WriteText(unsigned char* record, std::size_t offset, const char* text) noexcept {
  std::memcpy(record + offset, text, std::strlen(text) + 1);
}

}  // namespace

bool FillDeclaration(std::int32_t index, unsigned char* record) noexcept {
  if (index < 0 || index >= kDeclarationCount) return false;
  const Declaration& declaration = kDeclarations[index];
  WriteText(record, kNodeNameOffset, declaration.name);
  WriteField<std::int32_t>(record, kNodeKindOffset, declaration.kind);
  // Bounded to 63 characters, as hosts expect of the description.
  char description[kDescriptionBufferSize];
  if (std::snprintf(description, sizeof description, "%s", declaration.description) < 0) description[0] = '\0';
  WriteText(record, kNodeDescriptionOffset, description);
  if (declaration.hasNature) WriteText(record, kNodeNatureOffset, kRotationalNature);
  return true;
}

}  // namespace rg
