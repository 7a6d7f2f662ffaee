// A rotational ground module written from the interface description alone,
// by someone who never saw this project's module code. It declares every
// type and offset itself, does exactly what the interface asks and guards
// nothing the interface leaves open: null `name`, `argument` and `result`
// pointers are used as given, the callbacks are called as stored even if
// UDMInit never supplied them, the instance name is read with "%s" bounded
// by its 260-byte field, and a message too long for its 256-byte buffer is
// cut by snprintf.
//
// Built with LITERAL_UNBOUNDED_NAME it reads the name with a plain "%s", as
// the interface's text would lead one to: a name the host left without a
// terminator is then read past the end of the InstanceBlock.
//
// The checker's tests load it to show that a sound module whose open choices
// differ from ours still passes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#define LITERAL_EXPORT extern "C" __declspec(dllexport)
#else
#include "rotational_ground/global_memory.h"
#define LITERAL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The record ListNodeInfo2 returns, one static instance.
struct NodeInfoRecord {
  char name[52];
  std::int32_t kind;
  char description[308];
  char nature[84];
};
static_assert(sizeof(NodeInfoRecord) == 448, "the record is 448 bytes");
static_assert(offsetof(NodeInfoRecord, kind) == 52, "kind at byte 52");
static_assert(offsetof(NodeInfoRecord, description) == 56, "description at byte 56");
static_assert(offsetof(NodeInfoRecord, nature) == 364, "nature at byte 364");

