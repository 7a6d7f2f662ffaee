// Counts heap allocations, so that a benchmark can show that a path makes
// none. The count covers every allocation of the process that goes through
// the C heap or operator new: on Linux malloc and its relatives are
// interposed in the benchmark program itself, which the loaded module and
// the C++ runtime resolve to as well; on Windows the heap imports of the
// program and of every module handed to CountAllocationsOf are redirected.
#pragma once

#include <cstdint>

namespace rg::bench {

// Allocations counted so far, on all threads.
std::uint64_t HeapAllocationCount() noexcept;

// True when the count is known to see allocations: checked once by making
// one allocation through operator new and one through malloc.
bool AllocationCountingWorks() noexcept;

// Makes the allocations of a loaded library count as well (the handle from
// dlopen or LoadLibrary). Returns false when nothing could be hooked. On
// Linux the interposition already covers every library, so this only checks
// the handle.
bool CountAllocationsOf(void* library) noexcept;

}  // namespace rg::bench
