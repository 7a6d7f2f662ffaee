// A small stand-alone ground element that the host's tests build with one
// fault switched on, so that each fault shows in the check that should see
// it and in no other. Without a switch it behaves as the interface asks.
//
//   FAULTY_LEAKED_LOCK     call 3 takes a second lock of the VectorBlock and keeps it
//   FAULTY_STRAY_WRITE     call 3 writes a fourth right-hand-side slot, past its three
//   FAULTY_NO_MAIN         UDMMain64 is not exported
//   FAULTY_EVALUATE_ERROR  call 3 returns 28003 as if a block had failed to lock
//   FAULTY_HANDLE_AS_DOUBLE  the instance-name request carries the handle converted to a double
//   FAULTY_BAD_INDEX       matrix entry 0 names variable 3 of an element that has 0-2
//   FAULTY_WRONG_LOCK_CODE a VectorBlock or MatrixBlock that fails to lock gives 28195, not 28003
//   FAULTY_UNCUT_NAME      messages keep the whole instance name, however long
//   FAULTY_WRONG_LEVEL     a failed instance-name request is reported at level 3, not 2
//   FAULTY_FAILURE_PATH_LOCK  a MatrixBlock that fails to lock leaves the VectorBlock locked
//   FAULTY_DOUBLE_UNLOCK   call 3 unlocks the VectorBlock twice
//   FAULTY_UNLOCK_FAILED   the solver blocks are unlocked even when their lock failed
//   FAULTY_CAPABILITY_OVERRUN  UDMInit writes 8 bytes into the 6-byte CapabilityRecord
//   FAULTY_READ_PAST_INSTANCE  call 3 reads the byte after the InstanceBlock
//   FAULTY_READ_PAST_NAME  call 5 reads the byte after the name's terminator
//   FAULTY_INDEX_64        call 6 converts its argument through 64 bits, not 32
//   FAULTY_CLEARED_NODE_INFO  ListNodeInfo2 clears the whole record before each entry
//   FAULTY_CRASH           call 4 writes through a null pointer
//   FAULTY_HANG            call 4 never returns
//   FAULTY_CRASH_AT_LOAD   the library aborts while it is being loaded
//   FAULTY_SECOND_INIT_IGNORED  a second UDMInit keeps the callbacks of the first
//   FAULTY_CASE_BLIND_NAME call 5 takes "m" for "M"
//   FAULTY_FLOAT_TORQUE    call 3 keeps the torque as a 32-bit float
//   FAULTY_TORQUE_KEPT     call 1 leaves the torque as it was
//   FAULTY_OUTPUT_NEEDS_MATRIX  call 6 gives 28195 without a MatrixBlock handle
//   FAULTY_RESERVED_WRITE  call 2 clears the reserved InstanceBlock bytes 12-19
//   FAULTY_MESSAGE_IN_CALL_3  call 3 sends a message
//   FAULTY_NAME_READ_IN_CALL_3  call 3 reads its name argument
//   FAULTY_UNLOCK_ORDER    the frame unlocks the InstanceBlock before the SimulatorBlock
//   FAULTY_OFFSET_AS_BYTE  the SimulatorBlock's offsets are read as their low byte alone
//   FAULTY_COUNT_AS_INT16  matrixEntryCount is read as a signed 16-bit number
//   FAULTY_TRUNCATED_HANDLE  the VectorBlock's handle is kept in 32 bits before it is locked
//   FAULTY_EXIT_IN_CALL_3  call 3 ends the process with status 0
//   FAULTY_WRITE_AFTER_UNLOCK  call 3 writes the torque again after its InstanceBlock is unlocked
//   FAULTY_ZERO_OFFSET_ABSENT  call 3 takes a value offset of 0 for a missing VectorBlock
//   FAULTY_OTHER_DESCRIPTION   the terminal GND is described as "Rotational ground"
//   FAULTY_HOST_REQUEST_FORM   call 2 also asks for request 1, with the code as the request argument
//   FAULTY_VECTOR_IN_CALL_1    call 1 locks and unlocks the VectorBlock, which it has no use for
//   FAULTY_VALUE_WRITE     call 3 clears the torque's value slot as well as the right-hand sides
//   FAULTY_VECTOR_AFTER_UNLOCK  call 3 writes its right-hand sides again after the VectorBlock is unlocked
//   FAULTY_HIDDEN_LOCKS_READ_PAST  both of FAULTY_HIDDEN_LOCKS and FAULTY_READ_PAST_INSTANCE
//   FAULTY_PRINTS          call 3 prints on the standard output, without a line end, text that
//                          looks like the check's own records, and on the standard error
//   FAULTY_CLOSED_DESCRIPTORS_HANG  call 4 closes every descriptor (Windows: its standard
//                          streams) and never returns
//   FAULTY_CLOSED_DESCRIPTORS  call 4 closes every descriptor (Windows: its standard streams)
//   FAULTY_FORKS           the first call 3 of a process leaves processes running that never end
//                          (Linux: a copy that returns, one in a session of its own, one that
//                          waits; Windows: one), each named in the file RG_FAULTY_PID_FILE
//                          names; Linux: the copy that returns goes on with the caller's work
//   FAULTY_FORKS_HANG      as FAULTY_FORKS, and that call 3 then names its own process in the
//                          same file and never returns (nor does the copy that returns)
//   FAULTY_SLOW_EVALUATE   call 3 takes 10 ms
//   FAULTY_OTHER_ELEMENT   not a fault: an element of this interface that is not the ground
//                          (terminals A and B, output T), so only the interface checks apply
//   FAULTY_CONTROL_TEXT    not a fault of the interface: names, descriptions and a message
//                          (call 3, level 1) that hold terminal control sequences, a line
//                          break and bytes that are no UTF-8, which a host must show escaped
//   FAULTY_CONTROL_TEXT_BAD_OUTPUT  the same texts, and call 6 answers for no output, so
//                          that a FAIL line names one
//   FAULTY_HIDDEN_LOCKS    reaches GlobalLock and GlobalUnlock by looking them up in the
//                          global-memory library itself, past the host (not a fault: the
//                          host cannot trace its locks and says so)
// Two faults at once, for what the host can see of the second with the first.
#if defined(FAULTY_HIDDEN_LOCKS_READ_PAST)
#define FAULTY_HIDDEN_LOCKS
#define FAULTY_READ_PAST_INSTANCE
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "rotational_ground/global_memory.h"
#include "rotational_ground/ground_instance_block.h"
#include "rotational_ground/module_interface.h"

