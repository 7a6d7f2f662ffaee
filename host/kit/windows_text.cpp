/*
 * Converts between UTF-8 and Windows wide strings and turns a system error number into UTF-8 text;
 * on other platforms it compiles to nothing.
 */
#include "kit/windows_text.h"

#if defined(_WIN32)

#include <windows.h>

namespace rg::host {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  // The first call only measures. With the length given, the size counts no terminating null: the
  // bytes C3 A9 measure 1, and a failed call's 0 yields an empty string.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) (void)MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    (void)WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                              nullptr);
  }
  return utf8;
}

std::string WindowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the text and stores its address through the buffer argument, hence the
  // cast; LocalFree must release it after the copy.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a line break, which would split the caller's line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return "Windows error " + std::to_string(code) + (message.empty() ? "" : ": " + Utf8FromWide(message));
}

}  // namespace rg::host

#endif
