// The points of a study run by --jobs: each in a process of its own, this
// program again with --point, at most --jobs at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/simulate_command.h"

namespace rg::host {

// The names of the options a point's process is given besides the
// request's own: --point=K --index-by-caller.
inline constexpr const char* kPointName = "point";
inline constexpr const char* kIndexByCallerName = "index-by-caller";

// Runs points 1 to `points` into `folder`, each process given
// request.pointOptions and the netlist (`standardInput` on its input, when
// the netlist came from there); a point whose process fails, ends other
// than by failing, or ends without its CSV gets a failure record. The
// points that failed.
std::vector<std::size_t> RunPointProcesses(const SimulateRequest& request, const std::filesystem::path& folder,
                                           std::size_t points, const std::optional<std::string>& standardInput,
                                           std::ostream& err);

}  // namespace rg::host
