/*
 * Stands between a module and GlobalLock and GlobalUnlock, to record its calls and to change what
 * they give it. InstallLockTrace puts TracedLock and TracedUnlock in the way; they translate a
 * disguised handle, and between BeginLockTrace and EndLockTrace on the same thread they log
 * events, refuse a chosen handle, open and close sealed bytes and hand out a view in place of the
 * block. Outside a recording, or during a callback, calls go on to the real functions unlogged.
 * The trace belongs to its thread, while views, sealings and disguises are shared.
 */
#include "lock_trace.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "kit/callback_hooks.h"
#include "rotational_ground/global_memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace rg::host {
namespace {

using LockFunction = void* (*)(void*);
using UnlockFunction = int (*)(void*);

struct ThreadTrace {
  bool recording = false;
  bool paused = false;
  std::vector<LockEvent> events;
};

// One for each thread, so lock calls on other threads are not mixed in and the events need no
// lock.
thread_local ThreadTrace trace;

// The real handle, since it is compared after Unmask; null means that no lock is made to fail.
std::atomic<ModuleMemoryHandle> failing{nullptr};

// A block handed out through a view, one for each of an instance's
// blocks at most; used by one thread at a time.
struct View {
  ModuleMemoryHandle handle = nullptr;
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  unsigned char* real = nullptr;  // the block's memory while the module holds a lock
  bool loaded = false;            // the view holds the block's bytes of this call
  bool used = false;
};
constexpr std::size_t kViews = 4;
View views[kViews];

View* ViewOf(ModuleMemoryHandle handle) {
  // Free slots have a null handle, so without this test a null handle would match one of them.
  if (handle == nullptr) return nullptr;
  for (View& view : views) {
    if (view.handle == handle) return &view;
  }
  return nullptr;
}

// The bytes the module may touch only while it holds a lock on the block.
struct Sealing {
  ModuleMemoryHandle handle = nullptr;
  GuardedBytes* bytes = nullptr;
  long held = 0;  // the module's locks on it now
};
Sealing sealings[kViews];

Sealing* SealingOf(ModuleMemoryHandle handle) {
  if (handle == nullptr) return nullptr;
  for (Sealing& sealing : sealings) {
    if (sealing.bytes != nullptr && sealing.handle == handle) return &sealing;
  }
  return nullptr;
}

struct Disguise {
  ModuleMemoryHandle real = nullptr;
  std::uint64_t shown = 0;
};
constexpr std::size_t kDisguises = 8;
Disguise disguises[kDisguises];
std::size_t disguiseCount = 0;

std::uint64_t BitsOf(ModuleMemoryHandle handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The block behind `handle` as the module passed it; `cut` when it is a
// disguised handle cut to its low 32 bits.
ModuleMemoryHandle Unmask(ModuleMemoryHandle handle, bool& cut) {
  // With the first disguise, 0x7E5700000000015A, the whole value gives the real handle, and the
  // value cut to 0x15A sets `cut`. A handle that matches no disguise comes back unchanged.
  cut = false;
  const std::uint64_t bits = BitsOf(handle);
  for (std::size_t i = 0; i < disguiseCount; ++i) {
    if (bits == disguises[i].shown) return disguises[i].real;
    if (bits != 0 && bits == (disguises[i].shown & 0xFFFFFFFFu)) cut = true;
  }
  return handle;
}

#if defined(_WIN32)
LockFunction RealLock() { return reinterpret_cast<LockFunction>(&::GlobalLock); }
UnlockFunction RealUnlock() { return reinterpret_cast<UnlockFunction>(&::GlobalUnlock); }
#else
// The next definitions after the program's own: the global-memory library's.
LockFunction RealLock() {
  // A direct call to GlobalLock would end up in TracedLock again. The lookup is made once and its
  // result kept, also a null one, which InstallLockTrace reports.
  static const auto function = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "GlobalLock"));
  return function;
}
UnlockFunction RealUnlock() {
  static const auto function = reinterpret_cast<UnlockFunction>(dlsym(RTLD_NEXT, "GlobalUnlock"));
  return function;
}
#endif

bool ModuleIsCalling() { return trace.recording && !trace.paused; }

