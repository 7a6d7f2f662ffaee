// A pwl source's parameters on its netlist line: points=T0:V0,T1:V1,... or
// file=PATH, read into its shape's corners.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "line_reader.h"
#include "simulate/netlist.h"

namespace rg::host {

// The parameters from words[first] on, exactly one of points= and file=
// (one a setting gives replaces the other the line gives), a relative PATH
// starting at `directory`. Fills in `shape`'s corners and,
// for a file, its path. A fault in the file's rows names the file and its
// line; any other fault, points='s among them, the reader's line, `what`
// ("torque T1") starting the cause.
void ReadPwlShape(const LineReader& reader, const std::string& what, const std::vector<Word>& words, std::size_t first,
                  const std::filesystem::path& directory, Shape& shape);

}  // namespace rg::host
