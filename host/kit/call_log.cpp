#include "kit/call_log.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "kit/text.h"

namespace rg::host {

void CallLog::BeginCall(const std::string& call) {
  if (out_ == nullptr) return;
  pending_ = call;
  open_ = true;
  opened_ = false;
}

void CallLog::EndCall(const std::string& outcome) {
  if (out_ == nullptr) return;
  if (opened_) {
    *out_ << "} " << outcome << '\n';
  } else {
    *out_ << pending_ << ' ' << outcome << '\n';
  }
  out_->flush();
  open_ = false;
  opened_ = false;
}

void CallLog::Callback(const std::string& line) {
  if (out_ == nullptr) return;
  if (open_ && !opened_) {
    *out_ << pending_ << " {\n";
    opened_ = true;
  }
  *out_ << (open_ ? "  " : "") << line << '\n';
  out_->flush();
}

void CallLog::Note(const std::string& line) {
  if (out_ == nullptr) return;
  *out_ << line << '\n';
  out_->flush();
}

std::string FormatHandle(const void* handle) {
  if (handle == nullptr) return "null";
  char text[32];
  // At most 18 characters: the buffer always holds them.
  (void)std::snprintf(text, sizeof text, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

std::string FormatDouble(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc()) return "?";
  return std::string(text, end);
}

std::string QuoteText(const char* text, std::size_t limit) {
  if (text == nullptr) return "null";
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return Quote(std::string_view(text, length)) + (text[length] != '\0' ? "..." : "");
}

}  // namespace rg::host
