// The corners of a pwl source as its file= table gives them: a CSV of
// TIME,VALUE rows without a header, each value read with the netlist's value
// rules (suffixes, exponents, no comma in a value). Lines end in LF, CR or
// CR LF, blank lines are skipped and spaces or tabs around a field are no
// part of it. Times are not negative and increase from corner to corner,
// each more than a part in 10¹² (the step tolerance) after the one before,
// so that no two corners are one instant for the integration's breakpoints;
// points= on the netlist line keeps the same rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "simulate/piecewise_linear.h"

namespace rg::host {

// The largest table read: a measured profile of millions of rows, and at
// most a few hundred MB of corners.
inline constexpr std::uintmax_t kMaxPwlFileBytes = std::uintmax_t{64} << 20;

// One corner from its two texts, checked against the corners before it;
// returns the cause of a fault ("time \"x\" is not a number"), empty for none.
std::string ReadCorner(std::string_view timeText, std::string_view valueText, const std::vector<Corner>& before,
                       Corner& corner);

// A table's text; a bad row is an InputError naming `file` and the row's
// line, a table without rows one naming `file` alone.
std::vector<Corner> ReadPwlTable(std::string_view text, const std::string& file);

// The table in the file at `path`, by the same rules; a directory, a file
// that cannot be read and one larger than kMaxPwlFileBytes are an
// InputError naming `file` alone. Its blocks are freed as they are read.
std::vector<Corner> ReadPwlFile(const std::filesystem::path& path, const std::string& file);

}  // namespace rg::host
