// What hosts and the module rely on from our global-memory layer: handles
// that lock to byte 0 of their block, lock counts, and null (never a crash)
// for freed, discarded and never-issued handles, from any thread.
#include "rotational_ground/global_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Keeps only the lock count of a flags word that also carries bits such as GMEM_DISCARDED.
unsigned LockCount(HGLOBAL block) { return GlobalFlags(block) & GMEM_LOCKCOUNT; }

// Makes a handle from chosen bits, to present values that no allocation returned. memcpy takes
// just as many bytes as a handle has.
HGLOBAL FromBits(std::uint64_t bits) {
  HGLOBAL handle;
  std::memcpy(&handle, &bits, sizeof handle);
  return handle;
}

TEST(GlobalMemory, MoveableBlockCountsItsLocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 32);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 32u);
  EXPECT_EQ(LockCount(block), 0u);
  auto* first = static_cast<unsigned char*>(GlobalLock(block));
  auto* second = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(LockCount(block), 2u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(first[i], 0) << i;
  // GlobalUnlock returns 0 both when the last lock goes and when there was none, so its result
  // cannot tell the two apart. The count read afterwards shows that the surplus unlock did not
  // take it below 0.
  EXPECT_NE(GlobalUnlock(block), 0) << "one lock remains";
  EXPECT_EQ(GlobalUnlock(block), 0) << "the count reached 0";
  EXPECT_EQ(GlobalUnlock(block), 0) << "not locked";
  EXPECT_EQ(LockCount(block), 0u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, FixedBlockLocksWithoutCounting) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(GlobalLock(block), nullptr);
  // The lock yields memory but leaves the count at 0, so the block can be freed without an unlock.
  EXPECT_EQ(LockCount(block), 0u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, HandlesThatAreNotLiveLockToNull) {
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  // The freed slot is reused by the next block under a new handle.
  HGLOBAL reused = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(reused, nullptr);
  // Were the two handles equal, a holder of the old one would reach the new block.
  EXPECT_NE(reused, freed);

  // The made-up values vary the low and high 32 bits separately: 0x0000000100000000 has 1 above
  // and 0 below, 0x00000001FFFFFFFF has 1 above and all ones below.
  const HGLOBAL notLive[] = {nullptr,
                             freed,
                             FromBits(1),
                             FromBits(0x12345678),
                             FromBits(0xFFFFFFFFFFFFFFFFull),
                             FromBits(0x0000000100000000ull),
                             FromBits(0x00000001FFFFFFFFull)};
  for (HGLOBAL handle : notLive) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(handle));
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_EQ(GlobalUnlock(handle), 0);
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(GlobalFlags(handle), GMEM_INVALID_HANDLE);
    EXPECT_EQ(GlobalReAlloc(handle, 8, GMEM_MOVEABLE), nullptr);
    // GlobalFree returns null for success and the handle itself for failure, so for a null handle
    // the two results would look the same.
    if (handle != nullptr) {
      EXPECT_EQ(GlobalFree(handle), handle) << "a second free must fail";
    }
  }
  // The calls through the stale handle must not have touched the block now in its slot: had the
  // second free hit it, this one would fail.
  EXPECT_EQ(LockCount(reused), 0u);
  EXPECT_EQ(GlobalFree(reused), nullptr);
}

