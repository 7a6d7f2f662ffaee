#include "host/netlist_input.h"

#include "host/netlist.h"

namespace rg::host {
namespace {

// Large enough that a read costs nothing beside the parse, and that even a
// netlist at the limit is a few hundred blocks; small enough that the last
// block's unused room is no memory to speak of.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

std::string TooLargeForANetlist() {
  return "is larger than " + std::to_string(kMaxNetlistBytes >> 20) + " MiB, the most a netlist may hold";
}

std::vector<std::string> ReadNetlistBytes(std::istream& in, const std::string& file) {
  std::vector<std::string> blocks;
  std::uintmax_t total = 0;
  while (in) {
    std::string block(kBlockBytes, '\0');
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