#if defined(FAULTY_HIDDEN_LOCKS)
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#endif

#if defined(FAULTY_CLOSED_DESCRIPTORS_HANG)
#define FAULTY_CLOSED_DESCRIPTORS
#endif
#if defined(FAULTY_FORKS_HANG)
#define FAULTY_FORKS
#endif
#if defined(FAULTY_CLOSED_DESCRIPTORS) || defined(FAULTY_FORKS) || defined(FAULTY_SLOW_EVALUATE)
#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif
#endif

#if defined(_WIN32)
#define FAULTY_EXPORT extern "C" __declspec(dllexport)
#else
#define FAULTY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(FAULTY_CONTROL_TEXT_BAD_OUTPUT)
#define FAULTY_CONTROL_TEXT
#endif

namespace {

#if defined(FAULTY_HIDDEN_LOCKS)
// The two functions as the system library itself exports them.
void* LookUp(const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
#else
  void* library = dlopen("libglobal_memory.so", RTLD_NOW | RTLD_NOLOAD);
  return library == nullptr ? nullptr : dlsym(library, name);
#endif
}
void* HiddenLock(ModuleMemoryHandle handle) {
  static const auto function = reinterpret_cast<void* (*)(ModuleMemoryHandle)>(LookUp("GlobalLock"));
  return function(handle);
}
void HiddenUnlock(ModuleMemoryHandle handle) {
  static const auto function = reinterpret_cast<int (*)(ModuleMemoryHandle)>(LookUp("GlobalUnlock"));
  (void)function(handle);
}
#define GlobalLock HiddenLock
#define GlobalUnlock HiddenUnlock
#endif

#if defined(FAULTY_CRASH_AT_LOAD)
struct CrashAtLoad {
  CrashAtLoad() { std::abort(); }
};
const CrashAtLoad crashAtLoad;
#endif

#if defined(FAULTY_CLOSED_DESCRIPTORS)
void CloseEveryDescriptor() {
#if defined(_WIN32)
  for (int descriptor = 0; descriptor < 3; ++descriptor) (void)_close(descriptor);
  for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    (void)CloseHandle(GetStdHandle(stream));
  }
#else
  const long count = sysconf(_SC_OPEN_MAX);
  for (int descriptor = 0; descriptor < (count > 0 ? count : 1024); ++descriptor) (void)close(descriptor);
#endif
}
#endif

