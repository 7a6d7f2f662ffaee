// One element instance's blocks as the check hands them to the module, and
// one observed UDMMain64 call on them: what it returned, which bytes it
// changed outside the slots it may write, which locks it took and released,
// what it read past the end of its InstanceBlock, and the messages and
// requests it sent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "guard_pages.h"
#include "kit/block_set.h"
#include "kit/host_services.h"
#include "lock_trace.h"

namespace rg::host {

// Two fill patterns: a slot that reads the same after runs with each was
// written by the module, whatever value it wrote.
inline constexpr unsigned char kGuardA = 0xA5;
inline constexpr unsigned char kGuardB = 0x5A;
// The result value sits between guard bytes of its own.
inline constexpr std::size_t kResultOffset = 8;
inline constexpr std::size_t kResultBufferSize = 24;

enum Area : std::size_t { kInstanceArea, kSimulatorArea, kVectorArea, kMatrixArea, kResultArea, kAreaCount };
inline constexpr const char* kAreaNames[kAreaCount] = {"InstanceBlock", "SimulatorBlock", "VectorBlock", "MatrixBlock",
                                                       "result value"};
inline constexpr std::size_t kBlockCount = 4;  // the areas that are global-memory blocks

struct Region {
  Span span;
  std::string name;
};

struct Allowed {
  Area area;
  Span span;
};

using Snapshot = std::array<std::vector<unsigned char>, kAreaCount>;
using LockCounts = std::array<unsigned, kBlockCount>;

class Fixture {
 public:
  Fixture(const ModuleFacts& facts, bool aligned, unsigned char guard, std::string name);
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  const ModuleFacts& facts() const { return facts_; }
  const BlockLayout& layout() const { return blocks_.layout(); }
  unsigned char guard() const { return blocks_.fill(); }
  const std::string& name() const { return name_; }
  BlockSet& blocks() { return blocks_; }
  GlobalBlock& block(Area area);
  const GlobalBlock& block(Area area) const;
  GlobalBlock& instance() { return blocks_.instance(); }
  GlobalBlock& simulator() { return blocks_.simulator(); }
  GlobalBlock& vector() { return blocks_.vector(); }
  GlobalBlock& matrix() { return blocks_.matrix(); }
  double* result() { return reinterpret_cast<double*>(resultBuffer_ + kResultOffset); }

  // How the host answers this instance's name request.
  void AnswerName(std::string name, std::int32_t failWith, bool terminated = true);
  void ResizeMatrix(std::size_t entries) { blocks_.ResizeMatrix(entries); }
  void SetValues(const std::vector<double>& values) { blocks_.SetValues(values.data(), values.size()); }

  void ResetResult();
  double ResultValue() const;
  bool ResultUntouched() const;

  // Where the module asked the host to put this instance's name: the
  // request's target within the InstanceBlock, once a call 2 has shown it.
  // The layout of an InstanceBlock is the element's own, so this is how the
  // host learns where any element keeps its name.
  const std::optional<std::size_t>& nameOffset() const { return nameOffset_; }
  void SetNameOffset(std::size_t offset) { nameOffset_ = offset; }
  // The name as it stands at nameOffset(), up to its terminator or the
  // field's end; empty while the offset is unknown.
  std::string StoredName() const;

  // The module gets its InstanceBlock in bytes that end at a no-access page.
  void GuardInstance();
  GuardedBytes* guardedInstance() { return guarded_.get(); }

  Snapshot Take() const;
  LockCounts Locks() const;
  std::vector<Region> Regions(Area area) const;

 private:
  const ModuleFacts& facts_;
  BlockSet blocks_;
  std::string name_;
  std::unique_ptr<GuardedBytes> guarded_;
  std::optional<std::size_t> nameOffset_;
  alignas(8) unsigned char resultBuffer_[kResultBufferSize] = {};
};

// One UDMMain64 call of a check: its arguments and the slots it may write.
struct Call {
  std::string label;
  std::int32_t callType = 0;
  const char* name = nullptr;
  const double* argument = nullptr;
  bool withResult = false;
  bool replaceInstance = false;
  ModuleMemoryHandle instance = nullptr;
  bool replaceSimulator = false;
  ModuleMemoryHandle simulator = nullptr;
  std::vector<Allowed> allowed;
  std::vector<Area> hostHolds;    // blocks the host holds a lock on across the call
  Area failingLock = kAreaCount;  // a block whose every lock by the module yields null
};

struct Observation {
  std::int32_t result = 0;
  std::vector<Problem> problems;  // writes, locks and message forms
  std::vector<MessageRecord> messages;
  std::vector<QueryRecord> queries;
  std::vector<LockEvent> locks;
  std::vector<GuardFault> pastInstance;  // with a guarded InstanceBlock
  Snapshot after;
};

Observation Observe(GroupContext& context, Fixture& fixture, const Call& call);

// The fixture after call type 1 (and 2 when `stamp`), its messages dropped.
std::unique_ptr<Fixture> Prepared(GroupContext& context, const std::string& name, bool stamp);

Call MakeCall(std::string label, std::int32_t callType, std::vector<Allowed> allowed);
Call WithArguments(Call call, const char* name, const double* argument);
// Arguments every call type accepts, so that only the fault under test differs.
Call FullCall(std::int32_t callType, const std::string& label, const char* name, const double* argument);
Allowed Whole(Area area, std::size_t size);
Allowed ResultSlot();

void ExpectResult(const Observation& observation, std::int32_t expected, const std::string& label,
                  std::vector<Problem>& problems);
// A call that should do nothing but return `expected`: no byte written, the
// result value untouched, no lock left.
void ExpectNothingDone(GroupContext& context, Fixture& fixture, Call call, std::int32_t expected,
                       std::vector<Problem>& problems);
void Append(std::vector<Problem>& problems, const std::vector<Problem>& more);

// Small text helpers shared by the groups.
std::string Plural(std::size_t count, const char* one, const char* many);
std::string HexBytes(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> Slice(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t count);
std::uint64_t Bits(double value);
std::string DescribeMessages(const std::vector<MessageRecord>& messages);
std::string CallLabel(std::int32_t callType, const std::string& what);

template <typename T>
T Decode(const std::vector<unsigned char>& bytes) {
  T value{};
  if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// The ground's output name with room behind it, for calls whose name is not
// what they check: a read past its terminator is the read group's to see,
// not a fault of the memory this host hands out.
inline constexpr char kPaddedOutputName[8] = "M";

}  // namespace rg::host
