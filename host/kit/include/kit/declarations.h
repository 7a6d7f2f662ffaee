// A module's terminals and quantities, read from its NodeInfoRecords by
// asking ListNodeInfo2 from index 0 upwards until it returns null.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/module_api.h"

namespace rg::host {

// One declaration as the record held it. A text field without a terminator
// inside the field keeps the field's bytes and says so.
struct Declaration {
  std::int32_t index = 0;  // also the element's local variable number
  std::int32_t kind = 0;   // kNodeKindTerminal or kNodeKindOutput
  std::string name;
  std::string description;
  std::string nature;  // terminals only
  bool nameTerminated = true;
  bool descriptionTerminated = true;
  bool natureTerminated = true;
  std::array<unsigned char, kNodeInfoRecordSize> record{};
};

// Indices a host asks at most before it gives up on a list that never ends.
inline constexpr std::int32_t kDeclarationLimit = 256;

struct DeclarationList {
  std::vector<Declaration> entries;
  bool ended = true;  // false when index kDeclarationLimit still gave a record
};

Declaration ReadDeclaration(std::int32_t index, const unsigned char* record);
DeclarationList ReadDeclarations(const ModuleApi& api);

// The terminals in declaration order, and the outputs (an output's index for
// call type 6 is its position among the outputs, counted from 1).
std::vector<const Declaration*> Terminals(const DeclarationList& list);
std::vector<const Declaration*> Outputs(const DeclarationList& list);

// The nature text a terminal of a rotational network carries.
inline constexpr const char* kRotationalNature = "ROTATIONAL_V";

}  // namespace rg::host