#if defined(FAULTY_FORKS)
void NameProcess(unsigned long process) {
  const char* file = std::getenv("RG_FAULTY_PID_FILE");
  if (file == nullptr) return;
  if (std::FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%lu\n", process);
    (void)std::fclose(out);
  }
}

void LeaveProcessesRunning() {
  static bool done = false;
  if (done) return;
  done = true;
#if defined(_WIN32)
  HMODULE self = nullptr;
  wchar_t path[MAX_PATH] = {};
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&LeaveProcessesRunning), &self) == 0 ||
      GetModuleFileNameW(self, path, MAX_PATH) == 0) {
    return;
  }
  wchar_t system[MAX_PATH] = {};
  if (GetSystemDirectoryW(system, MAX_PATH) == 0) return;
  wchar_t line[3 * MAX_PATH] = {};
  (void)_snwprintf(line, sizeof line / sizeof line[0] - 1, L"\"%ls\\rundll32.exe\" \"%ls\",FaultyLinger", system, path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Handles inherited, as a careless module would start it.
  if (CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started) != 0) {
    NameProcess(started.dwProcessId);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
#else
  // A copy that goes back to the caller, as a fork without an exec does.
  if (fork() == 0) return;
  for (const bool ownSession : {true, false}) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (ownSession) (void)setsid();
      for (;;) (void)pause();
    }
    if (pid > 0) NameProcess(static_cast<unsigned long>(pid));
  }
#endif
}
#endif

MessageCallback storedMessage = nullptr;
QueryCallback storedQuery = nullptr;
unsigned char nodeInfo[kNodeInfoRecordSize] = {};

template <typename T>
T Read(const unsigned char* block, std::size_t offset) {
  T value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

template <typename T>
void Write(unsigned char* block, std::size_t offset, T value) {
  std::memcpy(block + offset, &value, sizeof value);
}

// A byte offset of the SimulatorBlock into the VectorBlock or the MatrixBlock.
[[maybe_unused]] std::size_t Offset(const unsigned char* simulator, std::size_t field) {
#if defined(FAULTY_OFFSET_AS_BYTE)
  return Read<std::uint8_t>(simulator, field);
#else
  return Read<std::uint16_t>(simulator, field);
#endif
}

class Lock {
 public:
  explicit Lock(ModuleMemoryHandle handle, bool alwaysUnlock = false)
      : handle_(handle),
        data_(handle == nullptr ? nullptr : static_cast<unsigned char*>(GlobalLock(handle))),
        alwaysUnlock_(alwaysUnlock) {}
  ~Lock() {
    if (data_ != nullptr || alwaysUnlock_) GlobalUnlock(handle_);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  unsigned char* data() const { return data_; }
  // Forgets the lock without releasing it.
  void Keep() {
    data_ = nullptr;
    alwaysUnlock_ = false;
  }
  // Releases the lock now rather than at the end of the scope.
  void Release() {
    if (data_ != nullptr || alwaysUnlock_) GlobalUnlock(handle_);
    Keep();
  }

 private:
  ModuleMemoryHandle handle_;
  unsigned char* data_;
  bool alwaysUnlock_;
};

#if defined(FAULTY_UNLOCK_FAILED)
[[maybe_unused]] constexpr bool kAlwaysUnlock = true;
#else
[[maybe_unused]] constexpr bool kAlwaysUnlock = false;
#endif

// Call 6's output index: the argument truncated to 32 bits (a NaN or a value
// outside the range gives the most negative one), its low 16 bits.
[[maybe_unused]] std::uint16_t OutputIndex(double argument) {
#if defined(FAULTY_INDEX_64)
  const auto whole = argument != argument || argument >= 9.2e18 || argument <= -9.2e18
                         ? std::int64_t{0}
                         : static_cast<std::int64_t>(argument);
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole) & 0xFFFFu);
#else
  std::int32_t whole = INT32_MIN;
  if (argument == argument && argument > -2147483649.0 && argument < 2147483648.0) {
    whole = static_cast<std::int32_t>(argument);
  }
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu);
#endif
}

