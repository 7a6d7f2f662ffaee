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
// and back at each unlock and by EndLockView. Null ends it.
void ViewBlockAt(ModuleMemoryHandle handle, unsigned char* view, std::size_t size);
void EndLockView();
// The view the module is handed for `handle`, or null.
unsigned char* LockViewOf(ModuleMemoryHandle handle);

}  // namespace rg::host
