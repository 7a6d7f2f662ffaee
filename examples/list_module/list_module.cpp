// Loads a module of this interface by path, lists its declarations and runs
// one instance through call types 1 to 6, printing what it sees.
//
//   list_module <path to module>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "rotational_ground/global_memory.h"
#include "rotational_ground/module_interface.h"

#ifdef _WIN32
#include <windows.h>
// The handle travels as a void pointer so that main can stay the same on both platforms; null
// means the load failed.
static void* OpenLibrary(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
static void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
#include <dlfcn.h>
// RTLD_NOW makes a module with unresolved functions fail here, not in the middle of a later call;
// RTLD_LOCAL keeps its symbols out of the lookups of other libraries.
static void* OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }
#endif

namespace {

int32_t PrintMessage(int32_t level, const char* text) {
  std::printf("  message, level %d: %s\n", level, text);
  return 0;
}

// Plays the host's part: the request's code arrives as a double at the start of values. Only the
// instance-name code is answered, with 0; anything else gets 1 and leaves target alone. "ground1"
// is seven characters plus the terminator, hence the minimum size of 8.
int32_t AnswerQuery(int32_t request, void* target, void* values, int64_t size) {
  double code;
  std::memcpy(&code, values, sizeof code);
  std::printf("  query: request %d, code %.1f, size %lld\n", request, code, static_cast<long long>(size));
  if (code != static_cast<double>(kRequestCodeInstanceName) || size < 8) return 1;
  std::memcpy(target, "ground1", 8);
  return 0;
}

// The type of value decides how many bytes are written, so callers name it where a literal would
// deduce a wider one. Copying bytes puts no alignment demand on the offset.
template <typename T>
void Put(unsigned char* block, std::size_t offset, T value) {
  std::memcpy(block + offset, &value, sizeof value);
}
template <typename T>
T Get(const unsigned char* block, std::size_t offset) {
  T value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: %s <module>\n", argv[0]);
    // 2 stands for wrong usage and 1 for a module that cannot be used. Results of the call types
    // are only printed and don't change the exit code.
    return 2;
  }
  void* library = OpenLibrary(argv[1]);
  if (library == nullptr) {
    (void)std::fprintf(stderr, "%s: cannot be loaded as a module library\n", argv[1]);
    return 1;
  }
  auto version = reinterpret_cast<GetVersionNumberFunction>(FindSymbol(library, "GetVersionNumber"));
  auto options = reinterpret_cast<UDCmodelOptFunction>(FindSymbol(library, "UDCmodelOpt"));
  auto init = reinterpret_cast<UDMInitFunction>(FindSymbol(library, "UDMInit"));
  auto list = reinterpret_cast<ListNodeInfo2Function>(FindSymbol(library, "ListNodeInfo2"));
  auto main64 = reinterpret_cast<UDMMain64Function>(FindSymbol(library, "UDMMain64"));
  if (!version || !options || !init || !list || !main64) {
    (void)std::fprintf(stderr, "%s: lacks one of the five entry points\n", argv[1]);
    return 1;
  }

  std::printf("version %d, model options %d\n", version(), options());
  unsigned char capability[kCapabilityRecordSize] = {};
  // The callbacks are handed over before any call type runs, because call 2 asks for the instance
  // name through them.
  init(&PrintMessage, &AnswerQuery, capability);
  const auto instanceSize = Get<std::uint16_t>(capability, kCapabilityInstanceSizeOffset);
  std::printf("instance block: %u bytes\n", instanceSize);

  // The list carries no count: a null record ends it.
  for (int32_t index = 0;; ++index) {
    const auto* record = static_cast<const unsigned char*>(list(index));
    if (record == nullptr) break;
    const auto kind = Get<int32_t>(record, kNodeKindOffset);
    std::printf("declaration %d: %-4s kind %d  %-32s %s\n", index,
                reinterpret_cast<const char*>(record + kNodeNameOffset), kind,
                reinterpret_cast<const char*>(record + kNodeDescriptionOffset),
                kind == kNodeKindTerminal ? reinterpret_cast<const char*>(record + kNodeNatureOffset) : "");
  }