#if !defined(FAULTY_NO_MAIN)
// Sends "Kalvaro - <name> : <body>", cutting the name so the whole fits 255
// characters.
void Report(std::int32_t level, const unsigned char* instance, const char* body) {
  if (storedMessage == nullptr) return;
  const char* name = reinterpret_cast<const char*>(instance + kGroundInstanceNameOffset);
  const void* end = std::memchr(name, '\0', kInstanceNameSize);
  std::size_t nameLength = end == nullptr ? std::size_t{kInstanceNameSize}
                                          : static_cast<std::size_t>(static_cast<const char*>(end) - name);
#if defined(FAULTY_UNCUT_NAME)
  char text[512];
#else
  const std::size_t room = 255 - std::strlen("Kalvaro - ") - std::strlen(" : ") - std::strlen(body);
  if (nameLength > room) nameLength = room;
  char text[256];
#endif
  std::snprintf(text, sizeof text, "Kalvaro - %.*s : %s", static_cast<int>(nameLength), name, body);
  storedMessage(level, text);
}

#if defined(FAULTY_CONTROL_TEXT)
// A title change, a screen clear and a colour, a byte that is no UTF-8 and a
// line break: each would reach the terminal as a command or break a line.
constexpr const char* kControlOutput = "M\x1b[31m";
#endif

#if defined(FAULTY_BAD_INDEX)
constexpr std::int32_t kPattern[4][2] = {{3, 0}, {0, 2}, {2, 1}, {1, 2}};
#else
constexpr std::int32_t kPattern[4][2] = {{2, 0}, {0, 2}, {2, 1}, {1, 2}};
#endif
constexpr double kValues[4] = {1.0, 1.0, -1.0, -1.0};

std::int32_t Handle(std::int32_t callType, unsigned char* instance, unsigned char* simulator,
                    ModuleMemoryHandle instanceHandle, const char* name, const double* argument, double* result) {
  switch (callType) {
    case kCallInitialise:
#if !defined(FAULTY_TORQUE_KEPT)
      Write<double>(instance, kGroundTorqueOffset, 0.0);
#endif
      Write<std::uint16_t>(simulator, kSimulatorHeaderCountAOffset, 1);
      Write<std::uint16_t>(simulator, kSimulatorMatrixEntryCountOffset, 4);
      Write<std::uint16_t>(simulator, kSimulatorHeaderCountBOffset, 0);
#if defined(FAULTY_VECTOR_IN_CALL_1)
      { const Lock vector(Read<ModuleMemoryHandle>(simulator, kSimulatorVectorHandleOffset)); }
#endif
      return kResultOk;
    case kCallMatchOutputName:
      if (result == nullptr) return kResultMissingHandle;
#if defined(FAULTY_READ_PAST_NAME)
      if (name != nullptr && name[0] == 'M' && name[1] == '\0') {
        const volatile char* after = name + 2;
        (void)*after;
      }
#endif
#if defined(FAULTY_OTHER_ELEMENT)
      *result = name != nullptr && name[0] == 'T' && name[1] == '\0' ? 1.0 : 0.0;
#elif defined(FAULTY_CONTROL_TEXT)
      *result = name != nullptr && std::strcmp(name, kControlOutput) == 0 ? 1.0 : 0.0;
#elif defined(FAULTY_CASE_BLIND_NAME)
      *result = name != nullptr && (name[0] == 'M' || name[0] == 'm') && name[1] == '\0' ? 1.0 : 0.0;
#else
      *result = name != nullptr && name[0] == 'M' && name[1] == '\0' ? 1.0 : 0.0;
#endif
      return kResultOk;
    case kCallOutputValue: {
      if (argument == nullptr || result == nullptr) return kResultMissingHandle;
      const auto vectorHandle = Read<ModuleMemoryHandle>(simulator, kSimulatorVectorHandleOffset);
      if (vectorHandle == nullptr) return kResultMissingHandle;
#if defined(FAULTY_OUTPUT_NEEDS_MATRIX)
      if (Read<ModuleMemoryHandle>(simulator, kSimulatorMatrixHandleOffset) == nullptr) return kResultMissingHandle;
#endif
      const Lock vector(vectorHandle);
      if (vector.data() == nullptr) return kResultLockFailed;
      const std::uint16_t index = OutputIndex(*argument);
#if defined(FAULTY_CONTROL_TEXT_BAD_OUTPUT)
      if (index == 1) return kResultBadOutputIndex;
#endif
      *result = index == 1 ? Read<double>(instance, kGroundTorqueOffset) : 0.0;
      return index == 1 || index == 2 ? kResultOk : kResultBadOutputIndex;
    }
    case kCallStampMatrix:
    case kCallEvaluate:
    case kCallCheckBlocks: break;
    default: return kResultOk;
  }

  const auto vectorHandle = Read<ModuleMemoryHandle>(simulator, kSimulatorVectorHandleOffset);
  const auto matrixHandle = Read<ModuleMemoryHandle>(simulator, kSimulatorMatrixHandleOffset);
  if (vectorHandle == nullptr || matrixHandle == nullptr) return kResultMissingHandle;
#if defined(FAULTY_TRUNCATED_HANDLE)
  const auto narrowHandle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(vectorHandle));
  Lock vector(reinterpret_cast<ModuleMemoryHandle>(static_cast<std::uintptr_t>(narrowHandle)), kAlwaysUnlock);
