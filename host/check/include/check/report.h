// The check's report: one line per check with PASS, FAIL, NOTE or SKIP and
// the reason, a summary at the end, and the same lines as JUnit XML for a CI
// system to display.
//
// A contract check says PASS or FAIL. A probe of a choice the interface
// leaves to the module's author says NOTE and what the module chose; it says
// FAIL only when the module broke the contract on the way.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace rg::host {

enum class Verdict { kPass, kFail, kNote, kSkip };

// What kind of fault a problem is, so that tests and tools need not match
// the wording.
enum class Aspect {
  kLoad,          // the file is no loadable library of this platform
  kEntryPoints,   // an entry point is missing
  kValue,         // a returned or reported value is not the one expected
  kResult,        // a UDMMain64 result code is not the one expected
  kWrites,        // bytes written outside the call's slots
  kUnwritten,     // a slot the call must write was not written
  kLocks,         // a lock left held, released too often, or taken on a path that may lock nothing
  kMessages,      // a message missing, unexpected, at the wrong level or malformed
  kRequest,       // the instance-name request's call form
  kEntries,       // matrix entry count or indices
  kDeclarations,  // a NodeInfoRecord's contents
  kReads,         // a read past the end of a block or of a text
  kCrash,         // the module crashed or aborted the process running the group
  kHang,          // a call did not return within the time limit
  kInstances,     // instances that do not keep their own state
  kHost,          // this host could not run a group at all (no child process)
  kProcesses,     // processes the module started still ran after its group had ended
};

const char* AspectName(Aspect aspect);

struct Problem {
  Aspect aspect;
  std::string text;
};

struct CheckLine {
  std::string name;
  Verdict verdict = Verdict::kPass;
  std::string detail;             // what was seen, for PASS, NOTE and SKIP
  std::vector<Problem> problems;  // the faults, for FAIL
  std::string group;              // the group of checks that ran it
  std::string brief = {};         // a NOTE's detail in a few words, shown unless verbose

  bool Has(Aspect aspect) const;
};

struct CheckReport {
  std::vector<CheckLine> lines;
  bool loaded = false;  // the module could be loaded and its entry points found

  bool passed() const;
  const CheckLine* Find(std::string_view name) const;
  std::vector<std::string> FailedNames() const;
  std::vector<std::string> NoteNames() const;
};

const char* VerdictWord(Verdict verdict);

// "PASS  name: detail" or "FAIL  name: problem; problem", no newline. A
// NOTE shows its brief detail unless `verbose`.
std::string FormatLine(const CheckLine& line, bool verbose = true);

// The closing lines: the summary and what this host does not check.
void WriteSummary(const CheckReport& report, std::ostream& out);

// The properties the check leaves alone, one per line, as printed.
const std::vector<std::string>& PropertiesNotChecked();
// What this run could not check of what it checks for other modules: each
// skipped check that applied to this module, and the lock calls it could
// not trace.
std::vector<std::string> NotCheckedInThisRun(const CheckReport& report);

// The problems of a FAIL line, joined by "; ".
std::string ProblemList(const CheckLine& line);

// The detail of the SKIP line of a rule that binds the ground element alone,
// on a module that declares another element: `why` says why the choice is
// that element's own. Such a line leaves nothing unchecked.
std::string NotGroundDetail(const std::string& why);

// Drops repeated problem texts, keeping the first of each.
void Deduplicate(std::vector<Problem>& problems);

}  // namespace rg::host
