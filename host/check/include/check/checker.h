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

// On Windows a check starts this program again for each group, under a
// subcommand of its own that is no command for users (kept out of --help):
//
//   rotational_host check-group MODULE GROUP FACTS [--log-calls] [--answer N=TEXT]...
//
// The check writes that command line and RunCheckGroup reads it, so the
// protocol is the check's alone; the command line only hands the words over.
inline constexpr const char* kCheckGroupCommand = "check-group";

// The child's side: runs the group the `arguments` after kCheckGroupCommand
// name on the module they name, with the facts the first group found,
// sending its records on the channel the check handed it, never on its
// standard output. Returns the process's exit status; 64 (a usage error)
// when the words are none the check wrote or it was handed no channel.
int RunCheckGroup(const std::vector<std::string>& arguments);

// --answer's word "N=TEXT", N 1, 2 or 3: why `word` is none (empty when it
// is one), for the command line to refuse it.
std::string AnswerWordProblem(const std::string& word);

// The answers of words AnswerWordProblem accepts; the last for the same N
// counts.
HostRequestAnswers ReadAnswerWords(const std::vector<std::string>& words);

}  // namespace rg::host
