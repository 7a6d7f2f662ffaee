// ngspice in batch mode, as a peer that a test or a benchmark runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "spice_deck.h"
#include "waveforms.h"

namespace rg::peer {

// ngspice's path on PATH; empty when it is not installed.
std::optional<std::filesystem::path> FindNgspice();

struct SpiceRun {
  Waveforms waveforms;           // the deck's probes, under their CSV columns
  long long timepoints = 0;      // time points ngspice accepted
  double analysisSeconds = 0.0;  // the transient analysis alone, as ngspice measures it
};

// Writes `deck` into `folder` and runs ngspice on it there. Throws
// std::runtime_error with ngspice's output when it fails or writes no
// waveforms.
SpiceRun RunNgspice(const std::filesystem::path& ngspice, const SpiceDeck& deck, const DeckOptions& options,
                    const std::filesystem::path& folder);

}  // namespace rg::peer
