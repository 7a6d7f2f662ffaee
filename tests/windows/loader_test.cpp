// A host as a simulator is one: it loads the module DLL by path, finds the
// five entry points by name and drives element instances through every call
// type, with blocks of the system's own global memory. After every call the
// lock count of every block, read with GlobalFlags, must be back at 0; the
// lock failures come from real blocks that do not lock: discardable blocks
// that the host has discarded.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "rotational_ground/ground_instance_block.h"
#include "rotational_ground/module_interface.h"

#ifndef RG_MODULE_FILE_NAME
#error "RG_MODULE_FILE_NAME must name the module DLL, which lies beside this program"
#endif

namespace {

using Bytes = std::vector<unsigned char>;

const wchar_t kModuleFileName[] = L"" RG_MODULE_FILE_NAME;

std::uint64_t BitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint64_t BitsOf(HGLOBAL handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

template <typename T>
T Load(const Bytes& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

template <typename T>
void Store(Bytes& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Names the first differing byte, so that a stray write shows where it went.
::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i]) {
      return ::testing::AssertionFailure() << "byte " << i << " is 0x" << std::hex << unsigned{actual[i]}
                                           << ", expected 0x" << unsigned{expected[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

// One block of global memory, allocated as the host allocates its blocks and
// freed with the test. The host reads and writes it under locks of its own,
// each released at once.
class HostBlock {
 public:
  HostBlock(const char* label, SIZE_T size, UINT flags = GMEM_MOVEABLE | GMEM_ZEROINIT)
      : label_(label), size_(size), handle_(GlobalAlloc(flags, size)) {}
  ~HostBlock() {
    if (handle_ != nullptr) (void)GlobalFree(handle_);
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  const char* label() const { return label_; }
  HGLOBAL handle() const { return handle_; }
  UINT lockCount() const { return GlobalFlags(handle_) & GMEM_LOCKCOUNT; }

  // Empty for a block that does not lock.
  Bytes bytes() const {
    const auto* data = static_cast<const unsigned char*>(GlobalLock(handle_));
    if (data == nullptr) return {};
    Bytes copy(data, data + size_);
    (void)GlobalUnlock(handle_);
    return copy;
  }

  void write(std::size_t offset, const void* data, std::size_t count) {
    auto* base = static_cast<unsigned char*>(GlobalLock(handle_));
    ASSERT_NE(base, nullptr) << label_;
    std::memcpy(base + offset, data, count);
    (void)GlobalUnlock(handle_);
  }

  void fill(unsigned char value) {
    const Bytes pattern(size_, value);
    write(0, pattern.data(), pattern.size());
  }

  template <typename T>
  void put(std::size_t offset, T value) {
    write(offset, &value, sizeof value);
  }

  // Lets the memory go; the handle stays valid and GlobalLock yields null.
  void discard() {
    ASSERT_EQ(GlobalReAlloc(handle_, 0, GMEM_MOVEABLE), handle_) << label_;
    ASSERT_EQ(GlobalLock(handle_), nullptr) << label_;
    ASSERT_NE(GlobalFlags(handle_) & GMEM_DISCARDED, 0u) << label_;
  }

 private:
  const char* label_;
  SIZE_T size_;
  HGLOBAL handle_;
};

// ---- The host's callbacks ----

struct MessageRecord {
  std::int32_t level;
  std::string text;
};

struct QueryRecord {
  std::int32_t request;
  std::uint64_t codeBits;      // slot 0
  std::uint64_t operandBits;   // slot 1
  void* target;
  std::int64_t size;
  std::ptrdiff_t targetOffset;  // from byte 0 of the block named in slot 1; -1 if it did not lock
  std::vector<UINT> lockCounts;  // of the watched blocks, while the module waits for the answer
};

// What the callbacks saw, and how the QueryCallback answers. Callbacks are
// plain functions without a context argument, so they reach the log of the
// running test through one pointer.
struct HostLog {
  std::vector<MessageRecord> messages;
  std::vector<QueryRecord> queries;
  std::vector<MessageRecord> otherMessages;
  std::vector<QueryRecord> otherQueries;
  std::string answer = std::string("Ground7", sizeof "Ground7");  // copied as is: include the terminator or not
  std::int32_t answerResult = 0;
  std::vector<const HostBlock*> watched;
};

HostLog* hostLog = nullptr;

QueryRecord RecordQuery(std::int32_t request, void* target, void* values, std::int64_t size) {
  QueryRecord record{request, 0, 0, target, size, -1, {}};
  std::memcpy(&record.codeBits, values, sizeof record.codeBits);
  std::memcpy(&record.operandBits, static_cast<unsigned char*>(values) + 8, sizeof record.operandBits);
  for (const HostBlock* block : hostLog->watched) record.lockCounts.push_back(block->lockCount());
  // As a host finds the instance: through the handle in slot 1.
  const auto named = reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(record.operandBits));
  const auto* base = static_cast<const unsigned char*>(GlobalLock(named));
  if (base != nullptr) {
    record.targetOffset = static_cast<const unsigned char*>(target) - base;
    (void)GlobalUnlock(named);
  }
  return record;
}

std::int32_t Answer(const QueryRecord& record, void* target) {
  // Writes only where the instance name belongs; anything else fails the test anyway.
  if (record.targetOffset == kGroundInstanceNameOffset && record.size == kInstanceNameSize) {
    std::memcpy(target, hostLog->answer.data(), std::min<std::size_t>(hostLog->answer.size(), kInstanceNameSize));
  }
  return hostLog->answerResult;
}

std::int32_t AnswerQuery(std::int32_t request, void* target, void* values, std::int64_t size) {
  hostLog->queries.push_back(RecordQuery(request, target, values, size));
  return Answer(hostLog->queries.back(), target);
}

std::int32_t AnswerOtherQuery(std::int32_t request, void* target, void* values, std::int64_t size) {
  hostLog->otherQueries.push_back(RecordQuery(request, target, values, size));
  return Answer(hostLog->otherQueries.back(), target);
}

std::int32_t RecordMessage(std::int32_t level, const char* text) {
  hostLog->messages.push_back({level, text});
  return 0;
}

std::int32_t RecordOtherMessage(std::int32_t level, const char* text) {
  hostLog->otherMessages.push_back({level, text});
  return 0;
}

// ---- The loaded module ----

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + kModuleFileName;
}

// Loads the module afresh for each test, so every test starts from the
// module's state at load, and unloads it afterwards.
class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetModuleHandleW(kModuleFileName), nullptr) << "the module is still loaded";
    library_ = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(library_, nullptr) << "LoadLibrary failed with error " << GetLastError();
    getVersionNumber_ = Resolve<GetVersionNumberFunction>("GetVersionNumber");
    udcModelOpt_ = Resolve<UDCmodelOptFunction>("UDCmodelOpt");
    udmInit_ = Resolve<UDMInitFunction>("UDMInit");
    listNodeInfo2_ = Resolve<ListNodeInfo2Function>("ListNodeInfo2");
    udmMain64_ = Resolve<UDMMain64Function>("UDMMain64");
    ASSERT_NE(getVersionNumber_, nullptr);
    ASSERT_NE(udcModelOpt_, nullptr);
    ASSERT_NE(udmInit_, nullptr);
    ASSERT_NE(listNodeInfo2_, nullptr);
    ASSERT_NE(udmMain64_, nullptr);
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
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library_, name)));
  }

  Bytes NodeInfo(std::int32_t index) {
    const auto* record = static_cast<const unsigned char*>(listNodeInfo2_(index));
    if (record == nullptr) return {};
    return Bytes(record, record + kNodeInfoRecordSize);
  }

  HMODULE library_ = nullptr;
  GetVersionNumberFunction getVersionNumber_ = nullptr;
  UDCmodelOptFunction udcModelOpt_ = nullptr;
  UDMInitFunction udmInit_ = nullptr;
  ListNodeInfo2Function listNodeInfo2_ = nullptr;
  UDMMain64Function udmMain64_ = nullptr;
  HostLog log_;
};

