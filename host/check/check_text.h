// Small text and byte helpers that the groups share when they word a line:
// counted nouns, a slice of a snapshot decoded as a field. Quoting, numbers
// and bytes as hex are the kit's (kit/text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kit/host_services.h"

namespace rg::host {

// "1 lock", "2 locks".
std::string Plural(std::size_t count, const char* one, const char* many);
// `count` bytes from `offset`, or nothing when they do not all lie inside.
std::vector<unsigned char> Slice(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t count);
// "no message", or "2 messages: level 2 "..." level 3 "..."".
std::string DescribeMessages(const std::vector<MessageRecord>& messages);
// "call 3 with ...".
std::string CallLabel(std::int32_t callType, const std::string& what);

// The field of type T in `bytes`, or T{} when the slice does not hold one.
template <typename T>
T Decode(const std::vector<unsigned char>& bytes) {
  T value{};
  if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

}  // namespace rg::host
