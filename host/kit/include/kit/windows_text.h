// Windows only: UTF-8, the host's text everywhere, and the UTF-16 of the
// wide API through which it reaches the system, so that no text passes
// through the ANSI code page.
#pragma once

#if defined(_WIN32)

#include <string>
#include <string_view>

namespace rg::host {

// Malformed input becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The system's text for an error code of GetLastError, in UTF-8:
// "Windows error 2: The system cannot find the file specified."
std::string WindowsErrorText(unsigned long code);

}  // namespace rg::host

#endif