// ---- Entry points without an instance ----

TEST_F(LoadedModule, ConstantQueriesAnswerTheSameBeforeAndAfterUDMInit) {
  EXPECT_EQ(getVersionNumber_(), 2);
  EXPECT_EQ(udcModelOpt_(), 9);
  std::array<unsigned char, kCapabilityRecordSize> record{};
  ASSERT_EQ(udmInit_(RecordMessage, AnswerQuery, record.data()), kResultOk);
  EXPECT_EQ(getVersionNumber_(), 2);
  EXPECT_EQ(udcModelOpt_(), 9);
}

TEST_F(LoadedModule, UDMInitWritesTheSixCapabilityBytesAndNothingAround) {
  // The record starts at an odd address inside the host's buffer.
  Bytes buffer(16, 0xCC);
  ASSERT_EQ(udmInit_(RecordMessage, AnswerQuery, buffer.data() + 5), kResultOk);
  const Bytes expected = {
      0xCC, 0xCC, 0xCC, 0xCC, 0xCC,  // host bytes before the record
      0x02, 0x00,                    // first capability word, 2
      0x28, 0x01,                    // InstanceBlock size, 296
      0x00, 0x00,                    // third capability word, 0
      0xCC, 0xCC, 0xCC, 0xCC, 0xCC,  // host bytes after it
  };
  EXPECT_TRUE(SameBytes(expected, buffer));
}

