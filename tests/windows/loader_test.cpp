// The module as a simulator on Windows meets it: the DLL loaded by path, the
// five entry points found by name, and one element instance driven through
// every call type with blocks of the system's own global memory, whose lock
// counts must be back at 0 after every call. What each call type does, on
// every path, is the core tests' part; they run under Wine as well.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "rotational_ground/ground_instance_block.h"
#include "rotational_ground/module_interface.h"

#ifndef RG_MODULE_FILE_NAME
#error "RG_MODULE_FILE_NAME must name the module DLL, which lies beside this program"
#endif

namespace {

const wchar_t kModuleFileName[] = L"" RG_MODULE_FILE_NAME;

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + kModuleFileName;
}

// One block of global memory, allocated as a host allocates its blocks.
class HostBlock {
 public:
  explicit HostBlock(SIZE_T size) : size_(size), handle_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)) {}
  ~HostBlock() { (void)GlobalFree(handle_); }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  HGLOBAL handle() const { return handle_; }
  UINT lockCount() const { return GlobalFlags(handle_) & GMEM_LOCKCOUNT; }

  template <typename T>
  void put(std::size_t offset, T value) {
    auto* base = static_cast<unsigned char*>(GlobalLock(handle_));
    ASSERT_NE(base, nullptr);
    std::memcpy(base + offset, &value, sizeof value);
    (void)GlobalUnlock(handle_);
  }
  template <typename T>
  T get(std::size_t offset) const {
    T value{};
    if (const auto* base = static_cast<const unsigned char*>(GlobalLock(handle_))) {
      std::memcpy(&value, base + offset, sizeof value);
      (void)GlobalUnlock(handle_);
    }
    return value;
  }
  std::string text(std::size_t offset) const {
    std::string copy;
    if (const auto* base = static_cast<const char*>(GlobalLock(handle_))) {
      copy.assign(base + offset, strnlen(base + offset, size_ - offset));
      (void)GlobalUnlock(handle_);
    }
    return copy;
  }

 private:
  SIZE_T size_;
  HGLOBAL handle_;
};

// What the host's callbacks saw. They are plain functions, so they reach the
// running test through one pointer.
struct HostLog {
  std::vector<std::string> messages;
  std::vector<UINT> lockCountsDuringRequest;
  std::vector<const HostBlock*> watched;
};
HostLog* hostLog = nullptr;

std::int32_t RecordMessage(std::int32_t, const char* text) {
  hostLog->messages.emplace_back(text);
  return 0;
}

std::int32_t AnswerName(std::int32_t, void* target, void*, std::int64_t size) {
  for (const HostBlock* block : hostLog->watched) hostLog->lockCountsDuringRequest.push_back(block->lockCount());
  constexpr char kName[] = "Ground7";
  if (size >= static_cast<std::int64_t>(sizeof kName)) std::memcpy(target, kName, sizeof kName);
  return 0;
}

class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetModuleHandleW(kModuleFileName), nullptr) << "the module is still loaded";
    library_ = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(library_, nullptr) << "LoadLibrary failed with error " << GetLastError();
    hostLog = &log_;
  }
  void TearDown() override {
    hostLog = nullptr;
    if (library_ != nullptr) {
      EXPECT_NE(FreeLibrary(library_), 0);
    }
  }

  template <typename Function>
  Function Resolve(const char* name) {
    // Through void(*)(): the generic function pointer type, which any entry
    // point type converts to and from.
    auto function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library_, name)));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  HMODULE library_ = nullptr;
  HostLog log_;
};

