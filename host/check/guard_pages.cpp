/*
 * Provides byte buffers that end right against an inaccessible page, and records accesses that run
 * past the end or, while sealed, touch the data at all. The constructor maps the pages and claims
 * a slot in a fixed table; a process-wide fault handler finds the slot by address, notes the fault
 * and opens the pages, so that the interrupted instruction can run again and succeed. An opened
 * range records nothing more until it is closed: TakeFaults closes the guard page, Seal the data
 * pages.
 */
#include "guard_pages.h"

#include <atomic>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace rg::host {
namespace {

// The fault handler may run at any moment, so the guard pages it knows and
// the faults it records live in fixed arrays of atomics.
constexpr int kSlots = 8;
// Further faults are still counted, but their details are dropped.
constexpr int kFaultsPerSlot = 16;

// A slot is in use exactly while `page` is non-null. The three arrays run in parallel: one index
// describes one fault.
struct Slot {
  std::atomic<unsigned char*> page{nullptr};
  // The pages before the guard page, watched while sealed.
  std::atomic<unsigned char*> dataPages{nullptr};
  // Whole pages, not the size asked for, since protection works by page.
  std::atomic<std::size_t> dataLength{0};
  // Also cleared by the fault handler, at the first access to the sealed data.
  std::atomic<bool> sealed{false};
  std::atomic<int> faults{0};
  std::atomic<std::uintptr_t> addresses[kFaultsPerSlot];
  std::atomic<bool> writes[kFaultsPerSlot];
  std::atomic<bool> inside[kFaultsPerSlot];
};

Slot slots[kSlots];
// Set before the handler is installed; the handler only reads it.
std::size_t pageSize = 0;

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// A buffer of size 0 has no data pages, which is the zero length turned away here.
void Protect(unsigned char* start, std::size_t length, bool open) {
  if (length == 0) return;
#if defined(_WIN32)
  DWORD old = 0;
  (void)VirtualProtect(start, length, open ? PAGE_READWRITE : PAGE_NOACCESS, &old);
#else
  (void)mprotect(start, length, open ? PROT_READ | PROT_WRITE : PROT_NONE);
#endif
}

void OpenPage(unsigned char* page) { Protect(page, pageSize, true); }

// The atomic increment gives simultaneous faults an index each. The 17th gets index 16, past the
// arrays, and only raises the count.
void Note(Slot& slot, std::uintptr_t address, bool write, bool inside) {
  const int index = slot.faults.fetch_add(1);
  if (index < kFaultsPerSlot) {
    slot.addresses[index].store(address);
    slot.writes[index].store(write);
    slot.inside[index].store(inside);
  }
}

// Records a fault at `address` if it lies in a guard page, and opens that
// page; false when the fault is none of ours.
bool RecordFault(std::uintptr_t address, bool write) {
  for (Slot& slot : slots) {
    unsigned char* const page = slot.page.load();
    const auto start = reinterpret_cast<std::uintptr_t>(page);
    if (page == nullptr) continue;
    unsigned char* const data = slot.dataPages.load();
    const auto dataStart = reinterpret_cast<std::uintptr_t>(data);
    // The lower bound is tested first so that the unsigned subtraction cannot wrap. With data at
    // 0x10000 and length 0x1000, 0x10FFF is inside and 0x11000 is already the guard page.
    if (slot.sealed.load() && address >= dataStart && address - dataStart < slot.dataLength.load()) {
      Note(slot, address, write, true);
      // One access ends the seal for the whole range, so the record shows the first touch and not
      // each one.
      slot.sealed.store(false);
      Protect(data, slot.dataLength.load(), true);
      return true;
    }
    if (address < start || address - start >= pageSize) continue;
    Note(slot, address, write, false);
    OpenPage(page);
    return true;
  }
  return false;
}

#if defined(_WIN32)

// Continuing execution runs the faulting instruction again, now on an open page. For an access
// violation, the first parameter is 1 for a write and the second is the address.
LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const bool write = record->ExceptionInformation[0] == 1;
  return RecordFault(static_cast<std::uintptr_t>(record->ExceptionInformation[1]), write) ? EXCEPTION_CONTINUE_EXECUTION
                                                                                          : EXCEPTION_CONTINUE_SEARCH;
}

// The nonzero first argument puts this handler at the front of the vectored handlers, and those
// run before any handler in the module's own frames.
void InstallHandler() {
  static const bool installed = AddVectoredExceptionHandler(1, &OnException) != nullptr;
  (void)installed;
}

#else

struct sigaction previousSegv;
struct sigaction previousBus;

// Returning restarts the faulting instruction. On processors other than x86-64 the kind of access
// is not worked out, and each fault is recorded as a read.
void OnFault(int signal, siginfo_t* info, void* context) {
  bool write = false;
#if defined(__x86_64__)
  // Bit 1 of the page-fault error code: the access was a write.
  write = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)context;
