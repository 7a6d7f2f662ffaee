// Waveforms sampled at times of their own: simulate's CSV rows, ngspice's
// time points. A peer's waveform is read between its time points by
// interpolation.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rg::peer {

struct Waveforms {
  std::vector<std::string> names;           // the columns after time
  std::vector<double> time;                 // increasing
  std::vector<std::vector<double>> values;  // per column, one value per time

  std::size_t Column(const std::string& name) const;  // names.size() when absent
};

// A CSV of simulate: a header "time,NAME,...", then rows of numbers. Throws
// std::runtime_error for a file that is not one.
Waveforms ReadCsv(const std::filesystem::path& path);

// A table of blank-separated numbers under a header line of names, time
// first, as ngspice's wrdata writes it.
Waveforms ReadTable(const std::filesystem::path& path);

// Column `column` at `time`, a cubic through the four time points around it,
// or the straight line between the two that bracket it where the four are
// not spread (a source's ramp puts two time points close together, and a
// cubic through them would swing). Held at the ends.
double ValueAt(const Waveforms& waveforms, std::size_t column, double time);

}  // namespace rg::peer
