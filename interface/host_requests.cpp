#include "interface/host_requests.h"

#include <cstdio>
#include <cstring>

#include "interface/callback_store.h"

namespace rg {
namespace {

constexpr std::size_t kMessageBufferSize = 256;  // 255 characters and the terminator
constexpr char kFamilyPrefix[] = "Kalvaro - ";
constexpr char kNameSeparator[] = " : ";

// Length of the name in its field, stopping at the field's end when the host
// left it unterminated.
std::size_t BoundedNameLength(const char* name) noexcept {
  const void* terminator = std::memchr(name, '\0', kInstanceNameSize);
  if (terminator == nullptr) return kInstanceNameSize;
  return static_cast<std::size_t>(static_cast<const char*>(terminator) - name);
}

}  // namespace

std::int32_t RequestInstanceName(unsigned char* instanceBlock, ModuleMemoryHandle instance) noexcept {
  const QueryCallback query = StoredQueryCallback();
  if (query == nullptr) return 1;
  // Slot 1 carries the handle's own 64 bits, not a conversion to a double.
  double values[2] = {static_cast<double>(kRequestCodeInstanceName), 0.0};
  std::memcpy(&values[1], &instance, sizeof instance);
  return query(kQueryRequest, instanceBlock + kInstanceNameOffset, values, kInstanceNameSize);
}

void ReportInstanceMessage(std::int32_t level, const unsigned char* instanceBlock, const char* body) noexcept {
  const MessageCallback message = StoredMessageCallback();
  if (message == nullptr) return;

  constexpr std::size_t kFixedLength = sizeof kFamilyPrefix - 1 + sizeof kNameSeparator - 1;
  static_assert(kFixedLength + kMessageBodySize == kMessageBufferSize);
  const std::size_t bodyLength = ::strnlen(body, kMessageBodySize - 1);

  const char* name = reinterpret_cast<const char*>(instanceBlock + kInstanceNameOffset);
  const std::size_t room = kMessageBufferSize - 1 - kFixedLength - bodyLength;
  std::size_t nameLength = BoundedNameLength(name);
  if (nameLength > room) nameLength = room;

  char text[kMessageBufferSize];
  // The lengths above make the text fit; it is sent only if it was formed.
  const int written = std::snprintf(text, sizeof text, "%s%.*s%s%.*s", kFamilyPrefix,
                                    static_cast<int>(nameLength), name, kNameSeparator,
                                    static_cast<int>(bodyLength), body);
  if (written < 0) return;
  (void)message(level, text);
}

}  // namespace rg
