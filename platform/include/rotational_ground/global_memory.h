/*
 * Global memory as a host and a module see it, with the Windows names and
 * meanings on every platform. On Windows this is the system's own API; on
 * other platforms a small layer of ours stands in for it (libglobal_memory),
 * so that host and test code is the same everywhere.
 *
 * Contract of the stand-in, as far as hosts and modules rely on it:
 * - GlobalAlloc returns a handle, never a raw pointer; 0 on failure.
 * - GlobalLock yields a pointer to byte 0 of the block, or null for a freed,
 *   discarded or never-issued handle (never a crash). A moveable block counts
 *   its locks; a fixed one does not, as on Windows.
 * - GlobalReAlloc(h, 0, GMEM_MOVEABLE) discards an unlocked moveable block:
 *   its handle stays valid, GlobalLock yields null, GlobalFlags says
 *   GMEM_DISCARDED.
 * - Every function may be called from any thread at any time.
 */
#ifndef ROTATIONAL_GROUND_GLOBAL_MEMORY_H
#define ROTATIONAL_GROUND_GLOBAL_MEMORY_H

#ifdef _WIN32
#include <windows.h>
#else

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(GLOBAL_MEMORY_BUILDING)
#define GLOBAL_MEMORY_API __attribute__((visibility("default")))
#else
#define GLOBAL_MEMORY_API
#endif

typedef void* HGLOBAL;
typedef void* LPVOID;
typedef unsigned int UINT;
typedef size_t SIZE_T;
typedef int BOOL;

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_DISCARDABLE 0x0100u
#define GMEM_DISCARDED 0x4000u
#define GMEM_INVALID_HANDLE 0x8000u
#define GMEM_LOCKCOUNT 0x00FFu
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

/* A new block of `bytes` bytes; 0 when out of memory or for unknown flags. */
GLOBAL_MEMORY_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
/* Frees the block, locked or not. Returns null on success, `block` when the
 * handle is not a live one. */
GLOBAL_MEMORY_API HGLOBAL GlobalFree(HGLOBAL block);
/* Pointer to byte 0, or null. Counts one lock on a moveable block. */
GLOBAL_MEMORY_API LPVOID GlobalLock(HGLOBAL block);
/* Releases one lock. Non-zero while the block stays locked; 0 when the count
 * reached 0, or the block was not locked, or the handle is not a live one. */
GLOBAL_MEMORY_API BOOL GlobalUnlock(HGLOBAL block);
/* Size in bytes; 0 for a discarded block or a handle that is not live. */
GLOBAL_MEMORY_API SIZE_T GlobalSize(HGLOBAL block);
/* Lock count in the low byte (GMEM_LOCKCOUNT), GMEM_DISCARDABLE and
 * GMEM_DISCARDED; GMEM_INVALID_HANDLE for a handle that is not live. */
GLOBAL_MEMORY_API UINT GlobalFlags(HGLOBAL block);
/* Resizes an unlocked block (its handle stays the same), or with bytes 0 and
 * GMEM_MOVEABLE discards an unlocked moveable block. Returns the handle, or
 * null on failure (the block is then unchanged). */
GLOBAL_MEMORY_API HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);

/* Not in the Windows API: a moveable block over `bytes` bytes at `memory`,
 * which the caller owns and keeps until it frees the block. GlobalFree
 * releases the handle and leaves the memory alone; GlobalReAlloc refuses the
 * block. For a host that places a block itself, such as one that ends at a
 * no-access page to see a module read past it. 0 when no slot is left. */
GLOBAL_MEMORY_API HGLOBAL GlobalAllocAt(void* memory, SIZE_T bytes);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* _WIN32 */
#endif /* ROTATIONAL_GROUND_GLOBAL_MEMORY_H */
