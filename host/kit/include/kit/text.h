// Text as the host shows it in messages, reports and the call log: quoted
// words, lists, numbers and bytes, each written one way everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rg::host {

// `text` as one line that sends nothing but text to a terminal, a report or
// a JUnit file, whatever a netlist, a path or a module put in it: each byte
// that is no part of a printable UTF-8 character written as \xNN. That is
// the C0 controls (a tab \x09, a line break \x0a), DEL, the C1 controls
// U+0080-U+009F, U+FFFE and U+FFFF, and every byte of a malformed, overlong
// or surrogate sequence. Printable ASCII and other well-formed UTF-8 ("ö")
// pass unchanged, and so do quotes and backslashes, so that escaping an
// escaped text changes nothing: a whole line can be escaped again on its way
// out, whatever parts of it were escaped before.
std::string Escaped(std::string_view text);

// Escaped(text) in double quotes, as a message names a word.
std::string Quote(std::string_view text);

// A module's C string quoted as Quote does: "null" for a null pointer; read
// up to its terminator, but at most `limit` bytes and the one after them,
// and cut there with "..." after the closing quote when it goes on.
std::string QuoteText(const char* text, std::size_t limit = 300);

// The words with `separator` between them: Join({"a", "b", "c"}, ", ") is
// "a, b, c". With `last`, that goes between the last two instead:
// Join({"a", "b", "c"}, ", ", " and ") is "a, b and c".
std::string Join(const std::vector<std::string>& words, std::string_view separator);
std::string Join(const std::vector<std::string>& words, std::string_view separator, std::string_view last);

// A double in its shortest form that reads back as the same double ("0.1",
// "1e-07", "-0", "inf", "nan").
std::string FormatDouble(double value);
// The same form appended to `text`, for output written row by row.
void AppendDouble(std::string& text, double value);

// A 64-bit pattern in hexadecimal: "0x1f".
std::string FormatHex(std::uint64_t value);
// A pointer as the call log shows it: its address in hexadecimal, or "null".
std::string FormatHandle(const void* handle);
// Bytes as two hexadecimal digits each, separated by spaces: "06 00 ff".
std::string FormatBytes(const unsigned char* bytes, std::size_t count);
inline std::string FormatBytes(const std::vector<unsigned char>& bytes) {
  return FormatBytes(bytes.data(), bytes.size());
}

}  // namespace rg::host
