/*
 * Reads comma- and blank-separated tables through one parser into columns that share a time axis,
 * then interpolates a column at any time. ReadWords checks the header, each row's width and the
 * order of the times before it returns, so ValueAt can bisect the times without checking their
 * order. A file that fails a check ends in an exception naming its path, not in a partial result.
 */
#include "waveforms.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rg::peer {
namespace {

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> words;
  std::string word;
  std::istringstream in(line);
  // Extraction with >> skips runs of blanks, so padding makes no empty words. The other branch
  // keeps an empty field: "1,,2" gives three words, and Read rejects the middle one.
  if (separator == ' ') {
    while (in >> word) words.push_back(word);
  } else {
    while (std::getline(in, word, separator)) words.push_back(word);
  }
  return words;
}

double Read(const std::string& word, const std::filesystem::path& path) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars stops without an error at the first character it cannot use, so without the check
  // on the end "1.5x" would pass as 1.5.
  if (error != std::errc() || end != word.data() + word.size()) {
    throw std::runtime_error(path.string() + ": \"" + word + "\" is not a number");
  }
  return value;
}

Waveforms ReadWords(const std::filesystem::path& path, char separator) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  std::string line;
  if (!std::getline(in, line)) throw std::runtime_error(path.string() + ": empty");
  // getline removes only the line feed; a carriage return left behind would become part of the
  // last column's name.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  Waveforms waveforms;
  waveforms.names = Split(line, separator);
  if (waveforms.names.empty() || waveforms.names.front() != "time") {
    throw std::runtime_error(path.string() + ": the first column is not time");
  }
  // With time in its own vector, names[c] belongs to values[c] and to words[c + 1] of a row.
  waveforms.names.erase(waveforms.names.begin());
  waveforms.values.resize(waveforms.names.size());
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> words = Split(line, separator);
    if (words.empty()) continue;
    if (words.size() != waveforms.names.size() + 1) {
      throw std::runtime_error(path.string() + ": a row of " + std::to_string(words.size()) + " values");
    }
    waveforms.time.push_back(Read(words[0], path));
    for (std::size_t c = 0; c < waveforms.names.size(); ++c) waveforms.values[c].push_back(Read(words[c + 1], path));
  }
  // Equal neighbours pass. ValueAt's upper_bound then picks the last of them, so its span stays
  // above 0.
  if (!std::is_sorted(waveforms.time.begin(), waveforms.time.end())) {
    throw std::runtime_error(path.string() + ": the times do not increase");
  }
  return waveforms;
}

}  // namespace

std::size_t Waveforms::Column(const std::string& name) const {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

Waveforms ReadCsv(const std::filesystem::path& path) { return ReadWords(path, ','); }

Waveforms ReadTable(const std::filesystem::path& path) { return ReadWords(path, ' '); }

double ValueAt(const Waveforms& waveforms, std::size_t column, double time) {
  const std::vector<double>& t = waveforms.time;
  const std::vector<double>& y = waveforms.values.at(column);
  if (t.empty()) throw std::runtime_error("no time points");
  // The two early returns leave only times strictly inside the range, so t[i] and t[i + 1] both
  // exist below.
  if (time <= t.front()) return y.front();
  if (time >= t.back()) return y.back();
  // t[i] <= time < t[i + 1]
  const auto i = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), time) - t.begin()) - 1;
  if (time == t[i]) return y[i];
  const double span = t[i + 1] - t[i];
  const double linear = y[i] + (y[i + 1] - y[i]) * (time - t[i]) / span;
  // The cubic needs a further point on either side; of four time points only i == 1 has both.
  if (i == 0 || i + 2 >= t.size()) return linear;
  // Lagrange through t[i-1] .. t[i+2], where no two lie much closer than
  // the two that bracket `time`.
  const std::size_t first = i - 1;
  for (std::size_t k = first; k < first + 3; ++k) {
    // For times 0, 0.05, 1, 2 and time 0.5 the span is 0.95 and the first gap 0.05 is under 0.095,
    // so the line is used.
    if (t[k + 1] - t[k] < 0.1 * span) return linear;
  }
  double sum = 0.0;
  for (std::size_t k = first; k < first + 4; ++k) {
    double weight = 1.0;
    for (std::size_t m = first; m < first + 4; ++m) {
      // Each weight is 1 at its own time point and 0 at the other three, so the curve meets all
      // four values.
      if (m != k) weight *= (time - t[m]) / (t[k] - t[m]);
    }
    sum += weight * y[k];
  }
  return sum;
}

}  // namespace rg::peer
