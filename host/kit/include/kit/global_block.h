// A host-owned global-memory block: allocated moveable so that the system
// counts its locks, which is how the checker sees a lock a module forgot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rotational_ground/global_memory.h"
#include "rotational_ground/module_interface.h"

namespace rg::host {

class GlobalBlock {
 public:
  GlobalBlock() = default;
  // A zero-filled block of `size` bytes; throws std::bad_alloc when the
  // system has none to give.
  explicit GlobalBlock(std::size_t size);
  ~GlobalBlock();
  GlobalBlock(GlobalBlock&& other) noexcept;
  GlobalBlock& operator=(GlobalBlock&& other) noexcept;
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;

  ModuleMemoryHandle handle() const { return handle_; }
  std::size_t size() const { return size_; }

  // Locks this block currently held (by anyone), 0 for a discarded block.
  unsigned lockCount() const;

  // Makes the block refuse every later lock, as a discarded block does; the
  // handle stays valid. Returns false if the system would not discard it.
  bool Discard();
  bool discarded() const { return discarded_; }

  // Frees the block now. handle() keeps its value, which no longer names a
  // live block: what a host that passes a stale handle passes. Reads give
  // nothing and writes are ignored from then on.
  void Free();
  bool freed() const { return freed_; }

  // Whole-block copies, each taking and releasing one lock of the host's own.
  // A discarded block reads as empty and ignores writes.
  std::vector<unsigned char> Read() const;
  void Write(const std::vector<unsigned char>& bytes);
  void Fill(unsigned char value);
  void WriteBytes(std::size_t offset, const void* bytes, std::size_t count);
  void ReadBytes(std::size_t offset, void* bytes, std::size_t count) const;

  template <typename T>
  void Put(std::size_t offset, T value) {
    WriteBytes(offset, &value, sizeof value);
  }
  template <typename T>
  T Get(std::size_t offset) const {
    T value{};
    ReadBytes(offset, &value, sizeof value);
    return value;
  }

 private:
  void Release();

  ModuleMemoryHandle handle_ = nullptr;
  std::size_t size_ = 0;
  bool discarded_ = false;
  bool freed_ = false;
};

}  // namespace rg::host