  // Vector: values at 0, right-hand sides at 24. Matrix: index arrays at 0
  // and 16, values at 32.
  HGLOBAL instance = GlobalAlloc(GHND, instanceSize);
  // GHND gives zeroed, movable memory, so each block is reached through GlobalLock. The sizes fit
  // three variables (3 * 8 + 3 * 8 = 48) and four entries (4 * 4 + 4 * 4 + 4 * 8 = 64).
  HGLOBAL simulator = GlobalAlloc(GHND, 64);
  HGLOBAL vector = GlobalAlloc(GHND, 48);
  HGLOBAL matrix = GlobalAlloc(GHND, 64);
  auto* sim = static_cast<unsigned char*>(GlobalLock(simulator));
  Put(sim, kSimulatorVectorHandleOffset, vector);
  Put(sim, kSimulatorMatrixHandleOffset, matrix);
  // Without the explicit type the literal would be written as a four-byte int, over the two bytes
  // that follow the field.
  Put<std::uint16_t>(sim, kSimulatorValueOffsetAt, 0);
  Put<std::uint16_t>(sim, kSimulatorRhsOffsetAt, 24);
  Put<std::uint16_t>(sim, kSimulatorFirstIndexOffsetAt, 0);
  Put<std::uint16_t>(sim, kSimulatorSecondIndexOffsetAt, 16);
  Put<std::uint16_t>(sim, kSimulatorMatrixValueOffsetAt, 32);
  // The pointer is given up before the module locks the block itself, and is fetched anew after
  // the calls.
  GlobalUnlock(simulator);

  std::printf("call 1: result %d\n", main64(kCallInitialise, nullptr, nullptr, nullptr, instance, simulator));
  std::printf("call 2: result %d\n", main64(kCallStampMatrix, nullptr, nullptr, nullptr, instance, simulator));
  sim = static_cast<unsigned char*>(GlobalLock(simulator));
  const auto entries = Get<std::uint16_t>(sim, kSimulatorMatrixEntryCountOffset);
  GlobalUnlock(simulator);
  const auto* mat = static_cast<const unsigned char*>(GlobalLock(matrix));
  // The bound of 4 matches the arrays laid out above; a fifth index would be read from the second
  // array. Entry 2, for example, has its indices at 8 and 24 and its value at 48.
  for (std::size_t k = 0; k < entries && k < 4; ++k) {
    std::printf("  entry %zu: (%d, %d) = %+.1f\n", k, Get<int32_t>(mat, 4 * k), Get<int32_t>(mat, 16 + 4 * k),
                Get<double>(mat, 32 + 8 * k));
  }
  GlobalUnlock(matrix);

  auto* vec = static_cast<unsigned char*>(GlobalLock(vector));
  // Byte 16 is the third double, local variable 2, which is the ground's torque. It must be in
  // place before call 3, which copies it into the instance for call 6 to report.
  Put(vec, 16, 7.5);  // the solver's torque
  GlobalUnlock(vector);
  std::printf("call 3: result %d\n", main64(kCallEvaluate, nullptr, nullptr, nullptr, instance, simulator));
  std::printf("call 4: result %d\n", main64(kCallCheckBlocks, nullptr, nullptr, nullptr, instance, simulator));
  double match = 0.0;
  const int32_t matchCode = main64(kCallMatchOutputName, "M", nullptr, &match, instance, simulator);
  std::printf("call 5 \"M\": result %d, match %.1f\n", matchCode, match);
  // For the ground, output 1 gives the 7.5 set above, output 2 gives 0 and output 3 lies past its
  // two outputs. The value starts at 0 each time, so an earlier output's number cannot show up
  // again.
  for (double index : {1.0, 2.0, 3.0}) {
    double value = 0.0;
    const int32_t code = main64(kCallOutputValue, nullptr, &index, &value, instance, simulator);
    std::printf("call 6 output %.0f: result %d, value %g\n", index, code, value);
  }
  for (HGLOBAL block : {instance, simulator, vector, matrix}) GlobalFree(block);
  return 0;
}
