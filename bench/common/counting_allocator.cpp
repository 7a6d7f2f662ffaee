// Heap allocation counting for the benchmark programs; see the header.
#include "counting_allocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constinit std::atomic<std::uint64_t> allocations{0};

void Count() noexcept { allocations.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

#if defined(_WIN32)

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>

namespace {

// Every heap allocation outside ntdll ends in one of these two imports:
// the C runtime's malloc and the C++ runtime's operator new call HeapAlloc,
// which kernel32 forwards to RtlAllocateHeap, so importers hold the address
// of either. Counting at this level counts each allocation once, whatever
// the module that asked for it.
using AllocateFunction = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using ReallocateFunction = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);

std::atomic<AllocateFunction> realAllocate{nullptr};
std::atomic<ReallocateFunction> realReallocate{nullptr};

LPVOID WINAPI CountingAllocate(HANDLE heap, DWORD flags, SIZE_T bytes) {
  Count();
  return realAllocate.load(std::memory_order_relaxed)(heap, flags, bytes);
}

LPVOID WINAPI CountingReallocate(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  Count();
  return realReallocate.load(std::memory_order_relaxed)(heap, flags, block, bytes);
}

bool IsAllocate(const char* name) {
  return std::strcmp(name, "HeapAlloc") == 0 || std::strcmp(name, "RtlAllocateHeap") == 0;
}
bool IsReallocate(const char* name) {
  return std::strcmp(name, "HeapReAlloc") == 0 || std::strcmp(name, "RtlReAllocateHeap") == 0;
}

void Patch(ULONG_PTR* slot, ULONG_PTR value) {
  DWORD old = 0;
  if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old) == 0) return;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

// Redirects the heap imports of one loaded image; returns how many it holds.
int HookImports(HMODULE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return 0;
  int hooked = 0;
  for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    if (import->OriginalFirstThunk == 0) continue;  // no names to go by
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      ULONG_PTR* slot = &slots->u1.Function;
      if (IsAllocate(name)) {
        if (*slot != reinterpret_cast<ULONG_PTR>(&CountingAllocate)) {
          AllocateFunction expected = nullptr;
          realAllocate.compare_exchange_strong(expected, reinterpret_cast<AllocateFunction>(*slot));
          Patch(slot, reinterpret_cast<ULONG_PTR>(&CountingAllocate));
        }
        ++hooked;
      } else if (IsReallocate(name)) {
        if (*slot != reinterpret_cast<ULONG_PTR>(&CountingReallocate)) {
          ReallocateFunction expected = nullptr;
          realReallocate.compare_exchange_strong(expected, reinterpret_cast<ReallocateFunction>(*slot));
          Patch(slot, reinterpret_cast<ULONG_PTR>(&CountingReallocate));
        }
        ++hooked;
      }
    }
  }
  return hooked;
}

// Hooks every image loaded so far but ntdll, which holds the real functions.
int HookAllModules() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) return HookImports(GetModuleHandleA(nullptr));
  int hooked = 0;
  MODULEENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
    if (entry.hModule != ntdll) hooked += HookImports(entry.hModule);
  }
  CloseHandle(snapshot);
  return hooked;
}

[[maybe_unused]] const int hookedAtStart = HookAllModules();

}  // namespace

namespace rg::bench {

bool CountAllocationsOf(void* library) noexcept {
  if (library == nullptr) return false;
  HookAllModules();  // the library may have brought further images along
  return HookImports(static_cast<HMODULE>(library)) > 0 || realAllocate.load() != nullptr;
}

}  // namespace rg::bench

#else  // glibc

// The program defines the allocation functions, so every library in the
// process, the module and the C++ runtime's operator new included, binds to
// these; they count and pass on to the C library's own.
extern "C" {
void* __libc_malloc(std::size_t bytes) noexcept;
void* __libc_calloc(std::size_t count, std::size_t bytes) noexcept;
void* __libc_realloc(void* block, std::size_t bytes) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t bytes) noexcept;

void* malloc(std::size_t bytes) noexcept {
  Count();
  return __libc_malloc(bytes);
}
void* calloc(std::size_t count, std::size_t bytes) noexcept {
  Count();
  return __libc_calloc(count, bytes);
}
void* realloc(void* block, std::size_t bytes) noexcept {
  Count();
  return __libc_realloc(block, bytes);
}
void* memalign(std::size_t alignment, std::size_t bytes) noexcept {
  Count();
  return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept {
  Count();
  return __libc_memalign(alignment, bytes);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) noexcept {
  Count();
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* memory = __libc_memalign(alignment, bytes);
  if (memory == nullptr) return 12;  // ENOMEM
  *block = memory;
  return 0;
}
}  // extern "C"

namespace rg::bench {

bool CountAllocationsOf(void* library) noexcept { return library != nullptr; }

}  // namespace rg::bench

#endif

namespace rg::bench {

std::uint64_t HeapAllocationCount() noexcept { return allocations.load(std::memory_order_relaxed); }

bool AllocationCountingWorks() noexcept {
  const std::uint64_t before = HeapAllocationCount();
  // Both pointers escape through a volatile, so neither pair can be elided.
  static void* volatile sink;
  sink = new int(1);
  delete static_cast<int*>(sink);
  sink = std::malloc(24);
  std::free(sink);
#if defined(_WIN32)
  // An allocation made inside another image, the C runtime's own, counts too.
  sink = _strdup("counted");
  std::free(sink);
  return HeapAllocationCount() >= before + 3;
#else
  return HeapAllocationCount() >= before + 2;
#endif
}

}  // namespace rg::bench
