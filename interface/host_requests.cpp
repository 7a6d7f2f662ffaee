#include "host_requests.h"

#include <cstdio>
#include <cstring>

#include "callback_store.h"
#include "rotational_support/host_requests.h"

namespace rg {
namespace {

constexpr char kFamilyPrefix[] = MODULE_MESSAGE_FAMILY_PREFIX;
constexpr char kNameSeparator[] = MODULE_MESSAGE_NAME_SEPARATOR;

// Length of the name in its field, stopping at the field's end when the host
// left it unterminated.
std::size_t BoundedNameLength(const char* name) noexcept {
  const void* terminator = std::memchr(name, '\0', kInstanceNameSize);
  if (terminator == nullptr) return kInstanceNameSize;
  return static_cast<std::size_t>(static_cast<const char*>(terminator) - name);
}

}  // namespace

std::int32_t RequestInstanceName(unsigned char* nameField, ModuleMemoryHandle instance) noexcept {
  return QueryInstanceName(StoredQueryCallback(), nameField, kInstanceNameSize, instance);
}

void ReportInstanceMessage(std::int32_t level, const unsigned char* nameField, const char* body) noexcept {
  const MessageCallback message = StoredMessageCallback();
  if (message == nullptr) return;

  constexpr std::size_t kFixedLength = sizeof kFamilyPrefix - 1 + sizeof kNameSeparator - 1;
  static_assert(kFixedLength + kMessageBodySize == kMessageBufferSize);
  const std::size_t bodyLength = ::strnlen(body, kMessageBodySize - 1);

  const char* name = reinterpret_cast<const char*>(nameField);
  const std::size_t room = kMessageBufferSize - 1 - kFixedLength - bodyLength;
  std::size_t nameLength = BoundedNameLength(name);
  if (nameLength > room) nameLength = room;

  char text[kMessageBufferSize];
  // The lengths above make the text fit; it is sent only if it was formed.
  const int written = std::snprintf(text, sizeof text, "%s%.*s%s%.*s", kFamilyPrefix, static_cast<int>(nameLength),
                                    name, kNameSeparator, static_cast<int>(bodyLength), body);
  if (written < 0) return;
  (void)message(level, text);
}

}  // namespace rg
