// Counts heap allocations made anywhere in the benchmark program.
#pragma once

#include <cstddef>

namespace rg::bench {

// Allocations so far: calls of operator new and, on glibc, of malloc, calloc
// and realloc, so that an allocation inside a C library function shows too.
std::size_t HeapAllocations() noexcept;

}  // namespace rg::bench
