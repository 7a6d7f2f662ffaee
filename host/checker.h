// check MODULE: loads a module as a host does and checks it call by call,
// one line per check with PASS, FAIL or SKIP and the reason, then a summary
// and the list of properties this host does not check.
//
// Every UDMMain64 call runs on blocks filled with a guard pattern, with the
// slots the layouts give the module at odd and at aligned offsets with guard
// bytes between them. A byte that changed outside the slots of the call is a
// write outside the slots; a slot that holds the same bytes after runs with
// two different guard patterns was written. Lock counts of every block are
// compared before and after every call.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/call_log.h"

namespace rg::host {

enum class Verdict { kPass, kFail, kSkip };

// What kind of fault a problem is, so that tests and tools need not match
// the wording.
enum class Aspect {
  kLoad,          // the file is no loadable library of this platform
  kEntryPoints,   // an entry point is missing
  kValue,         // a returned or reported value is not the one expected
  kResult,        // a UDMMain64 result code is not the one expected
  kWrites,        // bytes written outside the call's slots
  kUnwritten,     // a slot the call must write was not written
  kLocks,         // a lock left held, or released without being taken
  kMessages,      // a message missing, unexpected, at the wrong level or malformed
  kRequest,       // the instance-name request's call form
  kEntries,       // matrix entry count or indices
  kDeclarations,  // a NodeInfoRecord's contents
};

struct Problem {
  Aspect aspect;
  std::string text;
};

struct CheckLine {
  std::string name;
  Verdict verdict = Verdict::kPass;
  std::string detail;             // what was seen, for PASS and SKIP
  std::vector<Problem> problems;  // the faults, for FAIL

  bool Has(Aspect aspect) const;
};

struct CheckReport {
  std::vector<CheckLine> lines;

  bool passed() const;
  const CheckLine* Find(std::string_view name) const;
  std::vector<std::string> FailedNames() const;
};

// Checks the module at `path`, writing each line to `out` as it is decided.
// `log` (may be null) receives every entry-point call and callback.
CheckReport CheckModule(const std::filesystem::path& path, std::ostream& out, CallLog* log);

// The properties the check leaves alone, one per line, as printed.
const std::vector<std::string>& PropertiesNotChecked();

}  // namespace rg::host
