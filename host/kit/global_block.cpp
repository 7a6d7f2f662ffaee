/*
 * Owns one movable block of Windows global memory and copies bytes in and out of it. Each copy
 * takes a HostLock for its own duration, so the host adds nothing lasting to the lock count a
 * module is judged by. Once the block is discarded or freed, reads and writes do nothing.
 */
#include "kit/global_block.h"

#include <new>
#include <utility>

namespace rg::host {
namespace {

// The host's own short lock around a copy; never held across a module call.
class HostLock {
 public:
  explicit HostLock(ModuleMemoryHandle handle)
      : handle_(handle), data_(static_cast<unsigned char*>(GlobalLock(handle))) {}
  ~HostLock() {
    // Unlocks only what was locked, which keeps the count balanced when GlobalLock fails.
    if (data_ != nullptr) GlobalUnlock(handle_);
  }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;
  unsigned char* data() const { return data_; }

 private:
  ModuleMemoryHandle handle_;
  unsigned char* data_;
};

}  // namespace

GlobalBlock::GlobalBlock(std::size_t size) : size_(size) {
  handle_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (handle_ == nullptr) throw std::bad_alloc();
}

GlobalBlock::~GlobalBlock() { Release(); }

// The source is left with a null handle, so its destructor frees nothing.
GlobalBlock::GlobalBlock(GlobalBlock&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      discarded_(std::exchange(other.discarded_, false)),
      freed_(std::exchange(other.freed_, false)) {}

GlobalBlock& GlobalBlock::operator=(GlobalBlock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
    size_ = std::exchange(other.size_, 0);
    discarded_ = std::exchange(other.discarded_, false);
    freed_ = std::exchange(other.freed_, false);
  }
  return *this;
}

void GlobalBlock::Release() {
  if (handle_ == nullptr || freed_) return;
  // A module may have left locks behind; the block is freed all the same.
  GlobalFree(handle_);
  handle_ = nullptr;
}

// Unlike Release this keeps the handle's value, so it can still be handed out after the memory is
// gone. freed_ prevents a second GlobalFree.
void GlobalBlock::Free() {
  if (handle_ == nullptr || freed_) return;
  GlobalFree(handle_);
  freed_ = true;
}

unsigned GlobalBlock::lockCount() const {
  if (handle_ == nullptr || freed_) return 0;
  const UINT flags = GlobalFlags(handle_);
  // Tested before the mask, since the low bits of the error value are not a lock count.
  if ((flags & GMEM_INVALID_HANDLE) == GMEM_INVALID_HANDLE) return 0;
  return flags & GMEM_LOCKCOUNT;
}

// Reallocating to size 0 drops the contents but keeps the handle valid. Windows refuses this while
// the block is locked, and the result is then false.
bool GlobalBlock::Discard() {
  if (handle_ == nullptr || freed_ || GlobalReAlloc(handle_, 0, GMEM_MOVEABLE) == nullptr) return false;
  discarded_ = true;
  return true;
}

std::vector<unsigned char> GlobalBlock::Read() const {
  std::vector<unsigned char> bytes;
  if (handle_ == nullptr || discarded_ || freed_) return bytes;
  const HostLock lock(handle_);
  if (lock.data() != nullptr) bytes.assign(lock.data(), lock.data() + size_);
  return bytes;
}

// Extra bytes are cut off at the block's size, and a shorter input leaves the rest of the block as
// it was.
void GlobalBlock::Write(const std::vector<unsigned char>& bytes) {
  WriteBytes(0, bytes.data(), bytes.size() < size_ ? bytes.size() : size_);
}

void GlobalBlock::Fill(unsigned char value) {
  if (handle_ == nullptr || discarded_ || freed_) return;
  const HostLock lock(handle_);
  if (lock.data() != nullptr) std::memset(lock.data(), value, size_);
}

void GlobalBlock::WriteBytes(std::size_t offset, const void* bytes, std::size_t count) {
  // Testing `offset` first keeps size_ - offset from wrapping around. A range that does not fit is
  // dropped whole: with size 16, offset 12 and count 8, only 4 bytes remain and nothing is
  // written.
  if (handle_ == nullptr || discarded_ || freed_ || offset > size_ || count > size_ - offset) return;
  const HostLock lock(handle_);
  if (lock.data() != nullptr && count != 0) std::memcpy(lock.data() + offset, bytes, count);
}

void GlobalBlock::ReadBytes(std::size_t offset, void* bytes, std::size_t count) const {
  // On refusal `bytes` is left untouched, so the caller should set it beforehand.
  if (handle_ == nullptr || discarded_ || freed_ || offset > size_ || count > size_ - offset) return;
  const HostLock lock(handle_);
  if (lock.data() != nullptr && count != 0) std::memcpy(bytes, lock.data() + offset, count);
}

}  // namespace rg::host
