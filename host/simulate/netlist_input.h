// An input's bytes (a netlist, a pwl source's file), read in blocks and
// never more than an input of its kind may hold, so that a device without
// end (/dev/zero) or an endless pipe stops the reading with a message
// instead of eating the memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace rg::host {

// The most bytes an input of one kind may hold, and its kind as messages
// name it ("a netlist").
struct InputBound {
  std::uintmax_t bytes;
  const char* kind;
};

// Reads `in` to its end in blocks of at most a mebibyte. Throws InputError
// naming `file` once more than `bound.bytes` arrive, or when the stream
// fails before its end.
std::vector<std::string> ReadBoundedBytes(std::istream& in, const std::string& file, const InputBound& bound);

// Reads the file at `path`, which `file` names in messages, by the same
// rules; a directory, a file that cannot be opened and a file larger than
// the bound (judged by its size before it is read) are an InputError too.
std::vector<std::string> ReadBoundedFile(const std::filesystem::path& path, const std::string& file,
                                         const InputBound& bound);

// The cause of an input larger than its bound, for a message that names it.
std::string TooLarge(const InputBound& bound);

// The netlist's bound, kMaxNetlistBytes.
extern const InputBound kNetlistBound;

inline std::vector<std::string> ReadNetlistBytes(std::istream& in, const std::string& file) {
  return ReadBoundedBytes(in, file, kNetlistBound);
}

inline std::string TooLargeForANetlist() { return TooLarge(kNetlistBound); }

}  // namespace rg::host
