// Our stand-in for Windows global memory on platforms without it.
//
// Blocks live in a table of slots that only grows. A handle names a slot and
// the generation of the allocation in it, so a freed handle, a handle whose
// slot was reused and a value never issued all fail the generation test and
// lock to null instead of reaching foreign memory.
//
// Lock and unlock sit on every host call into a module, so they take no mutex:
// each is one compare-and-swap on the slot's state word, which holds the
// generation, the flags and the lock count together. Allocation, free and
// resize are rare and serialise on one mutex for the free list and the table.
#include "rotational_ground/global_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kLockCountMask = 0xFFFFu;
constexpr std::uint64_t kLive = 1u << 16;
constexpr std::uint64_t kMoveable = 1u << 17;
constexpr std::uint64_t kDiscardable = 1u << 18;
constexpr std::uint64_t kDiscarded = 1u << 19;
// Set while a resize swaps the memory of a block; lockers wait it out.
constexpr std::uint64_t kBusy = 1u << 20;
// Counts the resizes and discards of a block. A discard followed by a revive
// would otherwise restore the very state word a locker read before them, and
// its swap would succeed with the memory pointer of the discarded block.
constexpr int kSequenceShift = 21;
constexpr std::uint64_t kSequenceMask = 0x7FFull << kSequenceShift;
constexpr int kGenerationShift = 32;
// The bits that say whether a block can be locked or unlocked on the spot:
// the generation, live, moveable, discarded and busy. A state whose bits
// under this mask read "this generation, live, moveable" can be counted up
// or down by one swap; every other case takes the general path.
constexpr std::uint64_t kPlainStateMask = ~(kLockCountMask | kDiscardable | kSequenceMask);
constexpr std::uint64_t kPlainStateFlags = kLive | kMoveable;

constexpr std::uint32_t kChunkBits = 12;
constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
constexpr std::uint32_t kMaxChunks = 4096;  // 16M blocks at once

constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DISCARDABLE;

struct Slot {
  std::atomic<std::uint64_t> state{0};
  std::atomic<unsigned char*> memory{nullptr};
  std::atomic<std::size_t> size{0};
  // The memory is the caller's (GlobalAllocAt): never freed or moved here.
  std::atomic<bool> placed{false};
};

std::atomic<Slot*> chunks[kMaxChunks];

struct Registry {
  std::mutex mutex;
  std::vector<std::uint32_t> freeSlots;
  std::uint32_t slotsInUse = 0;  // slots ever handed out: the table's high-water mark
};

Registry& GetRegistry() {
  static Registry instance;
  return instance;
}

std::uint32_t GenerationOf(std::uint64_t state) { return static_cast<std::uint32_t>(state >> kGenerationShift); }

std::uint64_t HandleValue(std::uint32_t slotIndex, std::uint32_t generation) {
  return (static_cast<std::uint64_t>(generation) << kGenerationShift) | (slotIndex + 1u);
}

struct DecodedHandle {
  Slot* slot;
  std::uint32_t generation;
};

// A handle is two halves: the low one is the slot index plus 1, the high one
// the generation. A low half of 0 wraps round to an index past every chunk.
inline std::uint32_t SlotIndexOf(std::uintptr_t value) { return static_cast<std::uint32_t>(value & 0xFFFFFFFFu) - 1u; }

// The slot a handle names, or null for a value that names none. The
// generation is not looked at here: this is all the fast paths decode.
inline Slot* FindSlot(std::uintptr_t value) {
  const std::uint32_t index = SlotIndexOf(value);
  const std::uint32_t chunk = index >> kChunkBits;
  if (chunk >= kMaxChunks) return nullptr;
  Slot* base = chunks[chunk].load(std::memory_order_acquire);
  if (base == nullptr) return nullptr;
  return &base[index & (kChunkSize - 1u)];
}

// The slot and the generation a handle names; a null slot for a value that
// was never issued.
DecodedHandle Decode(HGLOBAL block) {
  const auto value = reinterpret_cast<std::uintptr_t>(block);
  const auto generation = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32);
  if (generation == 0) return {nullptr, 0};
  return {FindSlot(value), generation};
}