TEST(GlobalMemory, DiscardedBlockKeepsItsHandleButLocksToNull) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 64);
  ASSERT_NE(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalReAlloc(block, 0, GMEM_MOVEABLE), nullptr) << "a locked block must not be discarded";
  GlobalUnlock(block);

  // Size 0 asks for a discard. The same call failed above while the lock was held, so the unlock
  // is what lets it succeed.
  EXPECT_EQ(GlobalReAlloc(block, 0, GMEM_MOVEABLE), block);
  EXPECT_EQ(GlobalLock(block), nullptr);
  // Comparing the whole word also shows that the lock which just returned null was not counted.
  EXPECT_EQ(GlobalFlags(block), GMEM_DISCARDABLE | GMEM_DISCARDED);
  EXPECT_EQ(GlobalSize(block), 0u);

  // Reallocating brings it back.
  EXPECT_EQ(GlobalReAlloc(block, 16, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
  auto* memory = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(memory, nullptr);
  // The last byte of the new size shows that the revived block is zeroed to its end.
  EXPECT_EQ(memory[15], 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, FixedBlockCannotBeDiscarded) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
  EXPECT_EQ(GlobalReAlloc(block, 0, GMEM_MOVEABLE), nullptr);
  // The refused discard must leave the block usable, not half released.
  EXPECT_NE(GlobalLock(block), nullptr);
  GlobalFree(block);
}

TEST(GlobalMemory, ResizeKeepsTheContents) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(block), "abcd", 4);
  GlobalUnlock(block);
  // The handle must survive the growth even if the memory moves, which is why the pointer is
  // fetched again by a new lock. GMEM_ZEROINIT clears only the added bytes: the first 4 stay
  // "abcd" while byte 4095 reads 0.
  ASSERT_EQ(GlobalReAlloc(block, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
  EXPECT_EQ(GlobalSize(block), 4096u);
  auto* memory = static_cast<unsigned char*>(GlobalLock(block));
  EXPECT_EQ(std::memcmp(memory, "abcd", 4), 0);
  EXPECT_EQ(memory[4095], 0);
  GlobalUnlock(block);
  GlobalFree(block);
}

// A block over memory the host placed itself: locks yield that memory and
// count, the block never moves, and freeing it leaves the memory alone.
TEST(GlobalMemory, PlacedBlockLocksToItsOwnMemoryAndNeverMovesOrFreesIt) {
  unsigned char memory[16] = {1, 2, 3};
  HGLOBAL block = GlobalAllocAt(memory, sizeof memory);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), memory);
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 1u);
  EXPECT_EQ(GlobalUnlock(block), 0);
  EXPECT_EQ(GlobalSize(block), sizeof memory);
  // The block is unlocked here, so both the resize and the discard are refused because its memory
  // was placed, not because of a lock. The next lock shows that the refusals changed nothing.
  EXPECT_EQ(GlobalReAlloc(block, 32, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalReAlloc(block, 0, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalLock(block), memory);
  EXPECT_EQ(GlobalUnlock(block), 0);
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalLock(block), nullptr);
  // The array outlives the handle, and its contents are as they were before the free.
  EXPECT_EQ(memory[2], 3);
  // The slot's next block is an ordinary one again, freed as such.
  HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(GlobalFree(next), nullptr);
  EXPECT_EQ(GlobalAllocAt(nullptr, 8), nullptr);
}

// A flag bit the layer does not know makes the allocation fail instead of being ignored.
TEST(GlobalMemory, UnknownFlagsAreRefused) { EXPECT_EQ(GlobalAlloc(0x8000u, 8), nullptr); }

// Each thread cycles blocks of its own while all of them lock one shared block, so slot reuse and
// counting are contended at once. Failures are tallied in an atomic and checked after the joins.
TEST(GlobalMemory, ManyThreadsAllocateLockAndFreeWithoutLosingCounts) {
  constexpr int kThreads = 4;
  constexpr int kCycles = 2000;
  HGLOBAL shared = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(std::uint64_t));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCycles; ++i) {
        HGLOBAL own = GlobalAlloc(GMEM_MOVEABLE, 24);
        void* memory = GlobalLock(own);
        if (memory == nullptr || GlobalLock(shared) == nullptr) ++failures;
        GlobalUnlock(shared);
        GlobalUnlock(own);
        // Another thread may take the slot between the free and this lock; the old handle must
        // still give null.
        if (GlobalFree(own) != nullptr || GlobalLock(own) != nullptr) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // The threads make 4 x 2000 = 8000 lock and unlock pairs on this block; one lost update would
  // leave the count off 0.
  EXPECT_EQ(LockCount(shared), 0u);
  GlobalFree(shared);
}

}  // namespace