TEST_F(LoadedModule, DrivesOneInstanceThroughEveryCallType) {
  const auto getVersionNumber = Resolve<GetVersionNumberFunction>("GetVersionNumber");
  const auto udcModelOpt = Resolve<UDCmodelOptFunction>("UDCmodelOpt");
  const auto udmInit = Resolve<UDMInitFunction>("UDMInit");
  const auto listNodeInfo2 = Resolve<ListNodeInfo2Function>("ListNodeInfo2");
  const auto udmMain64 = Resolve<UDMMain64Function>("UDMMain64");
  ASSERT_TRUE(getVersionNumber && udcModelOpt && udmInit && listNodeInfo2 && udmMain64);

  EXPECT_EQ(getVersionNumber(), 2);
  EXPECT_EQ(udcModelOpt(), 9);
  std::array<unsigned char, kCapabilityRecordSize> capability{};
  ASSERT_EQ(udmInit(RecordMessage, AnswerName, capability.data()), kResultOk);

  // The first call after load is for M, which leaves the nature field as the
  // load left it: zero.
  const auto* record = static_cast<const unsigned char*>(listNodeInfo2(2));
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(record + kNodeNameOffset), "M");
  EXPECT_EQ(record[kNodeNatureOffset], 0);
  std::int32_t declarations = 0;
  while (listNodeInfo2(declarations) != nullptr) ++declarations;
  EXPECT_EQ(declarations, 3);

  // The host sizes the InstanceBlock from the capability record.
  std::uint16_t instanceSize = 0;
  std::memcpy(&instanceSize, capability.data() + kCapabilityInstanceSizeOffset, sizeof instanceSize);
  HostBlock instance(instanceSize);
  HostBlock simulator(kSimulatorBlockSize);
  HostBlock vector(96);
  HostBlock matrix(96);
  const HostBlock* const blocks[] = {&instance, &simulator, &vector, &matrix};
  for (const HostBlock* block : blocks) ASSERT_NE(block->handle(), nullptr);
  simulator.put(kSimulatorVectorHandleOffset, vector.handle());
  simulator.put(kSimulatorMatrixHandleOffset, matrix.handle());
  simulator.put<std::uint16_t>(kSimulatorValueOffsetAt, 5);
  simulator.put<std::uint16_t>(kSimulatorRhsOffsetAt, 37);
  simulator.put<std::uint16_t>(kSimulatorFirstIndexOffsetAt, 3);
  simulator.put<std::uint16_t>(kSimulatorSecondIndexOffsetAt, 21);
  simulator.put<std::uint16_t>(kSimulatorMatrixValueOffsetAt, 41);
  log_.watched.assign(std::begin(blocks), std::end(blocks));

  // Every call, on every path, releases every lock it took.
  const auto run = [&](std::int32_t callType, const char* name, const double* argument, double* result) {
    const std::int32_t code = udmMain64(callType, name, argument, result, instance.handle(), simulator.handle());
    for (const HostBlock* block : blocks) EXPECT_EQ(block->lockCount(), 0u) << "after call type " << callType;
    return code;
  };

  EXPECT_EQ(run(kCallInitialise, nullptr, nullptr, nullptr), kResultOk);
  EXPECT_EQ(simulator.get<std::uint16_t>(kSimulatorMatrixEntryCountOffset), 4);

  EXPECT_EQ(run(kCallStampMatrix, nullptr, nullptr, nullptr), kResultOk);
  EXPECT_EQ(instance.text(kGroundInstanceNameOffset), "Ground7");
  EXPECT_EQ(log_.lockCountsDuringRequest, (std::vector<UINT>{1, 1, 1, 1})) << "all four blocks locked meanwhile";
  EXPECT_EQ(matrix.get<double>(41 + 8 * 3), -1.0);
  EXPECT_TRUE(log_.messages.empty());

  vector.put(5 + 8 * kGroundVariableTorque, 7.5);
  EXPECT_EQ(run(kCallEvaluate, nullptr, nullptr, nullptr), kResultOk);
  EXPECT_EQ(instance.get<double>(kGroundTorqueOffset), 7.5);

  EXPECT_EQ(run(kCallCheckBlocks, nullptr, nullptr, nullptr), kResultOk);

  double match = -1.0;
  EXPECT_EQ(run(kCallMatchOutputName, "M", nullptr, &match), kResultOk);
  EXPECT_EQ(match, 1.0);

  const double index = 1.0;
  double torque = 0.0;
  EXPECT_EQ(run(kCallOutputValue, nullptr, &index, &torque), kResultOk);
  EXPECT_EQ(torque, 7.5);

  EXPECT_EQ(run(7, nullptr, nullptr, nullptr), kResultOk);
}

}  // namespace
