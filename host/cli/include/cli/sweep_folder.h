// The folder a sweep writes (-o DIR/): point-K.csv for each point that ran
// to its end, point-K.failed (its message) for each that failed, and
// index.csv, which lists every point found there as done or failed with
// its values. Each file is written whole or not at all, so that runs of
// single points on other machines, or at the same time here, may share the
// folder, and the index is rebuilt from the files present.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/sweep_plan.h"

namespace rg::host {

std::filesystem::path PointCsvPath(const std::filesystem::path& folder, std::size_t point);
std::filesystem::path PointFailurePath(const std::filesystem::path& folder, std::size_t point);
std::filesystem::path SweepIndexPath(const std::filesystem::path& folder);

// The files of the folder that are a point's or the index, as they stand
// now: those a run could write over.
std::vector<std::filesystem::path> SweepFilesPresent(const std::filesystem::path& folder, const SweepPlan& plan);

// Records that `point` failed with `message` (its first line).
// Throws OutputError.
void RecordPointFailure(const std::filesystem::path& folder, std::size_t point, const std::string& message);
// Removes an earlier failure's record once the point has been run again and
// is done.
void ClearPointFailure(const std::filesystem::path& folder, std::size_t point);

// Writes index.csv from the points of `plan` whose files are in `folder`:
// "point", a column of each sweep's values, "outcome" (done or failed) and
// "message", in the order of the points. A point with a failure record is
// failed even beside an older CSV of its own, which a failed run leaves in
// place. Runs of single points that write the index at the same time each
// read the folder again after putting theirs in place, and write it anew
// until it holds what they read, so that the last index written lists every
// point that had ended by then. Throws OutputError.
void WriteSweepIndex(const std::filesystem::path& folder, const SweepPlan& plan);

}  // namespace rg::host
