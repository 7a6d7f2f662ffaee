#include "check_text.h"

#include <bit>
#include <cstdio>

#include "kit/call_log.h"

namespace rg::host {

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string HexBytes(const std::vector<unsigned char>& bytes) {
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    (void)std::snprintf(pair, sizeof pair, "%02x", bytes[i]);  // two digits, always room
    if (i != 0) text += ' ';
    text += pair;
  }
  return text;
}

std::vector<unsigned char> Slice(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t count) {
  if (offset > bytes.size() || count > bytes.size() - offset) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

std::string DescribeMessages(const std::vector<MessageRecord>& messages) {
  if (messages.empty()) return "no message";
  std::string text = Plural(messages.size(), "message", "messages") + ":";
  for (const MessageRecord& message : messages) {
    text += " level " + std::to_string(message.level) + " " + QuoteText(message.text.c_str(), 100);
  }
  return text;
}

std::string CallLabel(std::int32_t callType, const std::string& what) {
  return "call " + std::to_string(callType) + (what.empty() ? "" : " " + what);
}

}  // namespace rg::host
