// Fields of host blocks are reached by byte offset. The host chooses many of
// those offsets, so any offset must work, aligned or not: every access copies
// bytes with memcpy instead of dereferencing a cast pointer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "rotational_ground/module_interface.h"

static_assert(std::endian::native == std::endian::little, "block fields are little-endian");
static_assert(sizeof(ModuleMemoryHandle) == 8, "handles are 64 bits wide");

namespace rg {
namespace layout {

// Per-entry widths of the MatrixBlock arrays and the VectorBlock slots.
inline constexpr std::size_t kIndexWidth = sizeof(std::int32_t);
inline constexpr std::size_t kValueWidth = sizeof(double);

}  // namespace layout

template <typename T>
T ReadField(const unsigned char* block, std::size_t offset) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

template <typename T>
void WriteField(unsigned char* block, std::size_t offset, T value) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(block + offset, &value, sizeof value);
}

inline ModuleMemoryHandle ReadHandle(const unsigned char* block, std::size_t offset) noexcept {
  return ReadField<ModuleMemoryHandle>(block, offset);
}

}  // namespace rg