void* TracedLock(void* shown) {
  bool cut = false;
  void* const handle = Unmask(shown, cut);
  if (!ModuleIsCalling()) return cut ? nullptr : RealLock()(handle);
  if (cut) {
    trace.events.push_back({true, shown, false});
    return nullptr;
  }
  if (handle != nullptr && handle == failing.load()) {
    trace.events.push_back({true, shown, false});
    return nullptr;
  }
  Sealing* const sealing = SealingOf(handle);
  // Opened before the real call, and closed again below if that call fails while the module holds
  // no other lock on the block.
  if (sealing != nullptr) sealing->bytes->Unseal();
  auto* memory = static_cast<unsigned char*>(RealLock()(handle));
  trace.events.push_back({true, shown, memory != nullptr});
  if (sealing != nullptr && memory != nullptr) ++sealing->held;
  if (sealing != nullptr && sealing->held == 0) sealing->bytes->Seal();
  View* const view = ViewOf(handle);
  if (memory != nullptr && view != nullptr) {
    // Only the first lock fills the view. Copying again at a nested lock would overwrite what the
    // module has written there and not yet unlocked.
    if (!view->loaded) std::memcpy(view->bytes, memory, view->size);
    view->loaded = true;
    view->used = true;
    view->real = memory;
    return view->bytes;
  }
  return memory;
}

int TracedUnlock(void* shown) {
  bool cut = false;
  void* const handle = Unmask(shown, cut);
  if (!ModuleIsCalling()) return cut ? 0 : RealUnlock()(handle);
  trace.events.push_back({false, shown, false});
  if (cut) return 0;
  // The copy back is the host's own touch, also after an unlock too many.
  Sealing* const sealing = SealingOf(handle);
  if (sealing != nullptr) sealing->bytes->Unseal();
  const View* const view = ViewOf(handle);
  // Also done at an unlock that is not the last, so the block is up to date after each; `real`
  // stays null until the view's first lock.
  if (view != nullptr && view->real != nullptr) std::memcpy(view->real, view->bytes, view->size);
  // The last unlock closes the bytes again.
  if (sealing != nullptr && --sealing->held <= 0) {
    sealing->held = 0;
    sealing->bytes->Seal();
  }
  return RealUnlock()(handle);
}

}  // namespace

void BeginLockTrace() {
  trace.events.clear();
  trace.recording = true;
  trace.paused = false;
}

std::vector<LockEvent> EndLockTrace() {
  trace.recording = false;
  return std::exchange(trace.events, {});
}

void FailLocksOf(ModuleMemoryHandle handle) { failing.store(handle); }

// Takes the slot that has this handle or is free, and starts it unloaded; when the four slots
// belong to other handles, nothing changes. The memory at `bytes` must hold `size` bytes and last
// until EndLockView.
void ViewBlockAt(ModuleMemoryHandle handle, unsigned char* bytes, std::size_t size) {
  for (View& view : views) {
    if (view.handle != nullptr && view.handle != handle) continue;
    view = {handle, bytes, size, nullptr, false, false};
    return;
  }
}

void EndLockView() {
  for (View& view : views) {
    // A view that was not locked was not filled either, so copying it back would overwrite the
    // block with whatever its bytes held.
    if (view.handle != nullptr && view.used) {
      // The module's last writes, also those made under a lock it kept.
      auto* memory = static_cast<unsigned char*>(RealLock()(view.handle));
      if (memory != nullptr) {
        std::memcpy(memory, view.bytes, view.size);
        RealUnlock()(view.handle);
      }
    }
    view = {};
  }
}

bool LockViewUsed(ModuleMemoryHandle handle) {
  const View* const view = ViewOf(handle);
  return view != nullptr && view->used;
}

void SealOutsideLocks(ModuleMemoryHandle handle, GuardedBytes* bytes) {
  // A null handle ends the sealing of every block and leaves the bytes open.
  if (handle == nullptr) {
    for (Sealing& sealing : sealings) {
      if (sealing.bytes != nullptr) sealing.bytes->Unseal();
      sealing = {};
    }
    return;
  }
  for (Sealing& sealing : sealings) {
    if (sealing.bytes != nullptr && sealing.handle != handle) continue;
    // The old bytes are opened before their slot is overwritten, since afterwards nothing here
    // would know them. A null `bytes` thus ends the sealing of this one block.
    if (sealing.bytes != nullptr) sealing.bytes->Unseal();
    sealing = {handle, bytes, 0};
    if (bytes != nullptr) bytes->Seal();
    return;
  }
}

