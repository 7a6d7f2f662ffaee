#include "kit/text.h"

#include <cstddef>

namespace rg::host {
namespace {

// The length of the character that starts at text[at] when it is printable
// well-formed UTF-8, else 0.
std::size_t PrintableLength(std::string_view text, std::size_t at) {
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
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at + k) & 0x3fu);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = code < kSmallest[length];
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  const bool c1Control = code <= 0x9f;
  const bool noCharacter = code == 0xfffe || code == 0xffff || code > 0x10ffff;
  return overlong || surrogate || c1Control || noCharacter ? 0 : length;
}

}  // namespace

std::string Escaped(std::string_view text) {
  constexpr const char* kHexDigits = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = PrintableLength(text, at);
    if (length != 0) {
      shown.append(text, at, length);
      at += length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at++]);
    shown += "\\x";
    shown += kHexDigits[byte >> 4];
    shown += kHexDigits[byte & 0x0f];
  }
  return shown;
}

std::string Quote(std::string_view text) { return "\"" + Escaped(text) + "\""; }

}  // namespace rg::host
