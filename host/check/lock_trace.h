// The host's view of every GlobalLock and GlobalUnlock a module makes.
//
// On Linux the host program exports GlobalLock and GlobalUnlock itself (see
// lock_exports.list), so the dynamic linker binds a loaded module's
// references to these wrappers before the global-memory library; the
// wrappers count and forward to the library. On Windows the module's import
// table entries for kernel32's two functions are pointed at the wrappers
// once the module is loaded. A module that reaches the functions some other
// way shows no calls; the checker then says so and relies on lock counts.
//
// Recording is per thread and only while a module call runs, so the host's
// own short locks and those of its callbacks (paused through the kit's
// callback hooks) are never counted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "guard_pages.h"
#include "kit/module_library.h"
#include "rotational_ground/module_interface.h"

namespace rg::host {

struct LockEvent {
  bool lock = false;  // GlobalLock, else GlobalUnlock
  ModuleMemoryHandle handle = nullptr;
  bool yielded = false;  // a lock that gave a pointer
};

// Points the module's imports at the wrappers where the platform needs it,
// and the kit's callbacks at the trace (kit/callback_hooks.h). Returns an
// empty string, or what could not be done.
std::string InstallLockTrace(const ModuleLibrary& library);

// Starts recording this thread's lock calls; the events come back from
// EndLockTrace.
void BeginLockTrace();
std::vector<LockEvent> EndLockTrace();

// Makes every lock of `handle` through the wrappers yield null, as a block
// that fails to lock does, while the block itself stays lockable for the
// host. Null clears it.
void FailLocksOf(ModuleMemoryHandle handle);

// Hands the module `view` (of `size` bytes) instead of the block behind
// `handle`: the block's bytes are copied there at the module's first lock
// and back at each unlock and by EndLockView, which ends every view. Up to
// one view for each block of an instance at a time.
void ViewBlockAt(ModuleMemoryHandle handle, unsigned char* view, std::size_t size);
void EndLockView();
// Whether the module was handed the view of `handle` since ViewBlockAt.
bool LockViewUsed(ModuleMemoryHandle handle);

// Seals `bytes` (the memory the module gets for `handle`: a view, or a
// block placed there) whenever the module holds no lock on `handle`, from
// now until it is called with a null handle, which unseals every block
// sealed so far. A touch of them while sealed is one of their faults,
// `inside`. Up to one for each block of an instance at a time.
void SealOutsideLocks(ModuleMemoryHandle handle, GuardedBytes* bytes);
// The view the module is handed for `handle`, or null; for a handle shown
// in place of another (DisguiseHandle), the memory of the block behind it.
unsigned char* LockViewOf(ModuleMemoryHandle handle);

// A handle with bits set past the low 32 that the wrappers take for `real`,
// so that a module which keeps a handle in 32 bits is seen even where the
// system's own handles are small. A lock or unlock of such a handle cut to
// its low 32 bits yields null. Used by one thread at a time; a few at once.
ModuleMemoryHandle DisguiseHandle(ModuleMemoryHandle real);
void ForgetDisguises();

}  // namespace rg::host
