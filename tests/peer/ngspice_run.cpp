/*
 * Runs ngspice through the shell on a deck written to a folder, and turns its data file and log
 * into a SpiceRun. The exit status alone does not decide success: the log, the data file, the
 * number of waveforms and the last time are checked in turn before anything is returned. The deck
 * must have been made with the same options, since the data file is looked for under their name.
 */
#include "ngspice_run.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rg::peer {
namespace {

// Inside single quotes the shell takes everything literally but the quote itself, so that one is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string Quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after "NAME = " in ngspice's resource report; -1 when absent.
double Statistic(const std::string& log, const std::string& name) {
  // The leading newline ties the name to the start of a line; the 4 below is that newline plus the
  // three characters of " = ".
  const std::size_t at = log.find("\n" + name + " = ");
  if (at == std::string::npos) return -1.0;
  return std::strtod(log.c_str() + at + name.size() + 4, nullptr);
}

}  // namespace

std::optional<std::filesystem::path> FindNgspice() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::istringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / "ngspice";
    // With an error code, a folder that cannot be examined is passed over instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

SpiceRun RunNgspice(const std::filesystem::path& ngspice, const SpiceDeck& deck, const DeckOptions& options,
                    const std::filesystem::path& folder) {
  const std::filesystem::path deckPath = folder / "deck.cir";
  const std::filesystem::path logPath = folder / "ngspice.log";
  const std::filesystem::path dataPath = folder / options.dataFile;
  // A data file left by an earlier run would otherwise pass the existence check below.
  std::filesystem::remove(dataPath);
  // The temporary stream closes at the end of this statement, so the deck is on disk before
  // ngspice starts.
  std::ofstream(deckPath) << deck.text;
  const std::string command = "cd " + Quoted(folder) + " && " + Quoted(ngspice) + " -b deck.cir >" + Quoted(logPath) +
                              " 2>&1";
  const int status = std::system(command.c_str());
  const std::string log = ReadFile(logPath);
  // ngspice ends with 0 after an analysis that it gave up ("Timestep too
  // small"), having written the waveforms as far as it came.
  const bool gaveUp = log.find("aborted") != std::string::npos || log.find("rror") != std::string::npos;
  // "rror" matches both "Error" and "error", wherever it stands in the log.
  if (status != 0 || gaveUp || !std::filesystem::exists(dataPath)) {
    throw std::runtime_error("ngspice failed on " + deckPath.string() + " (status " + std::to_string(status) + "):\n" +
                             log);
  }
  SpiceRun run;
  run.waveforms = ReadTable(dataPath);
  if (run.waveforms.names.size() != deck.probes.size()) {
    throw std::runtime_error(dataPath.string() + ": not the deck's " + std::to_string(deck.probes.size()) +
                             " waveforms");
  }
  // The relative 1e-12 lets the last time fall short of the stop by round-off only.
  if (run.waveforms.time.empty() || run.waveforms.time.back() < deck.stop * (1.0 - 1e-12)) {
    throw std::runtime_error(dataPath.string() + ": the waveforms end before " + std::to_string(deck.stop) + " s:\n" +
                             log);
  }
  // Columns are matched by position, so the deck has to write its waveforms in the order of its
  // probes.
  for (std::size_t c = 0; c < deck.probes.size(); ++c) run.waveforms.names[c] = deck.probes[c].column;
  run.timepoints = static_cast<long long>(Statistic(log, "Accepted timepoints"));
  run.analysisSeconds = Statistic(log, "Transient analysis time");
  return run;
}

}  // namespace rg::peer
