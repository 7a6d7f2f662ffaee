// The program's exit statuses, the one place they are defined. Each command
// states what they mean for it beside its options (its --help footer is
// written from that list), so that a reader finds them once.
#pragma once

#include <string>
#include <vector>

namespace rg::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;        // a check failed, or bad input stopped the simulation
inline constexpr int kExitPlotNotDrawn = 2;  // simulate: the CSV is complete, the plot is missing
inline constexpr int kExitNotLoaded = 2;     // check: the module cannot be loaded at all
inline constexpr int kExitUsage = 64;        // the command line is wrong (EX_USAGE), for every command

struct ExitStatus {
  int code;
  const char* meaning;
};

// "Exit status 0: ...; 1: ...; 64: ..." from a command's own list.
std::string DescribeExitStatuses(const std::vector<ExitStatus>& statuses);

}  // namespace rg::host