#else
  Lock vector(vectorHandle, kAlwaysUnlock);
#endif
  Lock matrix(matrixHandle, kAlwaysUnlock);
#if defined(FAULTY_FAILURE_PATH_LOCK)
  if (matrix.data() == nullptr) vector.Keep();
#endif
#if defined(FAULTY_WRONG_LOCK_CODE)
  if (vector.data() == nullptr || matrix.data() == nullptr) return kResultMissingHandle;
#else
  if (vector.data() == nullptr || matrix.data() == nullptr) return kResultLockFailed;
#endif

  if (callType == kCallStampMatrix) {
    double values[2] = {4.0, 0.0};
#if defined(FAULTY_HANDLE_AS_DOUBLE)
    values[1] = static_cast<double>(reinterpret_cast<std::uintptr_t>(instanceHandle));
#else
    std::memcpy(&values[1], &instanceHandle, sizeof instanceHandle);
#endif
#if defined(FAULTY_WRONG_LEVEL)
    constexpr std::int32_t kNameFailureLevel = 3;
#else
    constexpr std::int32_t kNameFailureLevel = 2;
#endif
    if (storedQuery == nullptr ||
        storedQuery(kQueryRequest, instance + kGroundInstanceNameOffset, values, kInstanceNameSize) != 0) {
      Report(kNameFailureLevel, instance, "Error retrieving model instance name !");
    }
#if defined(FAULTY_HOST_REQUEST_FORM)
    char text[64] = {};
    double hostValues[2] = {1.0, 0.0};
    if (storedQuery != nullptr) (void)storedQuery(1, text, hostValues, sizeof text);
#endif
    const std::size_t first = Offset(simulator, kSimulatorFirstIndexOffsetAt);
    const std::size_t second = Offset(simulator, kSimulatorSecondIndexOffsetAt);
    const std::size_t value = Offset(simulator, kSimulatorMatrixValueOffsetAt);
    for (std::size_t k = 0; k < 4; ++k) {
      Write<std::int32_t>(matrix.data(), first + 4 * k, kPattern[k][0]);
      Write<std::int32_t>(matrix.data(), second + 4 * k, kPattern[k][1]);
      Write<double>(matrix.data(), value + 8 * k, kValues[k]);
    }
    Write<std::int32_t>(instance, kGroundFirstEntryOffset, 0);
    Write<std::int32_t>(instance, kGroundEntryCountOffset, 4);
    Write<std::int32_t>(instance, kGroundTotalIndexCountOffset, 4);
#if defined(FAULTY_RESERVED_WRITE)
    std::memset(instance + kGroundReservedAOffset, 0, kGroundReservedASize);
#endif
#if defined(FAULTY_COUNT_AS_INT16)
    const std::int16_t declared = Read<std::int16_t>(simulator, kSimulatorMatrixEntryCountOffset);
#else
    const std::uint16_t declared = Read<std::uint16_t>(simulator, kSimulatorMatrixEntryCountOffset);
#endif
    if (declared != 4) {
      char body[128];
      std::snprintf(body, sizeof body,
                    "Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! \nTotal index "
                    "count = 4, #entries = %d !",
                    static_cast<int>(declared));
      Report(3, instance, body);
    }
    return kResultOk;
  }
  if (callType == kCallEvaluate) {
#if defined(FAULTY_EXIT_IN_CALL_3)
    std::exit(0);
#endif
#if defined(FAULTY_EVALUATE_ERROR)
    return kResultLockFailed;
#else
    const std::size_t values = Offset(simulator, kSimulatorValueOffsetAt);
#if defined(FAULTY_ZERO_OFFSET_ABSENT)
    if (values == 0) return kResultMissingHandle;
#endif
    const std::size_t rhs = Offset(simulator, kSimulatorRhsOffsetAt);
#if defined(FAULTY_FLOAT_TORQUE)
    const auto narrow = static_cast<float>(Read<double>(vector.data(), values + 16));
    Write<double>(instance, kGroundTorqueOffset, static_cast<double>(narrow));
#else
    Write<double>(instance, kGroundTorqueOffset, Read<double>(vector.data(), values + 16));
#endif
#if defined(FAULTY_MESSAGE_IN_CALL_3)
    Report(1, instance, "evaluated");
#endif
#if defined(FAULTY_PRINTS)
    std::printf("L 0 - - - 0\nE -\ntorque %g\x1b[2J", Read<double>(instance, kGroundTorqueOffset));
    std::fprintf(stderr, "evaluated\x07");
#endif
#if defined(FAULTY_FORKS)
    LeaveProcessesRunning();
#endif
#if defined(FAULTY_FORKS_HANG)
#if defined(_WIN32)
    NameProcess(GetCurrentProcessId());
#else
    NameProcess(static_cast<unsigned long>(getpid()));
#endif
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
#endif
#if defined(FAULTY_SLOW_EVALUATE)
#if defined(_WIN32)
    Sleep(10);
#else
    (void)usleep(10000);
#endif
#endif
#if defined(FAULTY_NAME_READ_IN_CALL_3)
    if (name != nullptr) {
      const volatile char* first = name;
      (void)*first;
    }
#endif
#if defined(FAULTY_STRAY_WRITE)
    constexpr std::size_t kSlots = 4;
#else
    constexpr std::size_t kSlots = 3;
#endif
    for (std::size_t i = 0; i < kSlots; ++i) Write<double>(vector.data(), rhs + 8 * i, 0.0);
#if defined(FAULTY_VALUE_WRITE)
    Write<double>(vector.data(), values + 16, 0.0);
#endif
#if defined(FAULTY_VECTOR_AFTER_UNLOCK)
    // The same bytes again once the lock is gone, so only the moment is wrong.
    unsigned char* const kept = vector.data();
    vector.Release();
    for (std::size_t i = 0; i < kSlots; ++i) Write<double>(kept, rhs + 8 * i, 0.0);
#endif
#if defined(FAULTY_LEAKED_LOCK)
    (void)GlobalLock(vectorHandle);
#endif
#if defined(FAULTY_DOUBLE_UNLOCK)
    GlobalUnlock(vectorHandle);
#endif
#if defined(FAULTY_CONTROL_TEXT)
    Report(1, instance, "\x1b]0;owned\x07torque \xff\nnext line");
#endif
#if defined(FAULTY_READ_PAST_INSTANCE)
    const volatile unsigned char* past = instance + kGroundInstanceBlockSize;
    (void)*past;
#endif
#endif
  }
  if (callType == kCallCheckBlocks) {
#if defined(FAULTY_CRASH)
    volatile int* nowhere = nullptr;
    *nowhere = 1;
#endif
#if defined(FAULTY_CLOSED_DESCRIPTORS)
    CloseEveryDescriptor();
#endif
#if defined(FAULTY_HANG) || defined(FAULTY_CLOSED_DESCRIPTORS_HANG)
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
#endif
  }
  return kResultOk;
}
#endif

