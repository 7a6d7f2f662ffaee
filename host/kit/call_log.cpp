/*
 * Logs a call as one line, or as a block in braces once a callback arrives during it. BeginCall
 * therefore holds the text back until Callback or EndCall knows which form is needed. A null
 * stream turns logging off.
 */
#include "kit/call_log.h"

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
  // Flushed at once, so the line is out even if the module then crashes.
  out_->flush();
}

void CallLog::Note(const std::string& line) {
  if (out_ == nullptr) return;
  *out_ << line << '\n';
  out_->flush();
}

}  // namespace rg::host