TEST_F(LoadedModule, ListNodeInfo2OverwritesOneRecordInPlace) {
  // The first call after load is for M, which leaves the nature field as the
  // load left it: zero.
  const void* first = listNodeInfo2_(2);
  ASSERT_NE(first, nullptr);
  Bytes expected(kNodeInfoRecordSize, 0);
  std::memcpy(expected.data() + kNodeNameOffset, "M", 2);
  Store<std::int32_t>(expected, kNodeKindOffset, kNodeKindOutput);
  std::memcpy(expected.data() + kNodeDescriptionOffset, "Torque [Nm] supplied to ground",
              sizeof "Torque [Nm] supplied to ground");
  EXPECT_TRUE(SameBytes(expected, NodeInfo(2)));

  struct Entry {
    std::int32_t index;
    const char* name;
    std::int32_t kind;
    const char* description;
    bool writesNature;
  };
  const Entry kSequence[] = {
      {0, "GND", kNodeKindTerminal, "Ground node", true},
      {1, "Nul", kNodeKindTerminal, "Ground node", true},
      {2, "M", kNodeKindOutput, "Torque [Nm] supplied to ground", false},
      {0, "GND", kNodeKindTerminal, "Ground node", true},
  };
  for (const Entry& entry : kSequence) {
    SCOPED_TRACE(entry.index);
    EXPECT_EQ(listNodeInfo2_(entry.index), first) << "one record for every entry";
    // Each text goes in with its terminator; the bytes after it keep what the
    // earlier entries left ("M\0l\0" after "Nul\0").
    std::memcpy(expected.data() + kNodeNameOffset, entry.name, std::strlen(entry.name) + 1);
    Store<std::int32_t>(expected, kNodeKindOffset, entry.kind);
    std::memcpy(expected.data() + kNodeDescriptionOffset, entry.description, std::strlen(entry.description) + 1);
    if (entry.writesNature) std::memcpy(expected.data() + kNodeNatureOffset, "ROTATIONAL_V", sizeof "ROTATIONAL_V");
    EXPECT_TRUE(SameBytes(expected, NodeInfo(entry.index)));
  }
}

