#include "kit/text.h"

#include <charconv>
#include <cstring>

namespace rg::host {
namespace {

constexpr const char* kHexDigits = "0123456789abcdef";

void AppendHexByte(std::string& text, unsigned char byte) {
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0x0f];
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      quoted += "\\x";
      AppendHexByte(quoted, byte);
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string QuoteText(const char* text, std::size_t limit) {
  if (text == nullptr) return "null";
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  std::string quoted = Quote(std::string_view(text, length));
  if (text[length] != '\0') quoted += "...";
  return quoted;
}

std::string Join(const std::vector<std::string>& words, std::string_view separator) {
  return Join(words, separator, separator);
}

std::string Join(const std::vector<std::string>& words, std::string_view separator, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) text += i + 1 == words.size() ? last : separator;
    text += words[i];
  }
  return text;
}

std::string FormatDouble(double value) {
  std::string text;
  AppendDouble(text, value);
  return text;
}

void AppendDouble(std::string& text, double value) {
  // 32 characters hold every double's shortest form.
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  if (error == std::errc()) text.append(digits, end);
}

std::string FormatHex(std::uint64_t value) {
  char digits[16];
  char* start = digits + sizeof digits;
  do {
    *--start = kHexDigits[value & 0x0f];
    value >>= 4;
  } while (value != 0);
  return "0x" + std::string(start, digits + sizeof digits);
}

std::string FormatHandle(const void* handle) {
  if (handle == nullptr) return "null";
  return FormatHex(reinterpret_cast<std::uintptr_t>(handle));
}

std::string FormatBytes(const unsigned char* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    AppendHexByte(text, bytes[i]);
  }
  return text;
}

}  // namespace rg::host
