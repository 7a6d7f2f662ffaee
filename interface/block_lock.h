// A lock on one host memory block for the length of a scope. Every path out
// of a call releases what it took, early returns included.
#pragma once

// Windows has global memory of its own; elsewhere the package's layer stands in.
#ifdef _WIN32
#include <windows.h>
#else
#include "rotational_ground/global_memory.h"
#endif
#include "rotational_ground/module_interface.h"

namespace rg {

class BlockLock {
 public:
  // A null handle locks nothing and reads as not locked.
  explicit BlockLock(ModuleMemoryHandle handle) noexcept
      : handle_(handle), data_(handle == nullptr ? nullptr : static_cast<unsigned char*>(GlobalLock(handle))) {}
  ~BlockLock() {
    // The unlock result says whether other locks remain; nothing here depends on it.
    if (data_ != nullptr) (void)GlobalUnlock(handle_);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;

  bool locked() const noexcept { return data_ != nullptr; }
  unsigned char* data() const noexcept { return data_; }

 private:
  ModuleMemoryHandle handle_;
  unsigned char* data_;
};

}  // namespace rg