namespace {

using MessageCallback = void (*)(std::int32_t level, const char* text);
using QueryCallback = std::int32_t (*)(std::int32_t request, void* target, double* values, std::int64_t size);

static_assert(sizeof(HGLOBAL) == 8, "memory handles are 64 bits wide");
static_assert(sizeof(double) == 8, "f64 slots are 8 bytes");

constexpr std::int32_t kResultOk = 0;
constexpr std::int32_t kResultLockFailed = 28003;
constexpr std::int32_t kResultBadOutputIndex = 28194;
constexpr std::int32_t kResultMissingHandle = 28195;

// InstanceBlock byte offsets.
constexpr std::size_t kTorque = 0;
constexpr std::size_t kTotalIndexCount = 8;
constexpr std::size_t kFirstEntry = 20;
constexpr std::size_t kEntryCount = 24;
constexpr std::size_t kInstanceName = 36;
constexpr std::int64_t kInstanceNameSize = 260;

// SimulatorBlock byte offsets.
constexpr std::size_t kHeaderCountA = 2;
constexpr std::size_t kMatrixEntryCount = 4;
constexpr std::size_t kHeaderCountB = 6;
constexpr std::size_t kVectorHandle = 8;
constexpr std::size_t kValueOffset = 18;
constexpr std::size_t kRhsOffset = 30;
constexpr std::size_t kMatrixHandle = 32;
constexpr std::size_t kFirstIndexOffset = 40;
constexpr std::size_t kSecondIndexOffset = 42;
constexpr std::size_t kMatrixValueOffset = 44;

MessageCallback messageCallback = nullptr;
QueryCallback queryCallback = nullptr;
NodeInfoRecord nodeInfo{};

// Fields are read and written through memcpy: the host picks the offsets, so
// any of them may be unaligned.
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

const char* InstanceName(const unsigned char* instance) {
  return reinterpret_cast<const char*>(instance + kInstanceName);
}

// The conversion for the name: never past its field. A message that does
// not fit is cut by snprintf, which is what the module means, so GCC's
// warning about a cut is not for this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
#ifdef LITERAL_UNBOUNDED_NAME
#define NAME_CONVERSION "%s"
#else
#define NAME_CONVERSION "%.260s"
#endif

// The VectorBlock and the MatrixBlock, locked together for call types 2, 3 and 4.
struct SolverBlocks {
  HGLOBAL vectorHandle;
  HGLOBAL matrixHandle;
  unsigned char* vector;
  unsigned char* matrix;
};

std::int32_t AcquireSolverBlocks(const unsigned char* simulator, SolverBlocks& blocks) {
  blocks.vectorHandle = Read<HGLOBAL>(simulator, kVectorHandle);
  blocks.matrixHandle = Read<HGLOBAL>(simulator, kMatrixHandle);
  if (blocks.vectorHandle == nullptr || blocks.matrixHandle == nullptr) {
    return kResultMissingHandle;
  }
  blocks.vector = static_cast<unsigned char*>(GlobalLock(blocks.vectorHandle));
  blocks.matrix = static_cast<unsigned char*>(GlobalLock(blocks.matrixHandle));
  if (blocks.vector == nullptr || blocks.matrix == nullptr) {
    if (blocks.vector != nullptr) {
      GlobalUnlock(blocks.vectorHandle);
    }
    if (blocks.matrix != nullptr) {
      GlobalUnlock(blocks.matrixHandle);
    }
    return kResultLockFailed;
  }
  return kResultOk;
}

void ReleaseSolverBlocks(const SolverBlocks& blocks) {
  GlobalUnlock(blocks.vectorHandle);
  GlobalUnlock(blocks.matrixHandle);
}

std::int32_t Initialise(unsigned char* instance, unsigned char* simulator) {
  Write<double>(instance, kTorque, 0.0);
  Write<std::uint16_t>(simulator, kHeaderCountA, 1);
  Write<std::uint16_t>(simulator, kMatrixEntryCount, 4);
  Write<std::uint16_t>(simulator, kHeaderCountB, 0);
  return kResultOk;
}

std::int32_t WriteMatrixEntries(unsigned char* instance, const unsigned char* simulator, HGLOBAL instanceHandle) {
  SolverBlocks blocks{};
  if (const std::int32_t code = AcquireSolverBlocks(simulator, blocks); code != kResultOk) {
    return code;
  }
  char message[256];

  double values[2] = {4.0, 0.0};
  std::memcpy(&values[1], &instanceHandle, sizeof instanceHandle);  // the bits, not a number
  if (queryCallback(4, instance + kInstanceName, values, kInstanceNameSize) != 0) {
    std::snprintf(message, sizeof message, "Kalvaro - " NAME_CONVERSION " : Error retrieving model instance name !",
                  InstanceName(instance));
    messageCallback(2, message);
  }

  constexpr std::int32_t kFirst[4] = {2, 0, 2, 1};
  constexpr std::int32_t kSecond[4] = {0, 2, 1, 2};
  constexpr double kValue[4] = {1.0, 1.0, -1.0, -1.0};
  const std::int32_t firstEntry = 0;
  Write<std::int32_t>(instance, kFirstEntry, firstEntry);
  const std::size_t firstIndexOffset = Read<std::uint16_t>(simulator, kFirstIndexOffset);
  const std::size_t secondIndexOffset = Read<std::uint16_t>(simulator, kSecondIndexOffset);
  const std::size_t matrixValueOffset = Read<std::uint16_t>(simulator, kMatrixValueOffset);
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t position = static_cast<std::size_t>(firstEntry) + k;
    Write<std::int32_t>(blocks.matrix, firstIndexOffset + 4 * position, kFirst[k]);
    Write<std::int32_t>(blocks.matrix, secondIndexOffset + 4 * position, kSecond[k]);
    Write<double>(blocks.matrix, matrixValueOffset + 8 * position, kValue[k]);
  }
  const std::int32_t totalIndexCount = firstEntry + 4;
  Write<std::int32_t>(instance, kEntryCount, 4);
  Write<std::int32_t>(instance, kTotalIndexCount, totalIndexCount);

  const int matrixEntryCount = Read<std::uint16_t>(simulator, kMatrixEntryCount);
  if (totalIndexCount != matrixEntryCount) {
    std::snprintf(message, sizeof message,
                  "Kalvaro - " NAME_CONVERSION
                  " : Jacobi matrix index error: \nEnsure that #entries = highest "
                  "row/column index ! \nTotal index count = %d, #entries = %d !",
                  InstanceName(instance), totalIndexCount, matrixEntryCount);
    messageCallback(3, message);
  }
  ReleaseSolverBlocks(blocks);
  return kResultOk;
}

std::int32_t Evaluate(unsigned char* instance, const unsigned char* simulator) {
  SolverBlocks blocks{};
  if (const std::int32_t code = AcquireSolverBlocks(simulator, blocks); code != kResultOk) {
    return code;
  }
  const std::size_t valueOffset = Read<std::uint16_t>(simulator, kValueOffset);
  const std::size_t rhsOffset = Read<std::uint16_t>(simulator, kRhsOffset);
  Write<double>(instance, kTorque, Read<double>(blocks.vector, valueOffset + 16));
  Write<double>(blocks.vector, rhsOffset, 0.0);
  Write<double>(blocks.vector, rhsOffset + 8, 0.0);
  Write<double>(blocks.vector, rhsOffset + 16, 0.0);
  ReleaseSolverBlocks(blocks);
  return kResultOk;
}

