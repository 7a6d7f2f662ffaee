// The host's side of the module benchmarks: the module loaded by path with
// its entry points resolved by name, the four blocks of one instance, and
// the bare lock and unlock pairs that stand for the floor of a call.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "kit/block_set.h"
#include "rotational_ground/global_memory.h"
#include "rotational_ground/ground_instance_block.h"
#include "rotational_ground/module_interface.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace rg::bench {

// ---- the loaded module ----

struct Module {
  void* library = nullptr;
  GetVersionNumberFunction version = nullptr;
  UDMInitFunction init = nullptr;
  ListNodeInfo2Function list = nullptr;
  UDMMain64Function main64 = nullptr;
};

inline void* OpenLibrary(const char* path) {
#ifdef _WIN32
  return reinterpret_cast<void*>(LoadLibraryA(path));
#else
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

inline void* FindSymbol(void* library, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

inline bool Load(const char* path, Module& module) {
  module.library = OpenLibrary(path);
  if (module.library == nullptr) return false;
  module.version = reinterpret_cast<GetVersionNumberFunction>(FindSymbol(module.library, "GetVersionNumber"));
  module.init = reinterpret_cast<UDMInitFunction>(FindSymbol(module.library, "UDMInit"));
  module.list = reinterpret_cast<ListNodeInfo2Function>(FindSymbol(module.library, "ListNodeInfo2"));
  module.main64 = reinterpret_cast<UDMMain64Function>(FindSymbol(module.library, "UDMMain64"));
  return module.version && module.init && module.list && module.main64;
}

// ---- the host's side of one instance ----

inline std::int32_t QuietMessage(std::int32_t, const char*) { return 0; }

inline std::int32_t AnswerName(std::int32_t, void* target, void*, std::int64_t size) {
  if (size < 8) return 1;
  std::memcpy(target, "ground1", 8);
  return 0;
}

inline HGLOBAL Allocate(std::size_t bytes) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes); }

// A block that the host has discarded: its handle stays, no lock yields memory.
inline HGLOBAL Discarded() {
  HGLOBAL block = Allocate(64);
  return GlobalReAlloc(block, 0, GMEM_MOVEABLE);
}

// The four blocks of one instance as the checker builds them, zero-filled,
// the SimulatorBlock pointing at the other two; the slots at odd offsets, as
// a host may choose them.
struct Instance {
  rg::host::BlockSet blocks{kGroundInstanceBlockSize, kGroundVariableCount, 4, false, 0};
  HGLOBAL instance = blocks.instance().handle();
  HGLOBAL simulator = blocks.simulator().handle();
  HGLOBAL vector = blocks.vector().handle();
  HGLOBAL matrix = blocks.matrix().handle();

  void Point(HGLOBAL vectorBlock, HGLOBAL matrixBlock) { blocks.PointAt(vectorBlock, matrixBlock); }
};

// ---- the floors: bare lock and unlock pairs, nested as a call nests them ----

[[gnu::always_inline]] inline void Use(void* memory) { benchmark::DoNotOptimize(memory); }

inline void Pairs(HGLOBAL a, HGLOBAL b) {
  Use(GlobalLock(a));
  Use(GlobalLock(b));
  GlobalUnlock(b);
  GlobalUnlock(a);
}

inline void Pairs(HGLOBAL a, HGLOBAL b, HGLOBAL c) {
  Use(GlobalLock(a));
  Use(GlobalLock(b));
  Use(GlobalLock(c));
  GlobalUnlock(c);
  GlobalUnlock(b);
  GlobalUnlock(a);
}

inline void Pairs(HGLOBAL a, HGLOBAL b, HGLOBAL c, HGLOBAL d) {
  Use(GlobalLock(a));
  Use(GlobalLock(b));
  Use(GlobalLock(c));
  Use(GlobalLock(d));
  GlobalUnlock(d);
  GlobalUnlock(c);
  GlobalUnlock(b);
  GlobalUnlock(a);
}

}  // namespace rg::bench