unsigned char* LockViewOf(ModuleMemoryHandle shown) {
  bool cut = false;
  const ModuleMemoryHandle handle = Unmask(shown, cut);
  // The view comes first: what the module wrote under a lock it still holds is there and not yet
  // in the block.
  if (const View* const view = ViewOf(handle)) return view->bytes;
  if (handle == shown || cut) return nullptr;
  // The module holds its own lock during a callback, so the block stays put.
  auto* memory = static_cast<unsigned char*>(RealLock()(handle));
  if (memory != nullptr) (void)RealUnlock()(handle);
  return memory;
}

ModuleMemoryHandle DisguiseHandle(ModuleMemoryHandle real) {
  if (disguiseCount == kDisguises) return real;
  constexpr std::uint64_t kHighBits = 0x7E57ull << 48;
  // The first value shown ends in 15A, the second in 25A. The low halves differ and are not zero,
  // so Unmask can recognise one that was cut.
  const std::uint64_t shown = kHighBits | ((disguiseCount + 1) << 8) | 0x5Au;
  disguises[disguiseCount++] = {real, shown};
  return reinterpret_cast<ModuleMemoryHandle>(static_cast<std::uintptr_t>(shown));  // NOLINT(performance-no-int-to-ptr)
}

// A disguised value the module still keeps is not translated after this; Unmask returns it as it
// is.
void ForgetDisguises() { disguiseCount = 0; }

namespace {

// While a callback runs, this thread's lock calls are the host's own.
bool PauseTrace() { return std::exchange(trace.paused, true); }
// Puts back what PauseTrace returned rather than false, so the end of a callback within a callback
// does not resume recording too early.
void ResumeTrace(bool wasPaused) { trace.paused = wasPaused; }

void HookCallbacks() {
  CallbackHooks hooks;
  hooks.pause = &PauseTrace;
  hooks.resume = &ResumeTrace;
  hooks.blockView = &LockViewOf;
  InstallCallbackHooks(hooks);
}

}  // namespace

#if defined(_WIN32)

namespace {

void* WINAPI WindowsTracedLock(HGLOBAL handle) { return TracedLock(handle); }
BOOL WINAPI WindowsTracedUnlock(HGLOBAL handle) { return TracedUnlock(handle); }

bool Patch(ULONGLONG* slot, ULONGLONG value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
  *slot = value;
  DWORD ignored = 0;
  (void)VirtualProtect(slot, sizeof *slot, old, &ignored);
  return true;
}

}  // namespace

std::string InstallLockTrace(const ModuleLibrary& library) {
  HookCallbacks();
  auto* base = static_cast<unsigned char*>(library.native());
  if (base == nullptr) return "no module loaded";
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return "the module has no import table";
  int patched = 0;
  for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + descriptor->FirstThunk);
    // The loader has overwritten the FirstThunk entries with addresses, so the names are read from
    // the parallel OriginalFirstThunk table where there is one. Both are walked in step, which
    // keeps `slot` at the address that belongs to the name.
    const auto* names = descriptor->OriginalFirstThunk != 0
                            ? reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + descriptor->OriginalFirstThunk)
                            : slot;
    for (; names->u1.AddressOfData != 0; ++names, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      if (std::strcmp(name, "GlobalLock") == 0) {
        patched += Patch(&slot->u1.Function, reinterpret_cast<ULONGLONG>(&WindowsTracedLock)) ? 1 : 0;
      } else if (std::strcmp(name, "GlobalUnlock") == 0) {
        patched += Patch(&slot->u1.Function, reinterpret_cast<ULONGLONG>(&WindowsTracedUnlock)) ? 1 : 0;
      }
    }
  }
  return patched == 0 ? "the module imports GlobalLock and GlobalUnlock by no name this host can patch" : "";
}

#else

std::string InstallLockTrace(const ModuleLibrary&) {
  HookCallbacks();
  if (RealLock() == nullptr || RealUnlock() == nullptr) return "the global-memory library's functions were not found";
  return {};
}

#endif

}  // namespace rg::host

#if !defined(_WIN32)
// The program's own definitions, exported, which the dynamic linker binds a
// module's references to before the library's.
extern "C" __attribute__((visibility("default"))) LPVOID GlobalLock(HGLOBAL block) {
  // The host's own GlobalLock calls arrive here too; TracedLock passes them on as long as this
  // thread is not recording or is in a callback.
  return rg::host::TracedLock(block);
}
extern "C" __attribute__((visibility("default"))) BOOL GlobalUnlock(HGLOBAL block) {
  return rg::host::TracedUnlock(block);
}
#endif