// What the plain-state bits of a slot must read for the handle `value`: its
// generation, live and moveable. A generation of 0 is never live, so such a
// handle never matches.
inline std::uint64_t PlainStateOf(std::uintptr_t value) {
  return (static_cast<std::uint64_t>(value) & ~std::uint64_t{0xFFFFFFFFu}) | kPlainStateFlags;
}

std::uint64_t NextSequence(std::uint64_t state) {
  const std::uint64_t next = ((state & kSequenceMask) + (1ull << kSequenceShift)) & kSequenceMask;
  return (state & ~kSequenceMask) | next;
}

bool IsLiveState(std::uint64_t state, std::uint32_t generation) {
  return GenerationOf(state) == generation && (state & kLive) != 0;
}

// Waits out a resize of the block; the state once it is over, 0 if not live.
[[gnu::noinline, gnu::cold]] std::uint64_t StateAfterResize(DecodedHandle handle) {
  for (;;) {
    std::this_thread::yield();
    const std::uint64_t state = handle.slot->state.load(std::memory_order_acquire);
    if (!IsLiveState(state, handle.generation)) return 0;
    if ((state & kBusy) == 0) return state;
  }
}

// Loads the state of a live block, waiting out a resize; 0 if not live.
// The handle goes by value: lock and unlock keep it in registers instead of
// reloading it from the stack on their way to the swap.
inline std::uint64_t LiveState(DecodedHandle handle) {
  const std::uint64_t state = handle.slot->state.load(std::memory_order_acquire);
  if (!IsLiveState(state, handle.generation)) return 0;
  if ((state & kBusy) == 0) return state;
  return StateAfterResize(handle);
}

unsigned char* AllocateBytes(std::size_t bytes, bool zeroed) {
  // A zero-byte block still gets a distinct address to lock.
  const std::size_t actual = bytes == 0 ? 1 : bytes;
  void* memory = zeroed ? std::calloc(actual, 1) : std::malloc(actual);
  return static_cast<unsigned char*>(memory);
}

// Reserves a slot for a new block and returns its index and next generation.
bool ReserveSlot(std::uint32_t& index, std::uint32_t& generation) {
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.mutex);
  if (!reg.freeSlots.empty()) {
    index = reg.freeSlots.back();
    reg.freeSlots.pop_back();
  } else {
    if (reg.slotsInUse >= kMaxChunks * kChunkSize) return false;
    index = reg.slotsInUse;
    const std::uint32_t chunk = index >> kChunkBits;
    if (chunks[chunk].load(std::memory_order_relaxed) == nullptr) {
      Slot* fresh = new (std::nothrow) Slot[kChunkSize];
      if (fresh == nullptr) return false;
      chunks[chunk].store(fresh, std::memory_order_release);
    }
    ++reg.slotsInUse;
  }
  Slot& slot = chunks[index >> kChunkBits].load(std::memory_order_relaxed)[index & (kChunkSize - 1u)];
  generation = GenerationOf(slot.state.load(std::memory_order_relaxed)) + 1u;
  if (generation == 0) generation = 1;  // 0 never names a block
  return true;
}

void ReleaseSlot(std::uint32_t index) {
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.mutex);
  reg.freeSlots.push_back(index);
}

// Every case of a lock: fixed, discarded, at the count limit, under resize,
// never issued, or a swap that lost a race.
[[gnu::noinline]] LPVOID LockInAnyState(HGLOBAL block) {
  const DecodedHandle handle = Decode(block);
  if (handle.slot == nullptr) return nullptr;
  std::uint64_t state = LiveState(handle);
  while (state != 0) {
    if ((state & kDiscarded) != 0) return nullptr;
    // Read before the swap: a successful swap proves the state, and with it
    // the memory, did not change in between.
    unsigned char* memory = handle.slot->memory.load(std::memory_order_acquire);
    if ((state & kMoveable) == 0) return memory;
    if ((state & kLockCountMask) == kLockCountMask) return nullptr;
    if (handle.slot->state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) {
      return memory;
    }
    if ((state & kBusy) != 0 || !IsLiveState(state, handle.generation)) state = LiveState(handle);
  }
  return nullptr;
}