TEST_F(LoadedModule, ListNodeInfo2ReturnsNullBeyondTheThreeEntries) {
  const Bytes before = NodeInfo(1);
  ASSERT_FALSE(before.empty());
  const auto* record = static_cast<const unsigned char*>(listNodeInfo2_(1));
  for (const std::int32_t index : {3, 4, -1, 1000, std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(listNodeInfo2_(index), nullptr);
    EXPECT_TRUE(SameBytes(before, Bytes(record, record + kNodeInfoRecordSize)));
  }
}

// ---- One element instance and its four blocks ----

// Where the host puts the element's values and entries in the VectorBlock and
// the MatrixBlock; the module must take any offsets, aligned or not.
struct SolverLayout {
  const char* label;
  std::uint16_t valueOffset;
  std::uint16_t rhsOffset;
  std::uint16_t firstIndexOffset;
  std::uint16_t secondIndexOffset;
  std::uint16_t matrixValueOffset;
};
constexpr SolverLayout kOddOffsets{"odd offsets", 5, 37, 3, 21, 41};
constexpr SolverLayout kFromZero{"from offset 0", 0, 24, 0, 16, 32};
constexpr SolverLayout kLayouts[] = {kOddOffsets, kFromZero};

constexpr SIZE_T kSimulatorSize = 64;  // 0..45 the module's to touch, the rest the host's
constexpr SIZE_T kVectorSize = 96;
constexpr SIZE_T kMatrixSize = 96;

constexpr unsigned char kInstanceFill = 0x5A;
constexpr unsigned char kSimulatorFill = 0xA5;
constexpr unsigned char kVectorFill = 0x3C;
constexpr unsigned char kMatrixFill = 0xEE;

constexpr double kResultSentinel = 123.25;

struct PatternEntry {
  std::int32_t firstIndex;
  std::int32_t secondIndex;
  double value;
};
constexpr PatternEntry kPattern[] = {
    {kGroundVariableTorque, kGroundVariableGnd, +1.0},
    {kGroundVariableGnd, kGroundVariableTorque, +1.0},
    {kGroundVariableTorque, kGroundVariableNul, -1.0},
    {kGroundVariableNul, kGroundVariableTorque, -1.0},
};

const std::string kNameFailureBody = "Error retrieving model instance name !";

std::string MismatchBody(int total, int declared) {
  return "Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! \nTotal index count = " +
         std::to_string(total) + ", #entries = " + std::to_string(declared) + " !";
}

std::string Message(const std::string& name, const std::string& body) {
  return "Kalvaro - " + name + " : " + body;
}

struct Snapshot {
  Bytes instance;
  Bytes simulator;
  Bytes vector;
  Bytes matrix;
};

class GroundInstance : public LoadedModule {
 protected:
  void SetUp() override {
    LoadedModule::SetUp();
    if (HasFatalFailure()) return;
    std::array<unsigned char, kCapabilityRecordSize> capability{};
    ASSERT_EQ(udmInit_(RecordMessage, AnswerQuery, capability.data()), kResultOk);
    // The host sizes the InstanceBlock from the capability record.
    std::uint16_t instanceSize = 0;
    std::memcpy(&instanceSize, capability.data() + kCapabilityInstanceSizeOffset, sizeof instanceSize);
    instance_ = std::make_unique<HostBlock>("instance", instanceSize);
    simulator_ = std::make_unique<HostBlock>("simulator", kSimulatorSize);
    vector_ = std::make_unique<HostBlock>("vector", kVectorSize);
    matrix_ = std::make_unique<HostBlock>("matrix", kMatrixSize);
    for (const HostBlock* block : {instance_.get(), simulator_.get(), vector_.get(), matrix_.get()}) {
      ASSERT_NE(block->handle(), nullptr) << block->label();
    }
    // Every byte starts out as a pattern, so that a write shows wherever it lands.
    instance_->fill(kInstanceFill);
    simulator_->fill(kSimulatorFill);
    vector_->fill(kVectorFill);
    matrix_->fill(kMatrixFill);
    SetSolverHandles(vector_->handle(), matrix_->handle());
    UseLayout(kOddOffsets);
    log_.watched = {instance_.get(), simulator_.get(), vector_.get(), matrix_.get()};
  }

  void SetSolverHandles(HGLOBAL vector, HGLOBAL matrix) {
    simulator_->put(kSimulatorVectorHandleOffset, vector);
    simulator_->put(kSimulatorMatrixHandleOffset, matrix);
  }

  void UseLayout(const SolverLayout& layout) {
    layout_ = layout;
    simulator_->put(kSimulatorValueOffsetAt, layout.valueOffset);
    simulator_->put(kSimulatorRhsOffsetAt, layout.rhsOffset);
    simulator_->put(kSimulatorFirstIndexOffsetAt, layout.firstIndexOffset);
    simulator_->put(kSimulatorSecondIndexOffsetAt, layout.secondIndexOffset);
    simulator_->put(kSimulatorMatrixValueOffsetAt, layout.matrixValueOffset);
  }

  // A block of the host's that does not lock: discardable, and discarded.
  HostBlock& DiscardedBlock(const char* label, SIZE_T size) {
    extras_.push_back(std::make_unique<HostBlock>(label, size, GMEM_MOVEABLE | GMEM_DISCARDABLE | GMEM_ZEROINIT));
    HostBlock& block = *extras_.back();
    EXPECT_NE(block.handle(), nullptr) << label;
    block.discard();
    return block;
  }

  std::int32_t Run(std::int32_t callType, const char* name = nullptr, const double* argument = nullptr,
                   double* result = nullptr) {
    return RunWith(callType, instance_->handle(), simulator_->handle(), name, argument, result);
  }

  // Every call, on every path, releases every lock it took.
  std::int32_t RunWith(std::int32_t callType, HGLOBAL instance, HGLOBAL simulator, const char* name,
                       const double* argument, double* result) {
    const std::int32_t code = udmMain64_(callType, name, argument, result, instance, simulator);
    for (const HostBlock* block : {instance_.get(), simulator_.get(), vector_.get(), matrix_.get()}) {
      EXPECT_EQ(block->lockCount(), 0u) << block->label() << " still locked after call type " << callType;
    }
    for (const auto& block : extras_) {
      EXPECT_EQ(block->lockCount(), 0u) << block->label() << " still locked after call type " << callType;
    }
    return code;
  }

  // The output value of call type 6 for an argument, or the sentinel if the
  // call writes none.
  double OutputValue(double argument, std::int32_t expectedCode = kResultOk) {
    double result = kResultSentinel;
    EXPECT_EQ(Run(kCallOutputValue, nullptr, &argument, &result), expectedCode);
    return result;
  }

  Snapshot Take() const { return {instance_->bytes(), simulator_->bytes(), vector_->bytes(), matrix_->bytes()}; }

  void ExpectUnchanged(const Snapshot& before) const {
    EXPECT_TRUE(SameBytes(before.instance, instance_->bytes())) << "instance";
    EXPECT_TRUE(SameBytes(before.simulator, simulator_->bytes())) << "simulator";
    EXPECT_TRUE(SameBytes(before.vector, vector_->bytes())) << "vector";
    EXPECT_TRUE(SameBytes(before.matrix, matrix_->bytes())) << "matrix";
  }

  void ExpectNoCallbacks() const {
    EXPECT_TRUE(log_.queries.empty());
    EXPECT_TRUE(log_.messages.empty());
  }

  // The MatrixBlock as it must look after call type 2 wrote the pattern.
  Bytes StampedMatrix(const Bytes& before) const {
    Bytes expected = before;
    for (std::size_t k = 0; k < std::size(kPattern); ++k) {
      Store<std::int32_t>(expected, layout_.firstIndexOffset + 4 * k, kPattern[k].firstIndex);
      Store<std::int32_t>(expected, layout_.secondIndexOffset + 4 * k, kPattern[k].secondIndex);
      Store<double>(expected, layout_.matrixValueOffset + 8 * k, kPattern[k].value);
    }
    return expected;
  }

  void SetDeclaredEntryCount(std::uint16_t count) { simulator_->put(kSimulatorMatrixEntryCountOffset, count); }

  std::unique_ptr<HostBlock> instance_;
  std::unique_ptr<HostBlock> simulator_;
  std::unique_ptr<HostBlock> vector_;
  std::unique_ptr<HostBlock> matrix_;
  std::vector<std::unique_ptr<HostBlock>> extras_;
  SolverLayout layout_ = kOddOffsets;
};

// ---- The frame ----

constexpr std::int32_t kEveryCallType[] = {1, 2, 3, 4, 5, 6, 0, 7, -1};

TEST_F(GroundInstance, MissingInstanceOrSimulatorHandleLocksNothing) {
  struct Case {
    const char* label;
    bool instance;
    bool simulator;
  };
  const Case kCases[] = {
      {"no instance", false, true}, {"no simulator", true, false}, {"neither", false, false}};
  const Snapshot before = Take();
  const char* const name = "M";
  const double argument = 1.0;
  for (const Case& c : kCases) {
    for (const std::int32_t callType : kEveryCallType) {
      SCOPED_TRACE(std::string(c.label) + ", call type " + std::to_string(callType));
      double result = kResultSentinel;
      EXPECT_EQ(RunWith(callType, c.instance ? instance_->handle() : nullptr,
                        c.simulator ? simulator_->handle() : nullptr, name, &argument, &result),
                kResultMissingHandle);
      EXPECT_EQ(BitsOf(result), BitsOf(kResultSentinel));
    }
  }
  ExpectUnchanged(before);
  ExpectNoCallbacks();
}

TEST_F(GroundInstance, InstanceOrSimulatorThatDoesNotLockGives28003) {
  HostBlock& lostInstance = DiscardedBlock("discarded instance", kGroundInstanceBlockSize);
  HostBlock& lostSimulator = DiscardedBlock("discarded simulator", kSimulatorSize);
  struct Case {
    const char* label;
    HGLOBAL instance;
    HGLOBAL simulator;
  };
  const Case kCases[] = {
      {"instance discarded", lostInstance.handle(), simulator_->handle()},
      {"simulator discarded", instance_->handle(), lostSimulator.handle()},
      {"both discarded", lostInstance.handle(), lostSimulator.handle()},
  };
  const Snapshot before = Take();
  const double argument = 1.0;
  for (const Case& c : kCases) {
    for (const std::int32_t callType : kEveryCallType) {
      SCOPED_TRACE(std::string(c.label) + ", call type " + std::to_string(callType));
      double result = kResultSentinel;
      EXPECT_EQ(RunWith(callType, c.instance, c.simulator, "M", &argument, &result), kResultLockFailed);
      EXPECT_EQ(BitsOf(result), BitsOf(kResultSentinel));
    }
  }
  ExpectUnchanged(before);
  ExpectNoCallbacks();
}

TEST_F(GroundInstance, CallTypesOutsideOneToSixDoNothing) {
  const Snapshot before = Take();
  const double argument = 1.0;
  for (const std::int32_t callType : {0, 7, 8, -1, 1000, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(callType);
    double result = kResultSentinel;
    EXPECT_EQ(Run(callType, "M", &argument, &result), kResultOk);
    EXPECT_EQ(BitsOf(result), BitsOf(kResultSentinel));
  }
  ExpectUnchanged(before);
  ExpectNoCallbacks();
}

// ---- Call type 1 ----

TEST_F(GroundInstance, InitialiseDeclaresTheCountsAndZeroesTheTorque) {
  // It touches neither solver block, so it works without them too.
  struct Case {
    const char* label;
    bool solverHandles;
  };
  for (const Case c : {Case{"with solver blocks", true}, Case{"without solver blocks", false}}) {
    SCOPED_TRACE(c.label);
    if (!c.solverHandles) SetSolverHandles(nullptr, nullptr);
    instance_->put(kGroundTorqueOffset, -0.0);
    const Snapshot before = Take();

    EXPECT_EQ(Run(kCallInitialise), kResultOk);

    Snapshot expected = before;
    Store<double>(expected.instance, kGroundTorqueOffset, 0.0);  // +0.0: the sign bit cleared too
    Store<std::uint16_t>(expected.simulator, kSimulatorHeaderCountAOffset, 1);
    Store<std::uint16_t>(expected.simulator, kSimulatorMatrixEntryCountOffset, 4);
    Store<std::uint16_t>(expected.simulator, kSimulatorHeaderCountBOffset, 0);
    ExpectUnchanged(expected);
    ExpectNoCallbacks();
  }
}

// ---- Call type 2 ----

TEST_F(GroundInstance, StampWritesThePatternAndTheBookkeeping) {
  for (const SolverLayout& layout : kLayouts) {
    SCOPED_TRACE(layout.label);
    UseLayout(layout);
    log_.queries.clear();
    ASSERT_EQ(Run(kCallInitialise), kResultOk);
    const Snapshot before = Take();

    EXPECT_EQ(Run(kCallStampMatrix), kResultOk);

    Snapshot expected = before;
    expected.matrix = StampedMatrix(before.matrix);
    Store<std::int32_t>(expected.instance, kGroundFirstEntryOffset, 0);
    Store<std::int32_t>(expected.instance, kGroundEntryCountOffset, 4);
    Store<std::int32_t>(expected.instance, kGroundTotalIndexCountOffset, 4);
    std::memcpy(expected.instance.data() + kGroundInstanceNameOffset, "Ground7", sizeof "Ground7");
    ExpectUnchanged(expected);
    EXPECT_TRUE(log_.messages.empty());

    ASSERT_EQ(log_.queries.size(), 1u);
    const QueryRecord& query = log_.queries[0];
    EXPECT_EQ(query.request, kQueryRequest);
    EXPECT_EQ(query.codeBits, BitsOf(4.0));
    EXPECT_EQ(query.operandBits, BitsOf(instance_->handle())) << "slot 1 holds the handle's own bits";
    EXPECT_EQ(query.targetOffset, kGroundInstanceNameOffset);
    EXPECT_EQ(query.size, kInstanceNameSize);
    EXPECT_EQ(query.lockCounts, (std::vector<UINT>{1, 1, 1, 1})) << "all four blocks locked during the request";
  }
}

TEST_F(GroundInstance, FailedNameRequestIsReportedAndTheEntriesStillWritten) {
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  log_.answer = std::string("Partial", sizeof "Partial");
  log_.answerResult = 1;
  const Snapshot before = Take();

  EXPECT_EQ(Run(kCallStampMatrix), kResultOk);

  EXPECT_TRUE(SameBytes(StampedMatrix(before.matrix), matrix_->bytes()));
  const Bytes instance = instance_->bytes();
  EXPECT_EQ(Load<std::int32_t>(instance, kGroundEntryCountOffset), 4);
  EXPECT_EQ(Load<std::int32_t>(instance, kGroundTotalIndexCountOffset), 4);
  ASSERT_EQ(log_.queries.size(), 1u);
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].level, 2);
  // The name is whatever the failed request left in the field.
  EXPECT_EQ(log_.messages[0].text, "Kalvaro - Partial : Error retrieving model instance name !");
}

