// Bytes that end exactly where a no-access page begins, so that a module's
// read or write past their last byte is seen: the access faults, the fault
// handler records the address and opens the page, and the module goes on as
// if nothing happened. The host asks afterwards what was reached.
//
// Linux: mmap with PROT_NONE and a SIGSEGV handler; Windows: VirtualAlloc
// with PAGE_NOACCESS and a vectored exception handler. A fault anywhere else
// is left to the system, so a real crash stays a crash.
#pragma once

#include <cstddef>
#include <vector>

namespace rg::host {

struct GuardFault {
  std::size_t offset = 0;  // bytes past the end (0 the first byte past it), or from the start when `inside`
  bool write = false;      // a write, where the platform tells
  bool inside = false;     // within the bytes themselves, while they were sealed
};

class GuardedBytes {
 public:
  // `size` usable bytes, the last of them right before a no-access page.
  explicit GuardedBytes(std::size_t size);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool usable() const { return data_ != nullptr; }

  // What was reached past the end since the last call, and the page closed
  // again for the next.
  std::vector<GuardFault> TakeFaults();

  // Makes the bytes themselves no-access too, until the first access (seen
  // as a fault `inside`) or Unseal: for memory a module may touch only
  // while it holds a lock on it.
  void Seal();
  void Unseal();

 private:
  unsigned char* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  unsigned char* guard_ = nullptr;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  int slot_ = -1;
};

}  // namespace rg::host
