/*
 * Words counts, messages and calls for report lines and cuts byte ranges from snapshots, each
 * function working from its arguments alone.
 */
#include "check_text.h"

#include "kit/text.h"

namespace rg::host {

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::vector<unsigned char> Slice(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t count) {
  // Subtracting only after the offset test avoids wraparound in offset + count: with 10 bytes,
  // offset 8 and count 4, 4 > 2 returns empty.
  if (offset > bytes.size() || count > bytes.size() - offset) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

std::string DescribeMessages(const std::vector<MessageRecord>& messages) {
  if (messages.empty()) return "no message";
  std::string text = Plural(messages.size(), "message", "messages") + ":";
  for (const MessageRecord& message : messages) {
    text += " level " + std::to_string(message.level) + " " + QuoteText(message.text.c_str(), 100);
  }
  return text;
}

std::string CallLabel(std::int32_t callType, const std::string& what) {
  // CallOf in checker.cpp groups crashes by a leading "call " and number, so that form matters.
  return "call " + std::to_string(callType) + (what.empty() ? "" : " " + what);
}

}  // namespace rg::host
