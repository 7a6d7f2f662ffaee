// Replaces the global allocation functions with counting ones. Kept in its
// own file: where the compiler sees a replaced operator new beside a call of
// it, it inlines the one and then mistakes the matching free for a mismatch.
#include "bench/parser/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_allocations{0};

void Count() noexcept { g_allocations.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

#if defined(__GLIBC__)
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;

void* malloc(std::size_t size) noexcept {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
  Count();
  return __libc_realloc(block, size);
}
}
#endif

namespace {

// The block behind operator new, taken past the counting malloc so that each
// new counts once.
void* AllocateUncounted(std::size_t size) noexcept {
#if defined(__GLIBC__)
  return __libc_malloc(size);
#else
  return std::malloc(size);
#endif
}

}  // namespace

void* operator new(std::size_t size) {
  Count();
  if (void* block = AllocateUncounted(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace rg::bench {

std::size_t HeapAllocations() noexcept { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace rg::bench
