#include "cli/sweep_folder.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "kit/output_file.h"
#include "kit/platform_paths.h"
#include "simulate/csv_writer.h"

namespace rg::host {
namespace {

constexpr const char* kPointPrefix = "point-";
constexpr const char* kCsvSuffix = ".csv";
constexpr const char* kFailureSuffix = ".failed";

// Enough for writers that each finish a point while the others read: each
// round brings in at least one point that ended since the last.
constexpr int kMaxIndexRounds = 1000;

std::filesystem::path PointPath(const std::filesystem::path& folder, std::size_t point, const char* suffix) {
  return folder / PathFromUtf8(kPointPrefix + std::to_string(point) + suffix);
}

void WriteWhole(const std::filesystem::path& path, const std::string& text) {
  OutputFile file(path, "-o");
  const std::unique_ptr<ByteWriter> writer = file.OpenWriter();
  if (!writer->Write(text) || !writer->Finish()) {
    const std::string why = writer->Failure();
    throw OutputError(file.Prefix() + "the write failed" + (why.empty() ? "" : " (" + why + ")"));
  }
  file.Commit();
}

// The point a file of the folder belongs to, and whether it is a failure's
// record; 0 for any other file.
std::size_t PointOf(const std::string& name, std::size_t points, bool& failure) {
  const std::string prefix = kPointPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::size_t dot = name.find('.', prefix.size());
  if (dot == std::string::npos) return 0;
  const std::string suffix = name.substr(dot);
  if (suffix != kCsvSuffix && suffix != kFailureSuffix) return 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + dot;
  std::size_t point = 0;
  const auto [end, error] = std::from_chars(first, last, point);
  // Written without leading zeros, so that one point has one name.
  if (error != std::errc() || end != last || *first == '0' || point > points) return 0;
  failure = suffix == kFailureSuffix;
  return point;
}

std::string FailureMessage(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

struct Outcome {
  bool done = false;
  bool failed = false;
};

std::string IndexText(const std::filesystem::path& folder, const SweepPlan& plan) {
  std::map<std::size_t, Outcome> outcomes;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    bool failure = false;
    const std::size_t point = PointOf(Utf8FromPath(entry->path().filename()), plan.points(), failure);
    if (point == 0) continue;
    Outcome& outcome = outcomes[point];
    (failure ? outcome.failed : outcome.done) = true;
  }
  if (error) throw OutputError("-o " + Utf8FromPath(folder) + ": the folder cannot be read (" + error.message() + ")");

  std::string text = "point";
  for (const Sweep& sweep : plan.sweeps()) text += "," + CsvField(sweep.Name());
  text += ",outcome,message\n";
  for (const auto& [point, outcome] : outcomes) {
    text += std::to_string(point);
    for (const std::string& value : plan.Values(point)) text += "," + CsvField(value);
    text += outcome.failed ? ",failed," + CsvField(FailureMessage(PointFailurePath(folder, point))) : ",done,";
    text += "\n";
  }
  return text;
}

}  // namespace

std::filesystem::path PointCsvPath(const std::filesystem::path& folder, std::size_t point) {
  return PointPath(folder, point, kCsvSuffix);
}

std::filesystem::path PointFailurePath(const std::filesystem::path& folder, std::size_t point) {
  return PointPath(folder, point, kFailureSuffix);
}

std::filesystem::path SweepIndexPath(const std::filesystem::path& folder) { return folder / "index.csv"; }

std::vector<std::filesystem::path> SweepFilesPresent(const std::filesystem::path& folder, const SweepPlan& plan) {
  std::vector<std::filesystem::path> present;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::filesystem::path name = entry->path().filename();
    bool failure = false;
    if (name == SweepIndexPath(folder).filename() || PointOf(Utf8FromPath(name), plan.points(), failure) != 0) {
      present.push_back(entry->path());
    }
  }
  return present;
}

void RecordPointFailure(const std::filesystem::path& folder, std::size_t point, const std::string& message) {
  const std::size_t end = message.find_first_of("\r\n");
  WriteWhole(PointFailurePath(folder, point), (end == std::string::npos ? message : message.substr(0, end)) + "\n");
}

void ClearPointFailure(const std::filesystem::path& folder, std::size_t point) {
  std::error_code error;
  std::filesystem::remove(PointFailurePath(folder, point), error);  // none there: nothing to clear
}

void WriteSweepIndex(const std::filesystem::path& folder, const SweepPlan& plan) {
  std::string written;
  for (int round = 0; round < kMaxIndexRounds; ++round) {
    std::string text = IndexText(folder, plan);
    if (text == written) return;
    WriteWhole(SweepIndexPath(folder), text);
    written = std::move(text);
  }
}

}  // namespace rg::host
