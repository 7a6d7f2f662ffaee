/*
 * Renders strings, numbers, handles and raw bytes as readable text. Quoting is layered: a C string
 * is measured up to a limit, then escaped byte by byte wherever it isn't printable UTF-8, then put
 * in quotation marks. The hex forms share one lowercase digit table. No state is kept between
 * calls.
 */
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

// The length of the character that starts at text[at] when it is printable
// well-formed UTF-8, else 0.
std::size_t PrintableLength(std::string_view text, std::size_t at) {
  // The cast keeps bytes from 0x80 up positive where char is signed; the range tests below rely on
  // that.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead >= 0x20 && lead < 0x7f) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;  // a control, DEL, a continuation byte or a lead byte that no character has
  }
  // A character cut off by the end of the text counts as unprintable, and this test keeps the loop
  // below inside the text.
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xc0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: e2 82 ac goes from 0x2 through 0x82 to 0x20ac.
    code = (code << 6) | (byte(at + k) & 0x3fu);
  }
  // Indexed by length: the smallest code that needs that many bytes. For example, e0 80 80 decodes
  // to 0, below 0x800, and is refused as overlong.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = code < kSmallest[length];
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  const bool c1Control = code <= 0x9f;
  const bool noCharacter = code == 0xfffe || code == 0xffff || code > 0x10ffff;
  return overlong || surrogate || c1Control || noCharacter ? 0 : length;
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = PrintableLength(text, at);
    if (length != 0) {
      shown.append(text, at, length);
      at += length;
      continue;
    }
    shown += "\\x";
    // Only one byte is consumed, so a valid character right after a broken one is still shown: e2
    // followed by "A" gives \xe2A.
    AppendHexByte(shown, static_cast<unsigned char>(text[at++]));
  }
  return shown;
}

std::string Quote(std::string_view text) { return "\"" + Escaped(text) + "\""; }

std::string QuoteText(const char* text, std::size_t limit) {
  if (text == nullptr) return "null";
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  std::string quoted = Quote(std::string_view(text, length));
  // The character at the limit is read too, so it must be readable; when it isn't the terminator,
  // the dots show that the text was cut.
  if (text[length] != '\0') quoted += "...";
  return quoted;
}

std::string Join(const std::vector<std::string>& words, std::string_view separator) {
  return Join(words, separator, separator);
}

std::string Join(const std::vector<std::string>& words, std::string_view separator, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The last separator goes before the final word only: a, b, c with ", " and " or " gives "a, b
    // or c", and two words give "a or b".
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
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // whatever the locale, and adds no terminator.
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  if (error == std::errc()) text.append(digits, end);
}

std::string FormatHex(std::uint64_t value) {
  char digits[16];
  char* start = digits + sizeof digits;
  // Digits are filled in from the end, lowest first, and 16 hold any 64-bit value. Testing after
  // the first digit makes zero come out as 0x0.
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

// Two digits a byte, with spaces between: 0 and 255 give "00 ff", and a count of zero gives an
// empty string.
std::string FormatBytes(const unsigned char* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    AppendHexByte(text, bytes[i]);
  }
  return text;
}

}  // namespace rg::host