TEST_F(GroundInstance, EntryCountMismatchIsReportedAtLevel3) {
  for (const std::uint16_t declared : {std::uint16_t{5}, std::uint16_t{0}, std::uint16_t{3}, std::uint16_t{65535}}) {
    SCOPED_TRACE(declared);
    log_.messages.clear();
    ASSERT_EQ(Run(kCallInitialise), kResultOk);
    SetDeclaredEntryCount(declared);
    const Snapshot before = Take();

    EXPECT_EQ(Run(kCallStampMatrix), kResultOk);

    EXPECT_TRUE(SameBytes(StampedMatrix(before.matrix), matrix_->bytes()));
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0].level, 3);
    EXPECT_EQ(log_.messages[0].text, Message("Ground7", MismatchBody(4, declared)));
  }
}

TEST_F(GroundInstance, OneStampCanSendBothMessagesInOrder) {
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  SetDeclaredEntryCount(5);
  log_.answer = std::string("Half", sizeof "Half");
  log_.answerResult = 7;

  EXPECT_EQ(Run(kCallStampMatrix), kResultOk);

  ASSERT_EQ(log_.messages.size(), 2u);
  EXPECT_EQ(log_.messages[0].level, 2);
  EXPECT_EQ(log_.messages[0].text, Message("Half", kNameFailureBody));
  EXPECT_EQ(log_.messages[1].level, 3);
  EXPECT_EQ(log_.messages[1].text, Message("Half", MismatchBody(4, 5)));
}

