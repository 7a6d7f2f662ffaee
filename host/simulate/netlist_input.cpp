#include "netlist_input.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "simulate/netlist.h"

namespace rg::host {
namespace {

// The blocks grow from the first size to the largest, so that a small
// netlist costs a small block, a large one a few hundred of the largest,
// and the last block's unused room is never memory to speak of.
constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 12;
constexpr std::size_t kLargestBlockBytes = std::size_t{1} << 20;

}  // namespace

const InputBound kNetlistBound = {kMaxNetlistBytes, "a netlist"};

std::string TooLarge(const InputBound& bound) {
  return "is larger than " + std::to_string(bound.bytes >> 20) + " MiB, the most " + bound.kind + " may hold";
}

std::vector<std::string> ReadBoundedBytes(std::istream& in, const std::string& file, const InputBound& bound) {
  std::vector<std::string> blocks;
  std::uintmax_t total = 0;
  for (std::size_t size = kFirstBlockBytes; in; size = std::min(2 * size, kLargestBlockBytes)) {
    std::string block(size, '\0');
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    total += got;
    if (total > bound.bytes) throw InputError(file, 0, TooLarge(bound));
    block.resize(got);
    blocks.push_back(std::move(block));
  }
  if (in.bad()) throw InputError(file, 0, "could not be read to its end");
  return blocks;
}

std::vector<std::string> ReadBoundedFile(const std::filesystem::path& path, const std::string& file,
                                         const InputBound& bound) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status))
    throw InputError(file, 0, std::string("is a directory, not ") + bound.kind);
  // A file's size is known before it is read; a device's or a pipe's only
  // as it is read, which ReadBoundedBytes bounds.
  if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, error) > bound.bytes && !error) {
    throw InputError(file, 0, TooLarge(bound));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(file, 0, "cannot be read (does it exist?)");
  return ReadBoundedBytes(in, file, bound);
}

}  // namespace rg::host
