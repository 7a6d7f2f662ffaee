// Hands out a fuzz input as the values a target needs. Once the input runs
// out every value is 0, so any input is a complete run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rg::fuzz {

class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return position_ >= size_; }

  std::uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }

  // Each part is taken in its own statement: the order of operands within
  // one expression is not fixed, and inputs must replay the same everywhere.
  std::uint16_t Uint16() {
    const std::uint16_t low = Byte();
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(low | (high << 8));
  }
  std::uint32_t Uint32() {
    const std::uint32_t low = Uint16();
    const std::uint32_t high = Uint16();
    return low | (high << 16);
  }
  std::uint64_t Uint64() {
    const std::uint64_t low = Uint32();
    const std::uint64_t high = Uint32();
    return low | (high << 32);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace rg::fuzz
