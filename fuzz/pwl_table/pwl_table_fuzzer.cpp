// Fuzz target for a pwl source's table. Each input is read as a table and
// must give either corners that keep the table's promises (at least one,
// every time and value finite, the times not negative and increasing) or
// one InputError; any other exception is a finding. The same text with every
// line end written as LF must give the same outcome.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "simulate/netlist.h"
#include "simulate/pwl_table.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "pwl table reader: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

std::string Outcome(const std::string& text) {
  std::vector<rg::host::Corner> corners;
  try {
    corners = rg::host::ReadPwlTable(text, "fuzz.csv");
  } catch (const rg::host::InputError& error) {
    return std::string("error ") + error.what();
  }
  if (corners.empty()) Finding("a table without corners", text);
  std::string described;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const rg::host::Corner& corner = corners[i];
    if (!std::isfinite(corner.time) || !std::isfinite(corner.value) || corner.time < 0.0) {
      Finding("a corner out of its range", text);
    }
    if (i > 0 && !(corner.time > corners[i - 1].time)) Finding("times that do not increase", text);
    described += std::to_string(corner.time) + ":" + std::to_string(corner.value) + "\n";
  }
  return described;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string outcome = Outcome(text);
  std::string unified;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      unified += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      unified += '\n';
    }
  }
  if (Outcome(unified) != outcome) Finding("LF line ends read otherwise than CR or CR LF", outcome);
  return 0;
}
