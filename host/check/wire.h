// What a child process running one group of checks sends its parent, one
// record per line, every text hex-encoded so that no byte a module wrote can
// break the framing. They travel on a channel of their own, which the
// module's standard output and error never reach:
//
//   C <call>       the call now running (so that a crash or a hang names it)
//   P              a call into the module starts (the time limit counts anew)
//   L <line>       a check line as decided
//   G <text>       call-log text (--log-calls)
//   F <facts>      what the module declared (first group only)
//   X <code>       Windows: the exception that ended the child
//   E              the group ran to its end
#pragma once

#include <string>
#include <vector>

#include "check/report.h"

namespace rg::host {

std::string HexEncode(const std::string& bytes);
std::string HexDecode(const std::string& hex);

std::string EncodeLine(const CheckLine& line);
bool DecodeLine(const std::string& text, CheckLine& line);

struct WireRecord {
  char kind = 0;
  std::string payload;  // decoded; the line's fields for 'L' are decoded by DecodeLine
};

struct ParsedRecords {
  std::vector<WireRecord> records;
  // Why the stream is not whole records throughout (a last record cut off,
  // a line that is no record), or empty.
  std::string fault;
};

// Splits `stream` into its complete records; an incomplete last line (the
// child died while writing it) or a line that is no record is left out and
// named in `fault`.
ParsedRecords ParseRecords(const std::string& stream);

}  // namespace rg::host