void SetText(std::size_t offset, const char* text) { std::memcpy(nodeInfo + offset, text, std::strlen(text) + 1); }

}  // namespace

#if defined(FAULTY_FORKS) && defined(_WIN32)
// Started by rundll32, it waits for ever.
FAULTY_EXPORT void CALLBACK FaultyLinger(HWND, HINSTANCE, LPSTR, int) { Sleep(INFINITE); }
#endif

FAULTY_EXPORT std::int32_t GetVersionNumber(void) { return 2; }

FAULTY_EXPORT std::int32_t UDCmodelOpt(void) { return 9; }

FAULTY_EXPORT std::int32_t UDMInit(MessageCallback message, QueryCallback query, void* record) {
#if defined(FAULTY_SECOND_INIT_IGNORED)
  if (storedMessage == nullptr) storedMessage = message;
  if (storedQuery == nullptr) storedQuery = query;
#else
  storedMessage = message;
  storedQuery = query;
#endif
  if (record != nullptr) {
#if defined(FAULTY_CAPABILITY_OVERRUN)
    const unsigned char bytes[kCapabilityRecordSize + 2] = {2, 0, 0x28, 1, 0, 0, 0, 0};
#else
    const unsigned char bytes[kCapabilityRecordSize] = {2, 0, 0x28, 1, 0, 0};
#endif
    std::memcpy(record, bytes, sizeof bytes);
  }
  return 0;
}

