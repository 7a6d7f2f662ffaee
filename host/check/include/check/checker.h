// check MODULE: loads a module as a host does and checks it call by call,
// one line per check with PASS, FAIL, NOTE or SKIP and the reason, then a
// summary and the list of properties this host does not check.
//
// Contract checks say PASS or FAIL; probes of what the interface leaves to
// the module's author say NOTE and what the module chose. Each group of
// checks runs in a child process with the module freshly loaded, so a crash
// or a hang is one FAIL line and the other groups still run. Every
// UDMMain64 call runs on blocks filled with a guard pattern, with every
// GlobalLock and GlobalUnlock of the module traced, and with the
// InstanceBlock ending at a no-access page where a group looks for reads
// past its end. The groups live in host/check/.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "check/report.h"
#include "kit/call_log.h"
#include "kit/host_services.h"

namespace rg::host {

struct CheckOptions {
  // Seconds a call may run without returning before its group is stopped.
  double timeLimit = 5.0;
  // Windows: the host program, started again for each group. Empty: the
  // groups run in this process, uncontained.
  std::string hostProgram;
  // NOTEs in full; otherwise in a few words each.
  bool verbose = false;
  // Receives every entry-point call and callback; may be null.
  CallLog* log = nullptr;
  // The texts requests 1-3 of every instance are answered with (--answer);
  // a request without one fails.
  HostRequestAnswers answers = {};
};

// Checks the module at `path`, writing each line to `out` as it is decided,
// and the summary at the end, whatever the module does.
CheckReport CheckModule(const std::filesystem::path& path, std::ostream& out, const CheckOptions& options);

// The child's side on Windows: runs the group named `group` on the module at
// `path` with the facts the first group found, sending its records to the
// standard output. Returns the process's exit status.
int RunCheckGroup(const std::filesystem::path& path, const std::string& group, const std::string& facts, bool logCalls,
                  const HostRequestAnswers& answers);

// The command-line words that give `answers` to a check started again,
// "--answer N=TEXT" for each.
std::vector<std::string> AnswerArguments(const HostRequestAnswers& answers);

}  // namespace rg::host