#endif
  if (RecordFault(reinterpret_cast<std::uintptr_t>(info->si_addr), write)) return;
  // None of ours: the system's own action, on the instruction run again.
  (void)sigaction(signal, signal == SIGSEGV ? &previousSegv : &previousBus, nullptr);
}

// The static makes this happen once, however many buffers exist. A second installation would save
// OnFault as the previous action, and a foreign fault would then come back to it endlessly.
void InstallHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = &OnFault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGSEGV, &action, &previousSegv);
    (void)sigaction(SIGBUS, &action, &previousBus);
    return true;
  }();
  (void)installed;
}

#endif

}  // namespace

// For size 100 and 4096-byte pages: one data page, a mapping of 8192 bytes, the guard at 4096 and
// the data at 3996. The start is therefore only as aligned as the size allows. `data_` is assigned
// last, once each earlier step has succeeded.
GuardedBytes::GuardedBytes(std::size_t size) : size_(size) {
  const std::size_t page = PageSize();
  pageSize = page;
  const std::size_t dataPages = (size + page - 1) / page;
  mappingSize_ = (dataPages + 1) * page;
#if defined(_WIN32)
  mapping_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, mappingSize_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (mapping_ == nullptr) return;
  guard_ = mapping_ + dataPages * page;
  DWORD old = 0;
  if (!VirtualProtect(guard_, page, PAGE_NOACCESS, &old)) return;
#else
  void* mapping = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  mapping_ = static_cast<unsigned char*>(mapping);
  guard_ = mapping_ + dataPages * page;
  if (mprotect(guard_, page, PROT_NONE) != 0) return;
#endif
  for (int i = 0; i < kSlots; ++i) {
    // Set anew each round, because a failed exchange overwrites it with the page found in the
    // slot.
    unsigned char* expected = nullptr;
    if (slots[i].page.compare_exchange_strong(expected, guard_)) {
      slot_ = i;
      break;
    }
  }
  // All slots are taken: the mapping stays for the destructor to release, but no data pointer is
  // set.
  if (slot_ < 0) return;
  slots[slot_].dataPages.store(mapping_);
  slots[slot_].dataLength.store(dataPages * page);
  InstallHandler();
  data_ = guard_ - size;
}

// The flag goes up before the pages close; the other way round, an access in between would fault
// without being recognised. The bytes before `data_` on its first page are closed too.
void GuardedBytes::Seal() {
  if (slot_ < 0) return;
  slots[slot_].sealed.store(true);
  Protect(mapping_, static_cast<std::size_t>(guard_ - mapping_), false);
}

void GuardedBytes::Unseal() {
  if (slot_ < 0) return;
  slots[slot_].sealed.store(false);
  Protect(mapping_, static_cast<std::size_t>(guard_ - mapping_), true);
}

// Clearing `page` comes last among the slot's fields because it frees the slot: a new owner's
// values could otherwise be wiped. The slot is given up before the memory, so the handler no
// longer matches addresses that are being unmapped.
GuardedBytes::~GuardedBytes() {
  if (slot_ >= 0) {
    slots[slot_].faults.store(0);
    slots[slot_].sealed.store(false);
    slots[slot_].dataLength.store(0);
    slots[slot_].page.store(nullptr);
  }
  if (mapping_ == nullptr) return;
#if defined(_WIN32)
  VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  munmap(mapping_, mappingSize_);
#endif
}

// Hands over the faults since the last call and resets the count. The data pages stay as they are,
// so a seal that was broken needs a new Seal.
std::vector<GuardFault> GuardedBytes::TakeFaults() {
  std::vector<GuardFault> faults;
  if (slot_ < 0) return faults;
  Slot& slot = slots[slot_];
  const int count = slot.faults.exchange(0);
  for (int i = 0; i < count && i < kFaultsPerSlot; ++i) {
    const std::uintptr_t address = slot.addresses[i].load();
    const bool inside = slot.inside[i].load();
    // Offsets count from the start of the data for a sealed access and from the guard page for an
    // overrun, where 0 is the first byte past the end.
    const auto from = reinterpret_cast<std::uintptr_t>(inside ? data_ : guard_);
    // A sealed access in the padding before `data_` has no offset of its own and is reported as 0.
    faults.push_back({address >= from ? static_cast<std::size_t>(address - from) : 0, slot.writes[i].load(), inside});
  }
  // Closed again for the next call.
#if defined(_WIN32)
  DWORD old = 0;
  (void)VirtualProtect(guard_, PageSize(), PAGE_NOACCESS, &old);
#else
  (void)mprotect(guard_, PageSize(), PROT_NONE);
#endif
  return faults;
}

}  // namespace rg::host