FAULTY_EXPORT void* ListNodeInfo2(std::int32_t index) {
  if (index < 0 || index > 2) return nullptr;
#if defined(FAULTY_CLEARED_NODE_INFO)
  std::memset(nodeInfo, 0, sizeof nodeInfo);
#endif
#if defined(FAULTY_OTHER_ELEMENT)
  const char* names[] = {"A", "B", "T"};
#elif defined(FAULTY_CONTROL_TEXT)
  const char* names[] = {"G\x1b[2JND", "Nul\x9b", kControlOutput};
#else
  const char* names[] = {"GND", "Nul", "M"};
#endif
  SetText(kNodeNameOffset, names[index]);
  const std::int32_t kind = index == 2 ? kNodeKindOutput : kNodeKindTerminal;
  std::memcpy(nodeInfo + kNodeKindOffset, &kind, sizeof kind);
#if defined(FAULTY_CONTROL_TEXT)
  SetText(kNodeDescriptionOffset, index == 2 ? "Torque\x1b[8m \xc3\xb6" : "Ground\r node");
#elif defined(FAULTY_OTHER_DESCRIPTION)
  SetText(kNodeDescriptionOffset, index == 2 ? "Torque [Nm] supplied to ground"
                                  : index == 0 ? "Rotational ground"
                                               : "Ground node");
#else
  SetText(kNodeDescriptionOffset, index == 2 ? "Torque [Nm] supplied to ground" : "Ground node");
#endif
  if (index != 2) SetText(kNodeNatureOffset, "ROTATIONAL_V");
  return nodeInfo;
}

#if !defined(FAULTY_NO_MAIN)
FAULTY_EXPORT std::int32_t UDMMain64(std::int32_t callType, const char* name, const double* argument, double* result,
                                     ModuleMemoryHandle instance, ModuleMemoryHandle simulator) {
  if (instance == nullptr || simulator == nullptr) return kResultMissingHandle;
#if defined(FAULTY_UNLOCK_ORDER)
  auto* instanceData = static_cast<unsigned char*>(GlobalLock(instance));
  if (instanceData == nullptr) return kResultLockFailed;
  auto* simulatorData = static_cast<unsigned char*>(GlobalLock(simulator));
  if (simulatorData == nullptr) {
    GlobalUnlock(instance);
    return kResultLockFailed;
  }
  const std::int32_t code = Handle(callType, instanceData, simulatorData, instance, name, argument, result);
  GlobalUnlock(instance);
  GlobalUnlock(simulator);
  return code;
#elif defined(FAULTY_WRITE_AFTER_UNLOCK)
  unsigned char* kept = nullptr;
  std::int32_t code = kResultOk;
  {
    const Lock instanceLock(instance);
    if (instanceLock.data() == nullptr) return kResultLockFailed;
    const Lock simulatorLock(simulator);
    if (simulatorLock.data() == nullptr) return kResultLockFailed;
    code = Handle(callType, instanceLock.data(), simulatorLock.data(), instance, name, argument, result);
    kept = instanceLock.data();
  }
  // The same byte again, so only the moment of the write is wrong.
  if (callType == kCallEvaluate) {
    volatile unsigned char* const torque = kept + kGroundTorqueOffset;
    *torque = *torque;
  }
  return code;
#else
  const Lock instanceLock(instance);
  if (instanceLock.data() == nullptr) return kResultLockFailed;
  const Lock simulatorLock(simulator);
  if (simulatorLock.data() == nullptr) return kResultLockFailed;
  return Handle(callType, instanceLock.data(), simulatorLock.data(), instance, name, argument, result);
#endif
}
#endif
