// Several threads on the same handles: lock counts must come back to 0, a
// handle freed or discarded by one thread must lock to null in the others,
// and no lock may ever yield memory of another block. Runs under
// ThreadSanitizer too.
#include "rotational_ground/global_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;

unsigned LockCount(HGLOBAL block) { return GlobalFlags(block) & GMEM_LOCKCOUNT; }

TEST(GlobalMemoryConcurrency, SharedBlocksEndUnlocked) {
  std::array<HGLOBAL, 8> blocks{};
  for (HGLOBAL& block : blocks) block = GlobalAlloc(GHND, 16);
  std::atomic<int> nullLocks{0};
  std::atomic<unsigned> highestCount{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t));
      for (int i = 0; i < 5000; ++i) {
        HGLOBAL block = blocks[random() % blocks.size()];
        if (GlobalLock(block) == nullptr) ++nullLocks;
        const unsigned count = LockCount(block);
        unsigned seen = highestCount.load();
        while (count > seen && !highestCount.compare_exchange_weak(seen, count)) {
        }
        GlobalUnlock(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(nullLocks.load(), 0);
  EXPECT_LE(highestCount.load(), static_cast<unsigned>(kThreads));
  for (HGLOBAL block : blocks) {
    EXPECT_EQ(LockCount(block), 0u);
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

TEST(GlobalMemoryConcurrency, FreedHandlesLockToNullWhileSlotsAreReused) {
  // One thread frees and reallocates; the others lock whatever handle they
  // saw last. They never touch the memory: a freed block may not be used.
  constexpr int kSlots = 16;
  std::array<std::atomic<HGLOBAL>, kSlots> current;
  for (auto& slot : current) slot.store(GlobalAlloc(GMEM_MOVEABLE, 8));
  std::vector<HGLOBAL> retired;
  std::atomic<bool> done{false};

  std::thread churner([&] {
    std::minstd_rand random(99);
    for (int i = 0; i < 4000; ++i) {
      auto& slot = current[random() % kSlots];
      HGLOBAL fresh = GlobalAlloc(GMEM_MOVEABLE, 8);
      HGLOBAL old = slot.exchange(fresh);
      GlobalFree(old);
      retired.push_back(old);
    }
    done.store(true);
  });
  std::vector<std::thread> lockers;
  for (int t = 0; t < kThreads - 1; ++t) {
    lockers.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t));
      while (!done.load()) {
        HGLOBAL block = current[random() % kSlots].load();
        if (GlobalLock(block) != nullptr) GlobalUnlock(block);
      }
    });
  }
  churner.join();
  for (std::thread& locker : lockers) locker.join();

  for (HGLOBAL old : retired) {
    ASSERT_EQ(GlobalLock(old), nullptr);
    ASSERT_EQ(GlobalFlags(old), GMEM_INVALID_HANDLE);
  }
  for (auto& slot : current) {
    EXPECT_EQ(LockCount(slot.load()), 0u);
    EXPECT_EQ(GlobalFree(slot.load()), nullptr);
  }
}

TEST(GlobalMemoryConcurrency, DiscardAndReviveRaceWithLocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE | GMEM_ZEROINIT, 16);
  std::atomic<bool> done{false};
  std::thread owner([&] {
    for (int i = 0; i < 3000; ++i) {
      // Either step fails while another thread holds a lock; how often
      // depends on the scheduler.
      GlobalReAlloc(block, 0, GMEM_MOVEABLE);
      GlobalReAlloc(block, 16, GMEM_MOVEABLE | GMEM_ZEROINIT);
    }
    done.store(true);
  });
  std::vector<std::thread> lockers;
  std::atomic<int> badBytes{0};
  for (int t = 0; t < kThreads - 1; ++t) {
    lockers.emplace_back([&] {
      while (!done.load()) {
        // A lock pins the block: while held, it can be neither moved nor discarded.
        if (auto* memory = static_cast<unsigned char*>(GlobalLock(block))) {
          if (memory[15] != 0) ++badBytes;
          GlobalUnlock(block);
        }
      }
    });
  }
  owner.join();
  for (std::thread& locker : lockers) locker.join();
  EXPECT_EQ(badBytes.load(), 0);
  EXPECT_EQ(LockCount(block), 0u);
  // Nothing holds it now, so it must discard.
  EXPECT_EQ(GlobalReAlloc(block, 0, GMEM_MOVEABLE), block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemoryConcurrency, ManyBlocksFromManyThreadsGetDistinctHandles) {
  constexpr int kPerThread = 3000;
  std::vector<std::vector<HGLOBAL>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
        auto* memory = static_cast<std::uint64_t*>(GlobalLock(block));
        std::uint64_t tag = reinterpret_cast<std::uintptr_t>(block);
        std::memcpy(memory, &tag, sizeof tag);
        GlobalUnlock(block);
        made[static_cast<std::size_t>(t)].push_back(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& blocks : made) {
    for (HGLOBAL block : blocks) {
      auto* memory = static_cast<unsigned char*>(GlobalLock(block));
      ASSERT_NE(memory, nullptr);
      std::uint64_t tag;
      std::memcpy(&tag, memory, sizeof tag);
      ASSERT_EQ(tag, reinterpret_cast<std::uintptr_t>(block)) << "two handles share a block";
      GlobalUnlock(block);
      ASSERT_EQ(GlobalFree(block), nullptr);
    }
  }
}

}  // namespace
