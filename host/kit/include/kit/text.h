// Text from outside the host as the host shows it: whatever a module
// supplies (names, natures, descriptions, messages) and whatever a netlist
// or a path holds reaches the terminal, a report and a JUnit file through
// these, so that it stays on its line and sends nothing but text.
#pragma once

#include <string>
#include <string_view>

namespace rg::host {

// `text` with each byte that is not part of a printable UTF-8 character
// written as \xNN: the C0 controls (line breaks and tabs among them), DEL,
// the C1 controls U+0080-U+009F, U+FFFE and U+FFFF, and every byte of a
// malformed, overlong or surrogate sequence. Printable ASCII and other
// well-formed UTF-8 ("ö") pass unchanged, and so do backslashes and quotes:
// escaping an escaped text changes nothing.
std::string Escaped(std::string_view text);

// Escaped(text) in double quotes, as a message names a word.
std::string Quote(std::string_view text);

}  // namespace rg::host