std::int32_t CheckBlocks(const unsigned char* simulator) {
  SolverBlocks blocks{};
  if (const std::int32_t code = AcquireSolverBlocks(simulator, blocks); code != kResultOk) {
    return code;
  }
  ReleaseSolverBlocks(blocks);
  return kResultOk;
}

std::int32_t MatchOutputName(const char* name, double* result) {
  *result = (name[0] == 'M' && name[1] == '\0') ? 1.0 : 0.0;
  return kResultOk;
}

// Truncation toward zero; a NaN or a value the i32 cannot hold gives INT32_MIN.
std::int32_t TruncateToInt32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) {
    return static_cast<std::int32_t>(value);
  }
  return INT32_MIN;
}

std::int32_t OutputValue(const unsigned char* instance, const unsigned char* simulator, const double* argument,
                         double* result) {
  const HGLOBAL vectorHandle = Read<HGLOBAL>(simulator, kVectorHandle);
  if (vectorHandle == nullptr) {
    return kResultMissingHandle;
  }
  if (GlobalLock(vectorHandle) == nullptr) {
    return kResultLockFailed;
  }
  const std::uint32_t bits = static_cast<std::uint32_t>(TruncateToInt32(*argument));
  const std::uint16_t index = static_cast<std::uint16_t>(bits & 0xFFFFu);
  *result = 0.0;
  if (index == 1) {
    *result = Read<double>(instance, kTorque);
  }
  GlobalUnlock(vectorHandle);
  return (index == 1 || index == 2) ? kResultOk : kResultBadOutputIndex;
}

}  // namespace

LITERAL_EXPORT std::int32_t GetVersionNumber() noexcept { return 2; }

LITERAL_EXPORT std::int32_t UDCmodelOpt() noexcept { return 9; }

LITERAL_EXPORT std::int32_t UDMInit(MessageCallback message, QueryCallback query, void* record) noexcept {
  messageCallback = message;
  queryCallback = query;
  auto* bytes = static_cast<unsigned char*>(record);
  Write<std::uint16_t>(bytes, 0, 2);
  Write<std::uint16_t>(bytes, 2, 296);
  Write<std::uint16_t>(bytes, 4, 0);
  return 0;
}

LITERAL_EXPORT NodeInfoRecord* ListNodeInfo2(std::int32_t index) noexcept {
  static constexpr const char* kDescriptions[3] = {"Ground node", "Ground node", "Torque [Nm] supplied to ground"};
  switch (index) {
    case 0: std::memcpy(nodeInfo.name, "GND", 4); break;
    case 1: std::memcpy(nodeInfo.name, "Nul", 4); break;
    case 2: std::memcpy(nodeInfo.name, "M", 2); break;
    default: return nullptr;
  }
  nodeInfo.kind = index == 2 ? 3 : 1;
  char description[64];
  std::snprintf(description, sizeof description, "%s", kDescriptions[index]);
  std::memcpy(nodeInfo.description, description, std::strlen(description) + 1);
  if (index != 2) {
    std::memcpy(nodeInfo.nature, "ROTATIONAL_V", 13);
  }
  return &nodeInfo;
}

LITERAL_EXPORT std::int32_t UDMMain64(std::int32_t callType, const char* name, const double* argument, double* result,
                                      HGLOBAL instanceHandle, HGLOBAL simulatorHandle) noexcept {
  if (instanceHandle == nullptr || simulatorHandle == nullptr) {
    return kResultMissingHandle;
  }
  auto* instance = static_cast<unsigned char*>(GlobalLock(instanceHandle));
  if (instance == nullptr) {
    return kResultLockFailed;
  }
  auto* simulator = static_cast<unsigned char*>(GlobalLock(simulatorHandle));
  if (simulator == nullptr) {
    GlobalUnlock(instanceHandle);
    return kResultLockFailed;
  }
  std::int32_t code = kResultOk;
  switch (callType) {
    case 1: code = Initialise(instance, simulator); break;
    case 2: code = WriteMatrixEntries(instance, simulator, instanceHandle); break;
    case 3: code = Evaluate(instance, simulator); break;
    case 4: code = CheckBlocks(simulator); break;
    case 5: code = MatchOutputName(name, result); break;
    case 6: code = OutputValue(instance, simulator, argument, result); break;
    default: break;
  }
  GlobalUnlock(simulatorHandle);
  GlobalUnlock(instanceHandle);
  return code;
}