// Every case of an unlock, as for LockInAnyState.
[[gnu::noinline]] BOOL UnlockInAnyState(HGLOBAL block) {
  const DecodedHandle handle = Decode(block);
  if (handle.slot == nullptr) return 0;
  std::uint64_t state = LiveState(handle);
  while (state != 0) {
    const std::uint64_t count = state & kLockCountMask;
    if ((state & kMoveable) == 0 || count == 0) return 0;
    if (handle.slot->state.compare_exchange_weak(state, state - 1, std::memory_order_acq_rel)) {
      return count - 1 != 0 ? 1 : 0;
    }
    if ((state & kBusy) != 0 || !IsLiveState(state, handle.generation)) state = LiveState(handle);
  }
  return 0;
}

}  // namespace

namespace {

// A live block over `memory` in a fresh slot; 0 when no slot is left.
HGLOBAL Publish(unsigned char* memory, SIZE_T bytes, UINT flags, bool placed) {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  if (!ReserveSlot(index, generation)) return nullptr;
  Slot& slot = chunks[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1u)];
  slot.memory.store(memory, std::memory_order_relaxed);
  slot.size.store(bytes, std::memory_order_relaxed);
  slot.placed.store(placed, std::memory_order_relaxed);
  std::uint64_t state = (static_cast<std::uint64_t>(generation) << kGenerationShift) | kLive;
  if ((flags & GMEM_MOVEABLE) != 0) state |= kMoveable;
  if ((flags & GMEM_DISCARDABLE) != 0) state |= kDiscardable;
  slot.state.store(state, std::memory_order_release);
  // A handle is a number that names a slot, never an address.
  return reinterpret_cast<HGLOBAL>(  // NOLINT(performance-no-int-to-ptr)
      static_cast<std::uintptr_t>(HandleValue(index, generation)));
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~kKnownFlags) != 0) return nullptr;
  unsigned char* memory = AllocateBytes(bytes, (flags & GMEM_ZEROINIT) != 0);
  if (memory == nullptr) return nullptr;
  HGLOBAL block = Publish(memory, bytes, flags, false);
  if (block == nullptr) std::free(memory);
  return block;
}

HGLOBAL GlobalAllocAt(void* memory, SIZE_T bytes) {
  if (memory == nullptr) return nullptr;
  return Publish(static_cast<unsigned char*>(memory), bytes, GMEM_MOVEABLE, true);
}

HGLOBAL GlobalFree(HGLOBAL block) {
  const DecodedHandle handle = Decode(block);
  if (handle.slot == nullptr) return block;
  std::uint64_t state = LiveState(handle);
  // The dead state keeps the generation, so the slot's next block gets a new one.
  const std::uint64_t dead = static_cast<std::uint64_t>(handle.generation) << kGenerationShift;
  while (state != 0) {
    if ((state & kBusy) == 0 && handle.slot->state.compare_exchange_weak(state, dead, std::memory_order_acq_rel)) {
      unsigned char* memory = handle.slot->memory.exchange(nullptr, std::memory_order_acq_rel);
      if (!handle.slot->placed.exchange(false, std::memory_order_acq_rel)) std::free(memory);
      handle.slot->size.store(0, std::memory_order_relaxed);
      ReleaseSlot(SlotIndexOf(reinterpret_cast<std::uintptr_t>(block)));
      return nullptr;
    }
    state = LiveState(handle);
  }
  return block;
}

// The common case first: a live moveable block of this generation, not
// discarded, not under resize, with room in its count, and a swap that wins.
// Anything else goes to the general path.
LPVOID GlobalLock(HGLOBAL block) {
  const auto value = reinterpret_cast<std::uintptr_t>(block);
  Slot* slot = FindSlot(value);
  if (slot == nullptr) return nullptr;
  std::uint64_t state = slot->state.load(std::memory_order_acquire);
  // Tested on the state after the step: a full count carries into the live
  // bit and fails. A state that is not live holds no count (a free leaves
  // only the generation), so no step makes one look live.
  if (((state + 1) & kPlainStateMask) == PlainStateOf(value)) {
    // Read before the swap: a successful swap proves the state, and with it
    // the memory, did not change in between.
    unsigned char* memory = slot->memory.load(std::memory_order_acquire);
    if (slot->state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) return memory;
  }
  return LockInAnyState(block);
}