TEST_F(GroundInstance, LongNamesAreCutSoThatMessagesFit255Characters) {
  // Room for the name: 255 characters less the fixed parts, 51 in the
  // name-failure message and 129 in the mismatch message with one-digit counts.
  constexpr std::size_t kNameRoomFailure = 204;
  constexpr std::size_t kNameRoomMismatch = 126;
  struct Case {
    const char* label;
    std::size_t length;
    bool terminated;
  };
  const Case kCases[] = {
      {"fits both", 126, true},        {"fits the failure message", 127, true},
      {"fits the failure message exactly", 204, true}, {"fits neither", 205, true},
      {"longest name", 259, true},     {"unterminated field", 260, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::string name;
    for (std::size_t i = 0; i < c.length; ++i) name += static_cast<char>('a' + i % 26);
    log_.answer = c.terminated ? name + '\0' : name;
    log_.answerResult = 1;
    log_.messages.clear();
    ASSERT_EQ(Run(kCallInitialise), kResultOk);
    SetDeclaredEntryCount(5);

    EXPECT_EQ(Run(kCallStampMatrix), kResultOk);

    ASSERT_EQ(log_.messages.size(), 2u);
    EXPECT_EQ(log_.messages[0].text, Message(name.substr(0, kNameRoomFailure), kNameFailureBody));
    EXPECT_EQ(log_.messages[1].text, Message(name.substr(0, kNameRoomMismatch), MismatchBody(4, 5)));
    for (const MessageRecord& message : log_.messages) EXPECT_LE(message.text.size(), 255u);
  }
}

TEST_F(GroundInstance, StampWithoutCallbacksStillWritesTheEntries) {
  // UDMInit with nothing: no callback to ask or to tell.
  ASSERT_EQ(udmInit_(nullptr, nullptr, nullptr), kResultOk);
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  SetDeclaredEntryCount(5);
  const Snapshot before = Take();

  EXPECT_EQ(Run(kCallStampMatrix), kResultOk);

  EXPECT_TRUE(SameBytes(StampedMatrix(before.matrix), matrix_->bytes()));
  EXPECT_EQ(Load<std::int32_t>(instance_->bytes(), kGroundEntryCountOffset), 4);
  ExpectNoCallbacks();
}

TEST_F(GroundInstance, SecondUDMInitWithoutRecordReplacesBothCallbacks) {
  ASSERT_EQ(udmInit_(RecordOtherMessage, AnswerOtherQuery, nullptr), kResultOk);
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  log_.answerResult = 1;

  EXPECT_EQ(Run(kCallStampMatrix), kResultOk);

  ExpectNoCallbacks();
  EXPECT_EQ(log_.otherQueries.size(), 1u);
  ASSERT_EQ(log_.otherMessages.size(), 1u);
  EXPECT_EQ(log_.otherMessages[0].text, Message("Ground7", kNameFailureBody));
}

// ---- Solver blocks of call types 2, 3, 4 and 6 ----

TEST_F(GroundInstance, MissingSolverBlockHandleGives28195) {
  struct Case {
    const char* label;
    bool vector;
    bool matrix;
  };
  const Case kCases[] = {{"no vector", false, true}, {"no matrix", true, false}, {"neither", false, false}};
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  for (const Case& c : kCases) {
    SetSolverHandles(c.vector ? vector_->handle() : nullptr, c.matrix ? matrix_->handle() : nullptr);
    const Snapshot before = Take();
    for (const std::int32_t callType : {kCallStampMatrix, kCallEvaluate, kCallCheckBlocks}) {
      SCOPED_TRACE(std::string(c.label) + ", call type " + std::to_string(callType));
      EXPECT_EQ(Run(callType), kResultMissingHandle);
      ExpectUnchanged(before);
    }
  }
  ExpectNoCallbacks();
}

TEST_F(GroundInstance, SolverBlockThatDoesNotLockGives28003) {
  HostBlock& lostVector = DiscardedBlock("discarded vector", kVectorSize);
  HostBlock& lostMatrix = DiscardedBlock("discarded matrix", kMatrixSize);
  struct Case {
    const char* label;
    HGLOBAL vector;
    HGLOBAL matrix;
  };
  const Case kCases[] = {
      {"vector discarded", lostVector.handle(), matrix_->handle()},
      {"matrix discarded", vector_->handle(), lostMatrix.handle()},
      {"both discarded", lostVector.handle(), lostMatrix.handle()},
  };
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  for (const Case& c : kCases) {
    SetSolverHandles(c.vector, c.matrix);
    const Snapshot before = Take();
    for (const std::int32_t callType : {kCallStampMatrix, kCallEvaluate, kCallCheckBlocks}) {
      SCOPED_TRACE(std::string(c.label) + ", call type " + std::to_string(callType));
      EXPECT_EQ(Run(callType), kResultLockFailed);
      ExpectUnchanged(before);
    }
  }
  ExpectNoCallbacks();
}

TEST_F(GroundInstance, OutputValueNeedsALockableVectorBlockOnly) {
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  HostBlock& lostVector = DiscardedBlock("discarded vector", kVectorSize);
  HostBlock& lostMatrix = DiscardedBlock("discarded matrix", kMatrixSize);
  struct Case {
    const char* label;
    HGLOBAL vector;
    HGLOBAL matrix;
    std::int32_t code;
  };
  const Case kCases[] = {
      {"no vector", nullptr, matrix_->handle(), kResultMissingHandle},
      {"vector discarded", lostVector.handle(), matrix_->handle(), kResultLockFailed},
      {"no matrix", vector_->handle(), nullptr, kResultOk},
      {"matrix discarded", vector_->handle(), lostMatrix.handle(), kResultOk},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    SetSolverHandles(c.vector, c.matrix);
    const Snapshot before = Take();
    const double value = OutputValue(1.0, c.code);
    EXPECT_EQ(BitsOf(value), BitsOf(c.code == kResultOk ? 0.0 : kResultSentinel));
    ExpectUnchanged(before);
  }
}

TEST_F(GroundInstance, CheckBlocksLocksBothAndChangesNothing) {
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  const Snapshot before = Take();
  EXPECT_EQ(Run(kCallCheckBlocks), kResultOk);
  ExpectUnchanged(before);
  ExpectNoCallbacks();
}

// ---- Call type 3 ----

TEST_F(GroundInstance, EvaluateTakesTheTorqueBitForBitAndClearsTheRightHandSides) {
  const std::uint64_t kTorques[] = {
      BitsOf(7.5),
      BitsOf(-0.0),
      0x0000000000000001u,  // smallest subnormal
      0x7FF8000000000123u,  // NaN with a payload
      BitsOf(-std::numeric_limits<double>::infinity()),
      BitsOf(std::numeric_limits<double>::max()),
  };
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  for (const SolverLayout& layout : kLayouts) {
    UseLayout(layout);
    for (const std::uint64_t torque : kTorques) {
      SCOPED_TRACE(std::string(layout.label) + ", torque bits " + std::to_string(torque));
      vector_->fill(kVectorFill);  // right-hand sides hold something to clear
      vector_->put(layout.valueOffset + 8u * kGroundVariableGnd, 11.0);
      vector_->put(layout.valueOffset + 8u * kGroundVariableNul, -22.0);
      vector_->put(layout.valueOffset + 8u * kGroundVariableTorque, FromBits(torque));
      const Snapshot before = Take();

      EXPECT_EQ(Run(kCallEvaluate), kResultOk);

      Snapshot expected = before;
      Store<std::uint64_t>(expected.instance, kGroundTorqueOffset, torque);
      for (std::size_t variable = 0; variable < kGroundVariableCount; ++variable) {
        Store<double>(expected.vector, layout.rhsOffset + 8 * variable, 0.0);
      }
      ExpectUnchanged(expected);
      EXPECT_EQ(BitsOf(OutputValue(1.0)), torque) << "output 1 reports the torque";
    }
  }
  ExpectNoCallbacks();
}

TEST_F(GroundInstance, InstancesKeepTheirOwnTorque) {
  HostBlock other("other instance", kGroundInstanceBlockSize);
  ASSERT_NE(other.handle(), nullptr);
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  ASSERT_EQ(RunWith(kCallInitialise, other.handle(), simulator_->handle(), nullptr, nullptr, nullptr), kResultOk);
  EXPECT_EQ(BitsOf(OutputValue(1.0)), BitsOf(0.0)) << "0.0 until the first evaluation";

  vector_->put(layout_.valueOffset + 8u * kGroundVariableTorque, 7.5);
  ASSERT_EQ(Run(kCallEvaluate), kResultOk);
  vector_->put(layout_.valueOffset + 8u * kGroundVariableTorque, -2.0);
  ASSERT_EQ(RunWith(kCallEvaluate, other.handle(), simulator_->handle(), nullptr, nullptr, nullptr), kResultOk);
  EXPECT_EQ(other.lockCount(), 0u);

  EXPECT_EQ(OutputValue(1.0), 7.5);
  const double argument = 1.0;
  double result = kResultSentinel;
  EXPECT_EQ(RunWith(kCallOutputValue, other.handle(), simulator_->handle(), nullptr, &argument, &result),
            kResultOk);
  EXPECT_EQ(result, -2.0);
}

// ---- Call types 5 and 6 ----

TEST_F(GroundInstance, OutputNameMatchesOnlyM) {
  struct Case {
    const char* name;
    double match;
  };
  const Case kCases[] = {{"M", 1.0}, {"m", 0.0}, {"M ", 0.0}, {"", 0.0}, {"MM", 0.0},
                         {" M", 0.0}, {"GND", 0.0}, {"Nul", 0.0}, {nullptr, 0.0}};
  // No solver block is needed.
  SetSolverHandles(nullptr, nullptr);
  const Snapshot before = Take();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name == nullptr ? "null name" : std::string("\"") + c.name + "\"");
    double result = kResultSentinel;
    EXPECT_EQ(Run(kCallMatchOutputName, c.name, nullptr, &result), kResultOk);
    EXPECT_EQ(BitsOf(result), BitsOf(c.match));
  }
  ExpectUnchanged(before);
}

