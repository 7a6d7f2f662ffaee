#include "netlist_input.h"

#include <algorithm>

#include "simulate/netlist.h"

namespace rg::host {
namespace {

// The blocks grow from the first size to the largest, so that a small
// netlist costs a small block, a large one a few hundred of the largest,
// and the last block's unused room is never memory to speak of.
constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 12;
constexpr std::size_t kLargestBlockBytes = std::size_t{1} << 20;

}  // namespace

std::string TooLargeForANetlist() {
  return "is larger than " + std::to_string(kMaxNetlistBytes >> 20) + " MiB, the most a netlist may hold";
}

std::vector<std::string> ReadNetlistBytes(std::istream& in, const std::string& file) {
  std::vector<std::string> blocks;
  std::uintmax_t total = 0;
  for (std::size_t size = kFirstBlockBytes; in; size = std::min(2 * size, kLargestBlockBytes)) {
    std::string block(size, '\0');
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    total += got;
    if (total > kMaxNetlistBytes) throw InputError(file, 0, TooLargeForANetlist());
    block.resize(got);
    blocks.push_back(std::move(block));
  }
  if (in.bad()) throw InputError(file, 0, "could not be read to its end");
  return blocks;
}

}  // namespace rg::host
