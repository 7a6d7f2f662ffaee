/*
 * Joins a command's statuses into one sentence: 0 "done" and 1 "failed" give "Exit status 0: done;
 * 1: failed."
 */
#include "cli/exit_status.h"

namespace rg::host {

std::string DescribeExitStatuses(const std::vector<ExitStatus>& statuses) {
  std::string text = "Exit status";
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    text += (i == 0 ? " " : "; ") + std::to_string(statuses[i].code) + ": " + statuses[i].meaning;
  }
  return text + ".";
}

}  // namespace rg::host
