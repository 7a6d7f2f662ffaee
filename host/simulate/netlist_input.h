// A netlist's bytes, read in blocks and never more than a netlist may hold,
// so that a device without end (/dev/zero) or an endless pipe stops the
// reading with a message instead of eating the memory.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace rg::host {

// Reads `in` to its end in blocks of at most a mebibyte. Throws InputError
// naming `file` once more than kMaxNetlistBytes arrive, or when the stream
// fails before its end.
std::vector<std::string> ReadNetlistBytes(std::istream& in, const std::string& file);

// The cause of a netlist larger than kMaxNetlistBytes, for a message that
// names the file.
std::string TooLargeForANetlist();

}  // namespace rg::host