TEST_F(GroundInstance, NullResultOrArgumentGives28195AndWritesNothing) {
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  const Snapshot before = Take();
  const double argument = 1.0;
  double result = kResultSentinel;
  EXPECT_EQ(Run(kCallMatchOutputName, "M", nullptr, nullptr), kResultMissingHandle);
  EXPECT_EQ(Run(kCallOutputValue, nullptr, &argument, nullptr), kResultMissingHandle);
  EXPECT_EQ(Run(kCallOutputValue, nullptr, nullptr, &result), kResultMissingHandle);
  EXPECT_EQ(BitsOf(result), BitsOf(kResultSentinel));
  ExpectUnchanged(before);
}

TEST_F(GroundInstance, OutputValueByIndex) {
  struct Case {
    double argument;
    bool torque;  // else 0.0
    std::int32_t code;
  };
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInfinity = std::numeric_limits<double>::infinity();
  const Case kCases[] = {
      {1.0, true, kResultOk},
      {2.0, false, kResultOk},
      {1.9, true, kResultOk},            // truncated toward zero
      {1.0000001, true, kResultOk},
      {65537.0, true, kResultOk},        // only the low 16 bits count
      {65538.0, false, kResultOk},
      {-65535.0, true, kResultOk},       // 0xFFFF0001
      {3.0, false, kResultBadOutputIndex},
      {0.0, false, kResultBadOutputIndex},
      {0.99, false, kResultBadOutputIndex},
      {-0.5, false, kResultBadOutputIndex},
      {-1.0, false, kResultBadOutputIndex},
      {65536.0, false, kResultBadOutputIndex},
      {2147483647.0, false, kResultBadOutputIndex},  // low 16 bits 0xFFFF
      {4294967297.0, false, kResultBadOutputIndex},  // outside 32 bits: -2147483648, not 1
      {-2147483649.0, false, kResultBadOutputIndex},
      {1e20, false, kResultBadOutputIndex},
      {-1e20, false, kResultBadOutputIndex},
      {kNaN, false, kResultBadOutputIndex},
      {kInfinity, false, kResultBadOutputIndex},
      {-kInfinity, false, kResultBadOutputIndex},
  };
  ASSERT_EQ(Run(kCallInitialise), kResultOk);
  vector_->put(layout_.valueOffset + 8u * kGroundVariableTorque, 7.5);
  ASSERT_EQ(Run(kCallEvaluate), kResultOk);
  const Snapshot before = Take();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(BitsOf(OutputValue(c.argument, c.code)), BitsOf(c.torque ? 7.5 : 0.0));
  }
  ExpectUnchanged(before);
}

}  // namespace