BOOL GlobalUnlock(HGLOBAL block) {
  const auto value = reinterpret_cast<std::uintptr_t>(block);
  Slot* slot = FindSlot(value);
  if (slot == nullptr) return 0;
  std::uint64_t state = slot->state.load(std::memory_order_acquire);
  if ((state & kPlainStateMask) == PlainStateOf(value) && (state & kLockCountMask) != 0 &&
      slot->state.compare_exchange_weak(state, state - 1, std::memory_order_acq_rel)) {
    return ((state - 1) & kLockCountMask) != 0 ? 1 : 0;
  }
  return UnlockInAnyState(block);
}

SIZE_T GlobalSize(HGLOBAL block) {
  const DecodedHandle handle = Decode(block);
  if (handle.slot == nullptr) return 0;
  const std::uint64_t state = LiveState(handle);
  if (state == 0 || (state & kDiscarded) != 0) return 0;
  return handle.slot->size.load(std::memory_order_relaxed);
}

UINT GlobalFlags(HGLOBAL block) {
  const DecodedHandle handle = Decode(block);
  if (handle.slot == nullptr) return GMEM_INVALID_HANDLE;
  const std::uint64_t state = LiveState(handle);
  if (state == 0) return GMEM_INVALID_HANDLE;
  const std::uint64_t count = state & kLockCountMask;
  UINT flags = static_cast<UINT>(count > GMEM_LOCKCOUNT ? GMEM_LOCKCOUNT : count);
  if ((state & kDiscardable) != 0) flags |= GMEM_DISCARDABLE;
  if ((state & kDiscarded) != 0) flags |= GMEM_DISCARDED;
  return flags;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
  const DecodedHandle handle = Decode(block);
  if (handle.slot == nullptr) return nullptr;
  std::uint64_t state = LiveState(handle);
  for (;;) {
    if (state == 0) return nullptr;
    // Only an unlocked block may move or go; a fixed block counts no locks.
    // A placed block's memory is not ours to move.
    if ((state & kLockCountMask) != 0 || handle.slot->placed.load(std::memory_order_relaxed)) return nullptr;
    const bool discard = bytes == 0 && (flags & GMEM_MOVEABLE) != 0;
    if (discard && (state & kMoveable) == 0) return nullptr;
    if (handle.slot->state.compare_exchange_weak(state, state | kBusy, std::memory_order_acq_rel)) break;
    if ((state & kBusy) != 0 || !IsLiveState(state, handle.generation)) state = LiveState(handle);
  }
  // The block is ours alone now: no lock can be taken until kBusy clears.
  Slot& slot = *handle.slot;
  unsigned char* old = slot.memory.load(std::memory_order_acquire);
  const std::size_t oldSize = (state & kDiscarded) != 0 ? 0 : slot.size.load(std::memory_order_relaxed);
  if (bytes == 0 && (flags & GMEM_MOVEABLE) != 0) {
    std::free(old);
    slot.memory.store(nullptr, std::memory_order_release);
    slot.size.store(0, std::memory_order_relaxed);
    slot.state.store(NextSequence(state) | kDiscarded, std::memory_order_release);
    return block;
  }
  unsigned char* fresh = AllocateBytes(bytes, false);
  if (fresh == nullptr) {
    slot.state.store(state, std::memory_order_release);
    return nullptr;
  }
  const std::size_t kept = oldSize < bytes ? oldSize : bytes;
  if (kept != 0) std::memcpy(fresh, old, kept);
  if (bytes > kept && (flags & GMEM_ZEROINIT) != 0) std::memset(fresh + kept, 0, bytes - kept);
  std::free(old);
  slot.memory.store(fresh, std::memory_order_release);
  slot.size.store(bytes, std::memory_order_relaxed);
  slot.state.store(NextSequence(state) & ~kDiscarded, std::memory_order_release);
  return block;
}

}  // extern "C"
