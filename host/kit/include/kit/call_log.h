// --log-calls: every entry-point call and every callback, with its arguments
// and result. A call that makes callbacks opens a block around them:
//
//   UDMMain64(callType=2, ...) {
//     QueryCallback(request=4, ...) = 0, wrote "G1"
//   } = 0
//
// and a call without callbacks takes one line: UDMMain64(callType=3, ...) = 0.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "rotational_ground/module_interface.h"

namespace rg::host {

class CallLog {
 public:
  // Null writes nothing.
  explicit CallLog(std::ostream* out = nullptr) : out_(out) {}

  bool enabled() const { return out_ != nullptr; }
  std::ostream* stream() const { return out_; }

  void BeginCall(const std::string& call);
  void EndCall(const std::string& outcome);
  void Callback(const std::string& line);
  // A line of its own between calls, such as a heading.
  void Note(const std::string& line);

 private:
  std::ostream* out_;
  std::string pending_;
  bool open_ = false;    // a call is running
  bool opened_ = false;  // its header went out as a block
};

}  // namespace rg::host
