/*
 * Copies a module's declarations into the host's own objects and picks out terminals and outputs.
 * ReadDeclarations asks for records by rising index until the module returns null, and
 * ReadDeclaration decodes each one from a private copy.
 */
#include "kit/declarations.h"

#include <cstring>

namespace rg::host {
namespace {

// A field without a zero byte is taken at its full size and reported through `terminated`, so the
// read never runs into the next field.
std::string FieldText(const unsigned char* record, std::size_t offset, std::size_t size, bool& terminated) {
  const auto* field = reinterpret_cast<const char*>(record + offset);
  const void* end = std::memchr(field, '\0', size);
  terminated = end != nullptr;
  return std::string(field, end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size);
}

}  // namespace

Declaration ReadDeclaration(std::int32_t index, const unsigned char* record) {
  Declaration declaration;
  declaration.index = index;
  std::memcpy(declaration.record.data(), record, kNodeInfoRecordSize);
  const unsigned char* bytes = declaration.record.data();
  // Copied bytewise, as the record's bytes need not be aligned for the type of `kind`.
  std::memcpy(&declaration.kind, bytes + kNodeKindOffset, sizeof declaration.kind);
  declaration.name = FieldText(bytes, kNodeNameOffset, kNodeNameSize, declaration.nameTerminated);
  declaration.description = FieldText(bytes, kNodeDescriptionOffset, kNodeDescriptionSize,
                                      declaration.descriptionTerminated);
  // The nature is read for terminals alone. For other kinds it keeps its initial value.
  if (declaration.kind == kNodeKindTerminal) {
    declaration.nature = FieldText(bytes, kNodeNatureOffset, kNodeNatureSize, declaration.natureTerminated);
  }
  return declaration;
}

DeclarationList ReadDeclarations(const ModuleApi& api) {
  DeclarationList list;
  for (std::int32_t index = 0; index < kDeclarationLimit; ++index) {
    // The record is the module's and the next call overwrites it: copy now.
    const unsigned char* record = api.ListNodeInfo2(index);
    if (record == nullptr) return list;
    list.entries.push_back(ReadDeclaration(index, record));
  }
  // kDeclarationLimit records came without a closing null, so the list may be incomplete. The
  // limit also stops a module that never returns null.
  list.ended = false;
  return list;
}

// The pointers refer into list.entries, so the list must outlive the result and must not grow
// meanwhile.
std::vector<const Declaration*> Terminals(const DeclarationList& list) {
  std::vector<const Declaration*> terminals;
  for (const Declaration& declaration : list.entries) {
    if (declaration.kind == kNodeKindTerminal) terminals.push_back(&declaration);
  }
  return terminals;
}

std::vector<const Declaration*> Outputs(const DeclarationList& list) {
  std::vector<const Declaration*> outputs;
  for (const Declaration& declaration : list.entries) {
    if (declaration.kind == kNodeKindOutput) outputs.push_back(&declaration);
  }
  return outputs;
}

}  // namespace rg::host
