/*
 * Loads a module and judges its entry points by calling them with prepared memory and looking at
 * what changed. The UDMMain64 checks build a Fixture filled with a guard pattern, make the judged
 * calls through Observe, which compares bytes and lock counts before and after, and hand the
 * problems to Judge, which prints and records one line. Checker::Run fixes the order: UDMInit
 * yields the InstanceBlock size and ListNodeInfo2 the variables, and later fixtures are built from
 * both. The normal sequence runs twice with different guards and offsets; its first trace is the
 * reference for matrix entries later.
 */
#include "host/checker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "host/declarations.h"
#include "host/global_block.h"
#include "host/host_services.h"
#include "host/module_api.h"

namespace rg::host {
namespace {

// Two guard patterns: a slot that reads the same after runs with each was
// written by the module, whatever value it wrote.
constexpr unsigned char kGuardA = 0xA5;
// The bitwise complement of kGuardA, so a byte nobody wrote differs between the two runs. It also
// exposes a stray write that happens to store one of the patterns: storing 0xA5 changes nothing in
// the first run but shows in the second.
constexpr unsigned char kGuardB = 0x5A;
// Guard bytes after every block and between the arrays of a block.
constexpr std::size_t kGap = 32;
constexpr std::size_t kSimulatorBlockSize = 64;
// The result value sits between guard bytes of its own.
constexpr std::size_t kResultOffset = 8;
// Eight guard bytes, the 8-byte double, eight guard bytes: the value is bytes 8-15, and a write
// one element too early or too late lands in bytes that are watched.
constexpr std::size_t kResultBufferSize = 24;

// Both this limit and kDescriptionLimit count characters without the terminator, since they are
// compared with std::string sizes.
constexpr std::size_t kMessageLimit = 255;
constexpr const char kFamilyPrefix[] = "Kalvaro - ";
constexpr const char kNameSeparator[] = " : ";
// This level and the next are the ones at which CheckNameFailure and CheckCountMismatch expect
// their single message.
constexpr std::int32_t kLevelNameFailure = 2;
constexpr std::int32_t kLevelCountMismatch = 3;
constexpr std::size_t kDescriptionLimit = 63;

// The order is shared by kAreaNames, Snapshot and LockCounts, so all of them change together. The
// result value must stay last: loops that stop at kBlockCount take the four areas before it as the
// blocks that have a lock count.
enum Area : std::size_t { kInstanceArea, kSimulatorArea, kVectorArea, kMatrixArea, kResultArea, kAreaCount };
constexpr const char* kAreaNames[kAreaCount] = {"InstanceBlock", "SimulatorBlock", "VectorBlock", "MatrixBlock",
                                                "result value"};
constexpr std::size_t kBlockCount = 4;  // the areas that are global-memory blocks

// Half-open, with `end` the first byte behind the interval: {3, 11} holds bytes 3 to 10. Equal
// ends hold nothing, which is what the slot functions of Layout give for a count of 0.
struct Interval {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool Contains(std::size_t offset) const { return offset >= begin && offset < end; }
};

// A named stretch of an area, used only to word a problem. Whether a write is permitted is decided
// by Allowed, not by the region it falls in.
struct Region {
  Interval span;
  std::string name;
};

// Bytes that one call may change. The area belongs to it because offsets start at 0 again in each
// area.
struct Allowed {
  Area area;
  Interval span;
};

using Snapshot = std::array<std::vector<unsigned char>, kAreaCount>;
using LockCounts = std::array<unsigned, kBlockCount>;

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// `end` is exclusive in the arguments and inclusive in the text: 24 and 27 give "bytes 24-26", 24
// and 25 give "byte 24". The range must hold at least one byte, or end - 1 would name a byte
// before it.
std::string ByteRange(std::size_t begin, std::size_t end) {
  return end - begin == 1 ? "byte " + std::to_string(begin)
                          : "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1);
}

std::string HexBytes(const std::vector<unsigned char>& bytes) {
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    (void)std::snprintf(pair, sizeof pair, "%02x", bytes[i]);  // two digits, always room
    if (i != 0) text += ' ';
    text += pair;
  }
  return text;
}

// A range that does not lie wholly inside `bytes` gives an empty vector, never a shortened one.
// The offset is compared first, so that the subtraction for the count cannot wrap below zero.
std::vector<unsigned char> Slice(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t count) {
  if (offset > bytes.size() || count > bytes.size() - offset) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

template <typename T>
T Decode(const std::vector<unsigned char>& bytes) {
  // Copies bytes instead of casting a pointer, because slots in the odd layout are not aligned for
  // T. A vector of any other size than T, such as the empty one from a failed Slice, gives zero.
  T value{};
  if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// Gives a double's bit pattern so that values can be compared exactly. With == a NaN would differ
// from itself and -0.0 would equal 0.0; by their bits the first pair is equal and the second is
// not.
std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Whether `text` holds `value` as a whole decimal number.
bool ContainsNumber(const std::string& text, long long value) {
  const std::string digits = std::to_string(value);
  // A hit counts only if no digit touches it on either side. Looking for 12 in "112 of 12", the
  // hit at position 1 follows a digit and is passed over, and the one at position 7 is accepted.
  // The search resumes one character on, not behind the hit, so overlapping hits are tried too.
  for (std::size_t at = text.find(digits); at != std::string::npos; at = text.find(digits, at + 1)) {
    const bool startsClean = at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const std::size_t after = at + digits.size();
    const bool endsClean = after == text.size() || !std::isdigit(static_cast<unsigned char>(text[after]));
    if (startsClean && endsClean) return true;
  }
  return false;
}

// Keeps the first problem of each text and the order in which they came. Only the text decides,
// not the aspect. The checks rely on it: the same fault seen in both runs is added twice and
// printed once.
void Deduplicate(std::vector<Problem>& problems) {
  std::set<std::string> seen;
  std::vector<Problem> unique;
  for (Problem& problem : problems) {
    if (seen.insert(problem.text).second) unique.push_back(std::move(problem));
  }
  problems = std::move(unique);
}

// What the checker learnt about the module before the first UDMMain64 call.
struct ModuleFacts {
  // Points into the Checker's own ModuleApi, so the facts must not be used after it. The facts
  // fill up step by step: this pointer in Run, the size in CheckInit, the two lists in
  // CheckDeclarations.
  const ModuleApi* api = nullptr;
  std::size_t instanceSize = 0;
  std::vector<Declaration> declarations;
  std::vector<std::size_t> outputVariables;  // the variable of output k + 1
  std::size_t variables() const { return declarations.size(); }
};

// Where the host puts the element's slots. The odd layout has every slot at
// an odd or otherwise unaligned offset, the aligned one at multiples of 8.
struct Layout {
  bool aligned = false;
  unsigned char guard = kGuardA;
  std::size_t variables = 0;
  std::size_t valueOffset = 0;
  std::size_t rhsOffset = 0;
  std::size_t vectorSize = 0;
  std::size_t entries = 0;
  std::size_t firstIndexOffset = 0;
  std::size_t secondIndexOffset = 0;
  std::size_t matrixValueOffset = 0;
  std::size_t matrixSize = 0;

  // The module learns these five offsets through 16-bit fields, so each must be at most 65535. The
  // value array of the matrix lies furthest back in the MatrixBlock: in the odd layout it starts
  // at 74 + 8 * entries, so 8182 entries still fit (65530) and 8183 do not (65538).
  bool Fits() const {
    constexpr std::size_t kMax = std::numeric_limits<std::uint16_t>::max();
    return valueOffset <= kMax && rhsOffset <= kMax && firstIndexOffset <= kMax && secondIndexOffset <= kMax &&
           matrixValueOffset <= kMax;
  }
  // Value and right-hand-side slots are 8-byte doubles, the two index arrays hold 4-byte integers.
  // With three variables in the odd layout, value slot 2 is bytes 19-26.
  Interval ValueSlot(std::size_t variable) const { return {valueOffset + 8 * variable, valueOffset + 8 * variable + 8}; }
  Interval RhsSlot(std::size_t variable) const { return {rhsOffset + 8 * variable, rhsOffset + 8 * variable + 8}; }
  Interval RhsSlots() const { return {rhsOffset, rhsOffset + 8 * variables}; }
  Interval FirstIndices(std::size_t count) const { return {firstIndexOffset, firstIndexOffset + 4 * count}; }
  Interval SecondIndices(std::size_t count) const { return {secondIndexOffset, secondIndexOffset + 4 * count}; }
  Interval EntryValues(std::size_t count) const { return {matrixValueOffset, matrixValueOffset + 8 * count}; }
};

// The next multiple of 8, or the value itself if it is one already: 41 gives 48 and 40 gives 40.
std::size_t RoundUp8(std::size_t value) { return (value + 7) / 8 * 8; }

// Places each array behind the one before it with at least kGap guard bytes between, so that
// running past one array hits guard bytes before the next. Odd layout, three variables: values at
// 3, right-hand sides at 3 + 24 + 32 + 7 = 66, size 122. Four entries: first indices at 5, second
// at 55, values at 106, size 170. Aligned, the same counts give 8, 64 and 120, then 8, 56, 104 and
// 168.
Layout MakeLayout(bool aligned, unsigned char guard, std::size_t variables, std::size_t entries) {
  Layout layout;
  layout.aligned = aligned;
  layout.guard = guard;
  layout.variables = variables;
  layout.valueOffset = aligned ? 8 : 3;
  layout.rhsOffset = aligned ? RoundUp8(layout.valueOffset + 8 * variables + kGap)
                             : layout.valueOffset + 8 * variables + kGap + 7;
  layout.vectorSize = layout.rhsOffset + 8 * variables + kGap;
  layout.entries = entries;
  layout.firstIndexOffset = aligned ? 8 : 5;
  layout.secondIndexOffset = aligned ? RoundUp8(layout.firstIndexOffset + 4 * entries + kGap)
                                     : layout.firstIndexOffset + 4 * entries + kGap + 2;
  layout.matrixValueOffset = aligned ? RoundUp8(layout.secondIndexOffset + 4 * entries + kGap)
                                     : layout.secondIndexOffset + 4 * entries + kGap + 3;
  layout.matrixSize = layout.matrixValueOffset + 8 * entries + kGap;
  return layout;
}

// One element instance's blocks as the host hands them to the module, every
// byte that the host does not set holding the guard pattern.
class Fixture {
 public:
  // Starts with no room for matrix entries, since their number is known only after call type 1;
  // ResizeMatrix follows then. `facts` is kept by reference and must outlive the fixture.
  Fixture(const ModuleFacts& facts, bool aligned, unsigned char guard, std::string name)
      : facts_(facts), layout_(MakeLayout(aligned, guard, facts.variables(), 0)), name_(std::move(name)) {
    instance_ = GlobalBlock(facts.instanceSize + kGap);
    simulator_ = GlobalBlock(kSimulatorBlockSize);
    vector_ = GlobalBlock(layout_.vectorSize);
    matrix_ = GlobalBlock(layout_.matrixSize);
    // Filling comes before WriteSimulatorFields, which would otherwise be overwritten. Fields that
    // the host does not set, such as the entry count, keep the guard until the module writes them.
    instance_.Fill(guard);
    simulator_.Fill(guard);
    vector_.Fill(guard);
    matrix_.Fill(guard);
    WriteSimulatorFields();
    ResetResult();
    AnswerName(name_, 0);
  }
  // Takes back the registration AnswerName made, so that the host services keep no entry for the
  // handle of a block that is about to go.
  ~Fixture() { HostServices::Get().ForgetInstance(instance_.handle()); }
  // A copy would share the instance handle, and the first of the two to be destroyed would
  // withdraw the registration from the other. Functions therefore pass a Fixture by reference or
  // in a unique_ptr.
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  const ModuleFacts& facts() const { return facts_; }
  const Layout& layout() const { return layout_; }
  const std::string& name() const { return name_; }
  GlobalBlock& instance() { return instance_; }
  GlobalBlock& simulator() { return simulator_; }
  GlobalBlock& vector() { return vector_; }
  GlobalBlock& matrix() { return matrix_; }
  // Points at byte 8 of a buffer aligned to 8, so the result is an aligned double in both layouts;
  // only the block slots are deliberately misaligned.
  double* result() { return reinterpret_cast<double*>(resultBuffer_ + kResultOffset); }

  // Sets what the host services answer when the module asks for this instance's name; a `failWith`
  // other than 0 makes the request fail. It can be called again between calls to change the
  // answer, and `name_` follows so that message checks compare with the same name.
  void AnswerName(std::string name, std::int32_t failWith) {
    name_ = std::move(name);
    HostServices::Get().SetInstance(instance_.handle(), {name_, facts_.instanceSize, failWith});
  }

  // A MatrixBlock with room for `entries` entries, as a host allocates one
  // once call type 1 has declared the count.
  void ResizeMatrix(std::size_t entries) {
    // The vector part of the layout depends only on the variables and comes out unchanged, so the
    // VectorBlock stays valid with its contents. The new MatrixBlock has its own handle and
    // offsets, which is why the SimulatorBlock fields are written again. The count fields the
    // module wrote there stay as they are.
    layout_ = MakeLayout(layout_.aligned, layout_.guard, facts_.variables(), entries);
    matrix_ = GlobalBlock(layout_.matrixSize);
    matrix_.Fill(layout_.guard);
    WriteSimulatorFields();
  }

  // Expects one value per variable: more would run on into the guard bytes and the right-hand-side
  // slots.
  void SetValues(const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) vector_.Put(layout_.valueOffset + 8 * i, values[i]);
  }

  // Call this before a call whose result matters. Otherwise the value left by the previous call
  // could pass for an answer of this one.
  void ResetResult() { std::memset(resultBuffer_, layout_.guard, sizeof resultBuffer_); }

  double ResultValue() const {
    double value = 0.0;
    std::memcpy(&value, resultBuffer_ + kResultOffset, sizeof value);
    return value;
  }

  // Looks at the whole buffer, so a write beside the value counts as touching it too. It is
  // meaningful only if ResetResult ran before the call.
  bool ResultUntouched() const {
    return std::all_of(std::begin(resultBuffer_), std::end(resultBuffer_),
                       [this](unsigned char byte) { return byte == layout_.guard; });
  }

  // Copies every byte the module could be judged on, the result buffer with its guards included.
  // Observe takes one before and one after a call and compares them area by area.
  Snapshot Take() const {
    Snapshot snapshot;
    snapshot[kInstanceArea] = instance_.Read();
    snapshot[kSimulatorArea] = simulator_.Read();
    snapshot[kVectorArea] = vector_.Read();
    snapshot[kMatrixArea] = matrix_.Read();
    snapshot[kResultArea].assign(std::begin(resultBuffer_), std::end(resultBuffer_));
    return snapshot;
  }

  // In the order of Area, since AddLockProblems uses the same index for the count and for the name
  // in kAreaNames.
  LockCounts Locks() const {
    return {instance_.lockCount(), simulator_.lockCount(), vector_.lockCount(), matrix_.lockCount()};
  }

  std::vector<Region> Regions(Area area) const;

 private:
  // Must run again whenever a block is replaced or an offset changes. The casts to 16 bits cut
  // larger offsets, so Layout::Fits has to hold before a module is called with them.
  void WriteSimulatorFields() {
    simulator_.Put<ModuleMemoryHandle>(kSimulatorVectorHandleOffset, vector_.handle());
    simulator_.Put<ModuleMemoryHandle>(kSimulatorMatrixHandleOffset, matrix_.handle());
    simulator_.Put(kSimulatorValueOffsetAt, static_cast<std::uint16_t>(layout_.valueOffset));
    simulator_.Put(kSimulatorRhsOffsetAt, static_cast<std::uint16_t>(layout_.rhsOffset));
    simulator_.Put(kSimulatorFirstIndexOffsetAt, static_cast<std::uint16_t>(layout_.firstIndexOffset));
    simulator_.Put(kSimulatorSecondIndexOffsetAt, static_cast<std::uint16_t>(layout_.secondIndexOffset));
    simulator_.Put(kSimulatorMatrixValueOffsetAt, static_cast<std::uint16_t>(layout_.matrixValueOffset));
  }

  const ModuleFacts& facts_;
  Layout layout_;
  std::string name_;
  GlobalBlock instance_;
  GlobalBlock simulator_;
  GlobalBlock vector_;
  GlobalBlock matrix_;
  alignas(8) unsigned char resultBuffer_[kResultBufferSize] = {};
};

// Adds one region per slot, numbered from 0, so that a problem can say which variable or entry was
// hit.
void AddSlots(std::vector<Region>& regions, std::size_t offset, std::size_t count, std::size_t width,
              const std::string& what) {
  for (std::size_t i = 0; i < count; ++i) {
    regions.push_back({{offset + width * i, offset + width * (i + 1)}, what + " " + std::to_string(i)});
  }
}

// Names the stretches of an area from the current layout, so it is asked again for each area of
// each call: after ResizeMatrix the matrix regions are different ones.
std::vector<Region> Fixture::Regions(Area area) const {
  std::vector<Region> regions;
  switch (area) {
    case kInstanceArea:
      regions.push_back({{0, facts_.instanceSize}, "its own bytes"});
      regions.push_back({{facts_.instanceSize, facts_.instanceSize + kGap},
                         "past the " + std::to_string(facts_.instanceSize) + " bytes the module asked for"});
      break;
    case kSimulatorArea:
      // These ranges cover the 64 bytes without a gap, so a stray write into the SimulatorBlock is
      // named by its field. They must match the offsets that WriteSimulatorFields uses.
      regions = {{{0, 2}, "host bytes 0-1"},       {{2, 4}, "headerCountA"},       {{4, 6}, "matrixEntryCount"},
                 {{6, 8}, "headerCountB"},         {{8, 16}, "vectorHandle"},      {{16, 18}, "host bytes 16-17"},
                 {{18, 20}, "valueOffset"},        {{20, 30}, "host bytes 20-29"}, {{30, 32}, "rhsOffset"},
                 {{32, 40}, "matrixHandle"},       {{40, 42}, "firstIndexOffset"}, {{42, 44}, "secondIndexOffset"},
                 {{44, 46}, "matrixValueOffset"},  {{46, kSimulatorBlockSize}, "host bytes from 46 on"}};
      break;
    case kVectorArea: {
      const Interval values = {layout_.valueOffset, layout_.valueOffset + 8 * layout_.variables};
      const Interval rhs = layout_.RhsSlots();
      AddSlots(regions, values.begin, layout_.variables, 8, "value slot");
      AddSlots(regions, rhs.begin, layout_.variables, 8, "right-hand-side slot");
      regions.push_back({{0, values.begin}, "guard before the value slots"});
      regions.push_back({{values.end, rhs.begin}, "guard past the value slots"});
      regions.push_back({{rhs.end, layout_.vectorSize}, "guard past the right-hand-side slots"});
      break;
    }
    case kMatrixArea: {
      const std::size_t n = layout_.entries;
      AddSlots(regions, layout_.firstIndexOffset, n, 4, "first index of entry");
      AddSlots(regions, layout_.secondIndexOffset, n, 4, "second index of entry");
      AddSlots(regions, layout_.matrixValueOffset, n, 8, "value of entry");
      regions.push_back({{0, layout_.firstIndexOffset}, "guard before the first index array"});
      regions.push_back({{layout_.FirstIndices(n).end, layout_.secondIndexOffset}, "guard past the first index array"});
      regions.push_back({{layout_.SecondIndices(n).end, layout_.matrixValueOffset}, "guard past the second index array"});
      regions.push_back({{layout_.EntryValues(n).end, layout_.matrixSize}, "guard past the value array"});
      break;
    }
    case kResultArea:
      regions.push_back({{kResultOffset, kResultOffset + 8}, "the value"});
      break;
    default: break;
  }
  return regions;
}

// The first region holding the offset wins. The fallback serves the result value, whose
// surrounding guard bytes have no region of their own.
std::string RegionName(const std::vector<Region>& regions, std::size_t offset) {
  for (const Region& region : regions) {
    if (region.span.Contains(offset)) return region.name;
  }
  return "guard bytes";
}

// One UDMMain64 call of a check: its arguments and the slots it may write.
struct Call {
  std::string label;
  std::int32_t callType = 0;
  const char* name = nullptr;
  const double* argument = nullptr;
  bool withResult = false;
  // Tells a handle replaced by null from one not replaced at all. With the flag set and `instance`
  // left at its default, the module gets a null handle; without it Observe passes the fixture's
  // own. The simulator pair works the same way.
  bool replaceInstance = false;
  ModuleMemoryHandle instance = nullptr;
  bool replaceSimulator = false;
  ModuleMemoryHandle simulator = nullptr;
  std::vector<Allowed> allowed;
};

// What one call showed. `problems` holds only faults that can be judged for any call; the result
// code, the number of messages and the values are left to the check that knows what to expect.
struct Observation {
  std::int32_t result = 0;
  std::vector<Problem> problems;  // writes, locks and message forms
  std::vector<MessageRecord> messages;
  std::vector<QueryRecord> queries;
  Snapshot after;
};

// Compares the area byte by byte and reports changed bytes outside `allowed` as one problem per
// area, however many there are.
void AddWriteProblems(const Fixture& fixture, Area area, const std::vector<unsigned char>& before,
                      const std::vector<unsigned char>& after, const std::vector<Interval>& allowed,
                      const std::string& label, std::vector<Problem>& problems) {
  struct Run {
    std::size_t begin;
    std::size_t end;
    std::string region;
  };
  const std::vector<Region> regions = fixture.Regions(area);
  std::vector<Run> runs;
  const std::size_t size = std::min(before.size(), after.size());
  for (std::size_t i = 0; i < size; ++i) {
    if (before[i] == after[i]) continue;
    if (std::any_of(allowed.begin(), allowed.end(), [i](const Interval& span) { return span.Contains(i); })) continue;
    std::string region = RegionName(regions, i);
    // Neighbouring bytes join only within one region, so a write across a border names both sides.
    // In the odd layout with three variables, changed bytes 24-29 become "bytes 24-26 (value slot
    // 2), bytes 27-29 (guard past the value slots)".
    if (!runs.empty() && runs.back().end == i && runs.back().region == region) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1, std::move(region)});
    }
  }
  if (runs.empty()) return;
  std::string text = label + " wrote outside its slots: " + kAreaNames[area] + " ";
  constexpr std::size_t kShown = 3;
  for (std::size_t i = 0; i < runs.size() && i < kShown; ++i) {
    if (i != 0) text += ", ";
    text += ByteRange(runs[i].begin, runs[i].end) + " (" + runs[i].region + ")";
  }
  // At most three ranges are spelled out, so a module that overwrites a whole block still gives a
  // readable line.
  if (runs.size() > kShown) text += " and " + Plural(runs.size() - kShown, "more range", "more ranges");
  problems.push_back({Aspect::kWrites, text});
}

void AddLockProblems(const LockCounts& before, const LockCounts& after, const std::string& label,
                     std::vector<Problem>& problems) {
  for (std::size_t block = 0; block < kBlockCount; ++block) {
    // Counts are compared with those before the call, not with zero, so a lock left by an earlier
    // call is not charged to this one. They are unsigned, hence one branch per direction: the
    // smaller is always taken from the larger.
    if (after[block] > before[block]) {
      problems.push_back({Aspect::kLocks, label + " left the " + kAreaNames[block] + " locked (" +
                                              Plural(after[block] - before[block], "lock", "locks") +
                                              " more than before the call)"});
    } else if (after[block] < before[block]) {
      problems.push_back({Aspect::kLocks, label + " released " +
                                              Plural(before[block] - after[block], "lock", "locks") + " of the " +
                                              kAreaNames[block] + " that it had not taken"});
    }
  }
}

// A message must fit 255 characters and begin with the family prefix, the
// instance name (cut only where the whole would not fit) and " : ".
void AddMessageFormProblems(const std::string& instanceName, const MessageRecord& message, const std::string& label,
                            std::vector<Problem>& problems) {
  const std::string level = "level " + std::to_string(message.level);
  // Without a terminator the end of the text is unknown, so its length and form are not judged.
  if (!message.terminated) {
    problems.push_back({Aspect::kMessages, label + " sent a message at " + level + " with no terminator within " +
                                               std::to_string(kMessageReadLimit) + " bytes"});
    return;
  }
  const std::string& text = message.text;
  if (text.size() > kMessageLimit) {
    problems.push_back({Aspect::kMessages, label + " sent a message of " + std::to_string(text.size()) +
                                               " characters at " + level + ", more than " +
                                               std::to_string(kMessageLimit)});
  }
  // Leaves out the terminator that sizeof counts, which makes the prefix 10 characters long.
  const std::size_t prefixLength = sizeof kFamilyPrefix - 1;
  if (text.compare(0, prefixLength, kFamilyPrefix) != 0) {
    problems.push_back({Aspect::kMessages, label + " sent a message at " + level + " that does not begin with \"" +
                                               kFamilyPrefix + "\": " + QuoteText(text.c_str(), 80)});
    return;
  }
  // Finds how much of the instance name the message repeats. The bound on the text also keeps
  // prefixLength + common at or below its size, which the compare calls further down need: a start
  // behind the end would throw.
  std::size_t common = 0;
  while (common < instanceName.size() && prefixLength + common < text.size() &&
         text[prefixLength + common] == instanceName[common]) {
    ++common;
  }
  // Tries the longest match first and then shorter ones, because the separator may begin with a
  // character that the name has as well. For the name "a b" cut to "a", the text "a : x" matches
  // two characters, the blank included; the separator is found only with one character kept.
  for (std::size_t kept = common + 1; kept-- > 0;) {
    if (text.compare(prefixLength + kept, sizeof kNameSeparator - 1, kNameSeparator) != 0) continue;
    // A shortened name is accepted only in a message that uses all 255 characters, since otherwise
    // more of the name would have fitted.
    if (kept < instanceName.size() && text.size() < kMessageLimit) {
      problems.push_back({Aspect::kMessages, label + " cut the instance name to " + std::to_string(kept) + " of " +
                                                 std::to_string(instanceName.size()) +
                                                 " characters in a message that had room for more"});
    }
    return;
  }
  problems.push_back({Aspect::kMessages, label + " sent a message at " + level +
                                             " that does not go on with the instance name and \" : \": " +
                                             QuoteText(text.c_str(), 80)});
}

// Makes one call and judges what is common to all calls: bytes written outside `allowed`, locks
// left or released, and the form of each message. Messages and requests still waiting from before
// are thrown away first, so those collected afterwards belong to this call alone.
Observation Observe(Fixture& fixture, const Call& call) {
  HostServices& services = HostServices::Get();
  (void)services.TakeMessages();
  (void)services.TakeQueries();
  // Anything the host itself changes for a call must be written before this point, or it would be
  // charged to the module.
  const Snapshot before = fixture.Take();
  const LockCounts locksBefore = fixture.Locks();

  Observation observation;
  // Handles are looked up per call, so a block replaced since the last call is passed with its
  // present handle.
  const ModuleMemoryHandle instance = call.replaceInstance ? call.instance : fixture.instance().handle();
  const ModuleMemoryHandle simulator = call.replaceSimulator ? call.simulator : fixture.simulator().handle();
  observation.result = fixture.facts().api->UDMMain64(call.callType, call.name, call.argument,
                                                      call.withResult ? fixture.result() : nullptr, instance,
                                                      simulator);
  observation.after = fixture.Take();
  const LockCounts locksAfter = fixture.Locks();
  observation.messages = services.TakeMessages();
  observation.queries = services.TakeQueries();

  for (std::size_t area = 0; area < kAreaCount; ++area) {
    std::vector<Interval> allowed;
    for (const Allowed& entry : call.allowed) {
      if (entry.area == area) allowed.push_back(entry.span);
    }
    AddWriteProblems(fixture, static_cast<Area>(area), before[area], observation.after[area], allowed, call.label,
                     observation.problems);
  }
  AddLockProblems(locksBefore, locksAfter, call.label, observation.problems);
  for (const MessageRecord& message : observation.messages) {
    AddMessageFormProblems(fixture.name(), message, call.label, observation.problems);
  }
  return observation;
}

// Adds a problem only when the code differs, and gives both codes with their meaning so that the
// line can be read without a table.
void ExpectResult(const Observation& observation, std::int32_t expected, const std::string& label,
                  std::vector<Problem>& problems) {
  if (observation.result == expected) return;
  problems.push_back({Aspect::kResult, label + " returned " + std::to_string(observation.result) + " (" +
                                           ResultCodeMeaning(observation.result) + "), expected " +
                                           std::to_string(expected) + " (" + ResultCodeMeaning(expected) + ")"});
}

std::string DescribeMessages(const std::vector<MessageRecord>& messages) {
  if (messages.empty()) return "no message";
  std::string text = Plural(messages.size(), "message", "messages") + ":";
  for (const MessageRecord& message : messages) {
    text += " level " + std::to_string(message.level) + " " + QuoteText(message.text.c_str(), 100);
  }
  return text;
}

Allowed Whole(Area area, std::size_t size) { return {area, {0, size}}; }

// Everything one fresh instance showed in the normal sequence of calls.
struct NamedCall {
  // The label names the call in problem texts. It must be the same in both runs, because MergeRuns
  // and Deduplicate recognise a repeated problem by its text.
  std::string label;
  std::string what;
  double expected = 0.0;
  std::int32_t expectedResult = kResultOk;
  Observation observation;
  double value = 0.0;
  // Tells a wrong answer from none at all: when true, `value` is only the guard pattern read as a
  // double.
  bool untouched = false;
};

// Collected by RunSequence and judged afterwards by CheckSequence, which needs both runs side by
// side. If `layoutFits` is false, everything from call 2 on is empty and must not be indexed.
struct RunTrace {
  Layout layout;
  std::string name;
  ModuleMemoryHandle instanceHandle = nullptr;
  Observation call1;
  std::vector<unsigned char> counts;  // SimulatorBlock bytes 2-7 after call 1
  std::size_t declaredEntries = 0;
  bool layoutFits = true;
  Observation call2;
  std::vector<std::array<std::vector<unsigned char>, 3>> entries;  // after call 2
  Observation call4;
  std::vector<double> values;  // what the host put in the value slots
  Observation call3;
  std::vector<std::vector<unsigned char>> rhs;  // after call 3
  std::vector<NamedCall> names;                 // call 5
  std::vector<NamedCall> outputs;               // call 6 for each output
  std::vector<NamedCall> badIndices;            // call 6 with indices no output has
  std::vector<NamedCall> otherTypes;            // call types outside 1..6
};

// Cuts out first index, second index and value of each entry as raw bytes. They stay undecoded so
// that two runs can be compared exactly and a half-written value is noticed as well.
std::vector<std::array<std::vector<unsigned char>, 3>> EntryBytes(const Layout& layout, const Snapshot& snapshot,
                                                                  std::size_t count) {
  std::vector<std::array<std::vector<unsigned char>, 3>> entries(count);
  const std::vector<unsigned char>& matrix = snapshot[kMatrixArea];
  for (std::size_t k = 0; k < count; ++k) {
    entries[k][0] = Slice(matrix, layout.firstIndexOffset + 4 * k, 4);
    entries[k][1] = Slice(matrix, layout.secondIndexOffset + 4 * k, 4);
    entries[k][2] = Slice(matrix, layout.matrixValueOffset + 8 * k, 8);
  }
  return entries;
}

// Distinct, exactly representable values for the element's variables.
std::vector<double> VariableValues(std::size_t count) {
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Gives 1.25, -2.5, 3.75, -5.0 and so on. Since no two are equal, an output that reports the
    // wrong variable shows a wrong value.
    values[i] = (i % 2 == 0 ? 1.0 : -1.0) * 1.25 * static_cast<double>(i + 1);
  }
  return values;
}

// Leaves name, argument and result null, which is how the normal sequence makes call types 1 to 4.
Call MakeCall(std::string label, std::int32_t callType, std::vector<Allowed> allowed) {
  Call call;
  call.label = std::move(label);
  call.callType = callType;
  call.allowed = std::move(allowed);
  return call;
}

// Stores the pointers only, so the text and the number behind them must live until Observe has
// made the call.
Call WithArguments(Call call, const char* name, const double* argument) {
  call.name = name;
  call.argument = argument;
  call.withResult = true;
  return call;
}

// The order matters: the result is reset to the guard before the call, and read before the next
// call resets it again.
void RunNamedCall(Fixture& fixture, NamedCall& named, const Call& call) {
  named.label = call.label;
  fixture.ResetResult();
  named.observation = Observe(fixture, call);
  named.value = fixture.ResultValue();
  named.untouched = fixture.ResultUntouched();
}

// Takes one fresh instance through all call types in a fixed order and records what it showed.
// Expectations are noted here but not judged; only the checks inside Observe have already run.
// Running it with both guards is what lets the caller tell written slots from unwritten ones.
RunTrace RunSequence(const ModuleFacts& facts, bool aligned, unsigned char guard, const std::string& name) {
  RunTrace trace;
  trace.name = name;
  Fixture fixture(facts, aligned, guard, name);
  trace.instanceHandle = fixture.instance().handle();
  const Allowed instanceBytes = Whole(kInstanceArea, facts.instanceSize);

  // Call type 1 may fill the InstanceBlock and the three counts at SimulatorBlock bytes 2-7. The
  // handles and offsets behind them belong to the host.
  trace.call1 = Observe(fixture, MakeCall("call 1", kCallInitialise, {instanceBytes, {kSimulatorArea, {2, 8}}}));
  trace.counts = Slice(trace.call1.after[kSimulatorArea], 2, 6);
  // `counts` starts at SimulatorBlock byte 2, so its bytes 2-3 are block bytes 4-5, the
  // matrixEntryCount. If the module did not write it, the guard is read: 0xA5A5 is 42405 entries,
  // which fail the Fits test below.
  trace.declaredEntries = Decode<std::uint16_t>(Slice(trace.counts, 2, 2));
  fixture.ResizeMatrix(trace.declaredEntries);
  trace.layout = fixture.layout();
  trace.layoutFits = trace.layout.Fits();
  // The offsets in the SimulatorBlock would be cut to 16 bits and point elsewhere, so the module
  // is not called with them.
  if (!trace.layoutFits) return trace;

  const std::size_t n = trace.declaredEntries;
  // Call type 2 gets the three arrays for exactly the declared entries. One entry more would hit
  // guard bytes and be reported.
  trace.call2 = Observe(fixture, MakeCall("call 2", kCallStampMatrix,
                                         {instanceBytes,
                                          {kMatrixArea, trace.layout.FirstIndices(n)},
                                          {kMatrixArea, trace.layout.SecondIndices(n)},
                                          {kMatrixArea, trace.layout.EntryValues(n)}}));
  trace.entries = EntryBytes(trace.layout, trace.call2.after, n);

  // Made before the values are set. Only the InstanceBlock may change here, so a write into the
  // vector or matrix arrays is a problem.
  trace.call4 = Observe(fixture, MakeCall("call 4", kCallCheckBlocks, {instanceBytes}));

  trace.values = VariableValues(facts.variables());
  fixture.SetValues(trace.values);
  // Call type 3 may write right-hand sides and entry values anew, but not the index arrays: the
  // places of the entries are fixed by call 2. The value slots are input and stay closed as well.
  trace.call3 = Observe(fixture, MakeCall("call 3", kCallEvaluate,
                                         {instanceBytes,
                                          {kVectorArea, trace.layout.RhsSlots()},
                                          {kMatrixArea, trace.layout.EntryValues(n)}}));
  for (std::size_t i = 0; i < facts.variables(); ++i) {
    trace.rhs.push_back(Slice(trace.call3.after[kVectorArea], trace.layout.RhsSlot(i).begin, 8));
  }

  const Allowed resultSlot{kResultArea, {kResultOffset, kResultOffset + 8}};
  // Call type 5: every output's own name matches; terminal names, the empty
  // text and a name with a blank behind it do not.
  std::vector<std::pair<std::string, double>> names;
  // Terminals that share their name with an output are left out below, since that name does match
  // and would be expected to give both 1 and 0.
  std::set<std::string> outputNames;
  for (std::size_t k = 0; k < facts.outputVariables.size(); ++k) {
    const std::string& output = facts.declarations[facts.outputVariables[k]].name;
    outputNames.insert(output);
    names.emplace_back(output, 1.0);
  }
  for (const Declaration& declaration : facts.declarations) {
    if (declaration.kind == kNodeKindTerminal && outputNames.count(declaration.name) == 0) {
      names.emplace_back(declaration.name, 0.0);
    }
  }
  names.emplace_back("", 0.0);
  // A trailing blank shows whether the module compares whole names or only beginnings.
  if (!outputNames.empty()) names.emplace_back(*outputNames.begin() + " ", 0.0);
  // The texts stay in `names` for the whole loop, so the pointer passed to the module remains
  // valid during the call.
  for (const auto& [text, expected] : names) {
    NamedCall named;
    named.what = QuoteText(text.c_str());
    named.expected = expected;
    RunNamedCall(fixture, named,
                 WithArguments(MakeCall("call 5 with " + named.what, kCallMatchOutputName, {instanceBytes, resultSlot}),
                               text.c_str(), nullptr));
    trace.names.push_back(std::move(named));
  }

  for (std::size_t k = 0; k < facts.outputVariables.size(); ++k) {
    // Outputs are counted from 1 in the order of their declaration, and the index travels as a
    // double. With declarations terminal, terminal, output, index 1 means variable 2, and the
    // value expected is the 3.75 the host put there.
    const double argument = static_cast<double>(k + 1);
    NamedCall named;
    named.what = facts.declarations[facts.outputVariables[k]].name + " (index " + std::to_string(k + 1) + ")";
    named.expected = trace.values[facts.outputVariables[k]];
    RunNamedCall(fixture, named,
                 WithArguments(MakeCall("call 6 for output " + named.what, kCallOutputValue, {instanceBytes, resultSlot}),
                               nullptr, &argument));
    trace.outputs.push_back(std::move(named));
  }

  // Below the first output, negative, far too large, and no number at all. Each must give the
  // error code and still write 0.0, so the result slot is open for writing here.
  for (const double argument : {0.0, -1.0, 1000.0, std::numeric_limits<double>::quiet_NaN()}) {
    NamedCall named;
    named.what = FormatDouble(argument);
    named.expected = 0.0;
    named.expectedResult = kResultBadOutputIndex;
    RunNamedCall(fixture, named,
                 WithArguments(MakeCall("call 6 with index " + named.what, kCallOutputValue, {instanceBytes, resultSlot}),
                               nullptr, &argument));
    trace.badIndices.push_back(std::move(named));
  }

  for (const std::int32_t callType : {0, 7, -1}) {
    const double argument = 1.0;
    NamedCall named;
    named.what = std::to_string(callType);
    // No action means no byte written anywhere, the InstanceBlock included.
    RunNamedCall(fixture, named, WithArguments(MakeCall("call type " + named.what, callType, {}), "M", &argument));
    trace.otherTypes.push_back(std::move(named));
  }
  return trace;
}

// Collects the problems of the two runs; a problem only the aligned run
// showed says so.
void MergeRuns(std::vector<Problem>& problems, const std::vector<Problem>& oddRun,
               const std::vector<Problem>& alignedRun) {
  // The run at odd offsets comes first and its problems are taken as they are. From the aligned
  // run only new texts are added, marked as such. Since the texts carry byte offsets, the same
  // stray write may appear once for each layout.
  std::set<std::string> seen;
  for (const Problem& problem : oddRun) {
    seen.insert(problem.text);
    problems.push_back(problem);
  }
  for (const Problem& problem : alignedRun) {
    if (seen.count(problem.text) == 0) problems.push_back({problem.aspect, problem.text + " (with aligned offsets)"});
  }
}

// Runs the checks in order and gathers their lines. An object serves for one Run: the report is
// moved out at the end, and the output list in `facts_` is only ever added to.
class Checker {
 public:
  Checker(std::ostream& out, CallLog* log) : out_(out), log_(log) {}

  CheckReport Run(const std::filesystem::path& path);

 private:
  void Emit(CheckLine line);
  void Pass(const std::string& name, const std::string& detail) { Emit({name, Verdict::kPass, detail, {}}); }
  void Skip(const std::string& name, const std::string& detail) { Emit({name, Verdict::kSkip, detail, {}}); }
  void Judge(const std::string& name, std::vector<Problem> problems, const std::string& detail);
  // Marks in the call log which check the following calls belong to. Without a log it does
  // nothing.
  void Note(const std::string& text) {
    if (log_ != nullptr) log_->Note("-- " + text);
  }

  void CheckEntryConstants();
  bool CheckInit();
  bool CheckDeclarations();
  void CheckSequence();
  void CheckMissingHandles();
  void CheckUnlockableFrameBlocks();
  void CheckMissingSolverHandles();
  void CheckUnlockableSolverBlocks();
  void CheckNullPointers();
  void CheckNameFailure();
  void CheckCountMismatch();
  void CheckLongName();

  std::unique_ptr<Fixture> Prepared(const std::string& name, bool stamp);
  void ExpectEntriesAsNormal(const std::vector<std::array<std::vector<unsigned char>, 3>>& entries,
                             const std::string& label, std::vector<Problem>& problems) const;

  std::ostream& out_;
  CallLog* log_;
  CheckReport report_;
  std::optional<ModuleApi> api_;
  ModuleFacts facts_;
  // Set by CheckSequence and kept because ExpectEntriesAsNormal compares later stampings with it.
  std::optional<RunTrace> oddRun_;
};

// A failed line prints its problems in place of the detail, which describes the good outcome; the
// detail still goes into the report. The line is flushed at once, because the module runs in this
// process and a crash in the next check would lose buffered output. It is moved into the report
// only after printing.
void Checker::Emit(CheckLine line) {
  const char* verdict = line.verdict == Verdict::kPass ? "PASS" : line.verdict == Verdict::kFail ? "FAIL" : "SKIP";
  out_ << verdict << "  " << line.name << ": ";
  if (line.verdict == Verdict::kFail) {
    for (std::size_t i = 0; i < line.problems.size(); ++i) out_ << (i == 0 ? "" : "; ") << line.problems[i].text;
  } else {
    out_ << line.detail;
  }
  out_ << '\n';
  out_.flush();
  report_.lines.push_back(std::move(line));
}

// Callers pass the detail for success in any case; it is printed only if no problem is left. This
// is also the one place where repeated problems are removed, so checks can add the same text more
// than once.
void Checker::Judge(const std::string& name, std::vector<Problem> problems, const std::string& detail) {
  Deduplicate(problems);
  if (problems.empty()) {
    Pass(name, detail);
  } else {
    Emit({name, Verdict::kFail, detail, std::move(problems)});
  }
}

// Each step depends on the ones before it. A module that does not load ends the run, and UDMMain64
// is not called without an InstanceBlock size and a finished declaration list. Every path emits at
// least one line, so the report is not empty.
CheckReport Checker::Run(const std::filesystem::path& path) {
  const ScopedServiceLog serviceLog(log_);
  std::string error;
  api_ = ModuleApi::Load(path, log_, error);
  if (!api_) {
    // Load tells by the start of its error text that the file is a library but misses entry
    // points. In that case loading itself passed and a second line fails. The wording here must
    // stay equal to the one ModuleApi uses.
    const bool loaded = error.rfind("is a library but lacks", 0) == 0;
    if (loaded) {
      Pass("load", path.string() + " loads as a library of this platform");
      Emit({"entry points", Verdict::kFail, "", {{Aspect::kEntryPoints, path.string() + " " + error}}});
    } else {
      Emit({"load", Verdict::kFail, "", {{Aspect::kLoad, path.string() + " " + error}}});
    }
    return std::move(report_);
  }
  Pass("load", path.string() + " (" + api_->library().description() + ")");
  Pass("entry points", "GetVersionNumber, UDCmodelOpt, UDMInit, ListNodeInfo2 and UDMMain64 are exported");
  // Points into `api_`, which must not be set again from here on.
  facts_.api = &*api_;

  CheckEntryConstants();
  // CheckDeclarations is not run if CheckInit fails, because || stops at the first true operand.
  if (!CheckInit() || !CheckDeclarations()) {
    Skip("UDMMain64 calls", "not run: the checks above give no InstanceBlock size or declaration list to run them on");
    return std::move(report_);
  }
  CheckSequence();
  CheckMissingHandles();
  CheckUnlockableFrameBlocks();
  CheckMissingSolverHandles();
  CheckUnlockableSolverBlocks();
  CheckNullPointers();
  CheckNameFailure();
  CheckCountMismatch();
  CheckLongName();
  return std::move(report_);
}

// Reads version and options before the first UDMInit and again after it. It must be the first
// check, since once UDMInit has run there is no state before it left to observe.
void Checker::CheckEntryConstants() {
  Note("version and model options, before UDMInit");
  const std::int32_t versionBefore = api_->GetVersionNumber();
  const std::int32_t optionsBefore = api_->UDCmodelOpt();
  HostServices& services = HostServices::Get();
  Note("UDMInit with a null record");
  // The null record asks for no capability words, while the callbacks are real ones, so this is
  // also the first time the module receives them.
  const std::int32_t nullRecord = api_->UDMInit(services.messageCallback(), services.queryCallback(), nullptr);
  Note("version and model options, after UDMInit");
  const std::int32_t versionAfter = api_->GetVersionNumber();
  const std::int32_t optionsAfter = api_->UDCmodelOpt();

  std::vector<Problem> version;
  if (versionBefore != kInterfaceVersion || versionAfter != kInterfaceVersion) {
    version.push_back({Aspect::kValue, "returned " + std::to_string(versionBefore) + " before and " +
                                           std::to_string(versionAfter) + " after UDMInit; this host speaks version " +
                                           std::to_string(kInterfaceVersion)});
  }
  Judge("GetVersionNumber", std::move(version),
        "returns " + std::to_string(kInterfaceVersion) + " before and after UDMInit");

  std::vector<Problem> options;
  if (optionsBefore != optionsAfter) {
    options.push_back({Aspect::kValue, "returned " + std::to_string(optionsBefore) + " before and " +
                                           std::to_string(optionsAfter) + " after UDMInit; it must be a constant"});
  }
  // Only a change between the two readings is a problem. The value itself goes into the detail.
  Judge("UDCmodelOpt", std::move(options),
        "returns " + std::to_string(optionsBefore) + " before and after UDMInit (the bits are reported, not judged)");

  std::vector<Problem> init;
  if (nullRecord != 0) {
    init.push_back({Aspect::kValue, "UDMInit with a null record returned " + std::to_string(nullRecord) + ", not 0"});
  }
  Judge("UDMInit with a null record", std::move(init), "returns 0 and stores the callbacks only");
}

bool Checker::CheckInit() {
  // The record at an odd and at an even offset of a guard-filled buffer.
  constexpr std::size_t kBufferSize = 32;
  // Calls UDMInit twice, with different guards and with the record once at an odd offset and once
  // at an even one. A record byte that differs between the two copies was not written.
  std::array<std::vector<unsigned char>, 2> records;
  std::vector<Problem> problems;
  HostServices& services = HostServices::Get();
  for (std::size_t run = 0; run < 2; ++run) {
    const unsigned char guard = run == 0 ? kGuardA : kGuardB;
    const std::size_t offset = run == 0 ? 9 : 8;
    std::array<unsigned char, kBufferSize> buffer;
    buffer.fill(guard);
    Note(std::string("UDMInit with the record at buffer offset ") + std::to_string(offset));
    const std::int32_t result = api_->UDMInit(services.messageCallback(), services.queryCallback(), buffer.data() + offset);
    if (result != 0) problems.push_back({Aspect::kValue, "UDMInit returned " + std::to_string(result) + ", not 0"});
    for (std::size_t i = 0; i < kBufferSize; ++i) {
      // With a 6-byte record the module may write bytes 9-14 in the first run and 8-13 in the
      // second. The rest of the 32 bytes is there to catch writes on both sides.
      const bool inside = i >= offset && i < offset + kCapabilityRecordSize;
      if (!inside && buffer[i] != guard) {
        // The position is given relative to the record and can be negative, hence the signed
        // types: a write to buffer byte 8 in the first run is byte -1.
        problems.push_back({Aspect::kWrites, "UDMInit wrote outside the 6-byte record: byte " +
                                                 std::to_string(static_cast<long long>(i) - static_cast<long long>(offset)) +
                                                 " relative to the record"});
      }
    }
    records[run].assign(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                        buffer.begin() + static_cast<std::ptrdiff_t>(offset + kCapabilityRecordSize));
  }
  for (std::size_t i = 0; i < kCapabilityRecordSize; ++i) {
    if (records[0][i] != records[1][i]) {
      problems.push_back({Aspect::kUnwritten, "UDMInit left record byte " + std::to_string(i) + " unwritten"});
    }
  }
  // The words are cut out and decoded because the record of the first run lies at an odd offset.
  const auto first = Decode<std::uint16_t>(Slice(records[0], kCapabilityFirstWordOffset, 2));
  const auto size = Decode<std::uint16_t>(Slice(records[0], kCapabilityInstanceSizeOffset, 2));
  const auto third = Decode<std::uint16_t>(Slice(records[0], kCapabilityThirdWordOffset, 2));
  if (size == 0) problems.push_back({Aspect::kValue, "the record asks for an InstanceBlock of 0 bytes"});
  // Stored even when it is 0 or unreliable; the return value tells Run whether fixtures may be
  // built with it.
  facts_.instanceSize = size;
  // Without a whole record there is no InstanceBlock size to allocate by.
  const bool usable = size != 0 && records[0] == records[1];
  Judge("UDMInit", std::move(problems),
        "returns 0; CapabilityRecord " + HexBytes(records[0]) + " (words " + std::to_string(first) + ", " +
            std::to_string(size) + " = InstanceBlock bytes, " + std::to_string(third) +
            "), nothing written outside its 6 bytes");
  return usable;
}

// Gives every declaration a line of its own and then one for the list as a whole. Faults in a
// single declaration do not stop the run. Only a list that never ends or one without terminals
// returns false, because then the number of variables cannot be relied on.
bool Checker::CheckDeclarations() {
  Note("declarations, from index 0 until null");
  const DeclarationList list = ReadDeclarations(*api_);
  std::size_t terminals = 0;
  std::set<std::string> names;
  std::vector<Problem> listProblems;
  for (const Declaration& declaration : list.entries) {
    std::vector<Problem> problems;
    std::string what;
    if (!declaration.nameTerminated) {
      problems.push_back({Aspect::kDeclarations, "the name has no terminator within its 52 bytes"});
    } else if (declaration.name.empty()) {
      // Inserting is both the test and the record: it fails for a name seen before. Names without
      // a terminator and empty ones never get here, so they are not also reported as duplicates.
      problems.push_back({Aspect::kDeclarations, "the name is empty"});
    } else if (!names.insert(declaration.name).second) {
      problems.push_back({Aspect::kDeclarations, "the name " + QuoteText(declaration.name.c_str()) +
                                                     " is declared twice"});
    }
    if (declaration.kind == kNodeKindTerminal) {
      ++terminals;
      what = "terminal " + QuoteText(declaration.name.c_str()) + ", nature " +
             QuoteText(declaration.nature.c_str());
      if (!declaration.natureTerminated) {
        problems.push_back({Aspect::kDeclarations, "the nature has no terminator within its 84 bytes"});
      } else if (declaration.nature.empty()) {
        problems.push_back({Aspect::kDeclarations, "a terminal without a nature"});
      }
    } else if (declaration.kind == kNodeKindOutput) {
      what = "output " + QuoteText(declaration.name.c_str());
      // The position in this list gives the output's index for call type 6, and the number stored
      // is its variable. It is used later as an index into the declarations and into the values
      // the host sets.
      facts_.outputVariables.push_back(static_cast<std::size_t>(declaration.index));
    } else {
      problems.push_back({Aspect::kDeclarations, "kind " + std::to_string(declaration.kind) +
                                                     " is neither a terminal (1) nor an output (3)"});
    }
    if (!declaration.descriptionTerminated) {
      problems.push_back({Aspect::kDeclarations, "the description has no terminator within its 308 bytes"});
    } else if (declaration.description.size() > kDescriptionLimit) {
      problems.push_back({Aspect::kDeclarations, "the description has " +
                                                     std::to_string(declaration.description.size()) +
                                                     " characters, more than 63"});
    }
    Judge("declaration " + std::to_string(declaration.index), std::move(problems),
          what + ", description " + QuoteText(declaration.description.c_str()));
  }
  const std::size_t count = list.entries.size();
  if (!list.ended) {
    listProblems.push_back({Aspect::kDeclarations, "ListNodeInfo2 still returns a record at index " +
                                                       std::to_string(kDeclarationLimit - 1) + "; the list never ends"});
  }
  if (terminals == 0) listProblems.push_back({Aspect::kDeclarations, "the module declares no terminal"});
  Note("ListNodeInfo2 below index 0");
  // Index -1 is asked separately, since reading the list starts at 0 and would never show a
  // missing lower bound.
  if (api_->ListNodeInfo2(-1) != nullptr) {
    listProblems.push_back({Aspect::kDeclarations, "ListNodeInfo2(-1) returns a record, not null"});
  }
  const bool usable = list.ended && terminals > 0;
  Judge("declaration list", std::move(listProblems),
        std::to_string(count) + " declarations (" + Plural(terminals, "terminal", "terminals") + ", " +
            Plural(facts_.outputVariables.size(), "output", "outputs") + "); null at index " + std::to_string(count) +
            " and -1");
  // The whole list is stored, outputs included: each declaration counts as one variable and gets a
  // value slot and a right-hand-side slot.
  facts_.declarations = list.entries;
  return usable;
}

// Runs the normal sequence twice and then judges it call by call. Problems inside a run come from
// its Observation; unwritten slots appear only by comparing the runs, because the guards differ.
// The lines follow the order below, although call 4 is made before call 3.
void Checker::CheckSequence() {
  Note("a fresh instance, slots at odd offsets, guard 0xa5");
  oddRun_ = RunSequence(facts_, false, kGuardA, "check_odd");
  Note("a fresh instance, slots at aligned offsets, guard 0x5a");
  const RunTrace aligned = RunSequence(facts_, true, kGuardB, "check_aligned");
  const RunTrace& odd = *oddRun_;
  const std::size_t variables = facts_.variables();

  // Call type 1.
  {
    std::vector<Problem> problems;
    ExpectResult(odd.call1, kResultOk, "call 1", problems);
    MergeRuns(problems, odd.call1.problems, aligned.call1.problems);
    const char* words[] = {"headerCountA", "matrixEntryCount", "headerCountB"};
    for (std::size_t w = 0; w < 3; ++w) {
      // A word that the module sets is equal in both runs, while one it left alone holds 0xA5A5 in
      // one and 0x5A5A in the other. For w = 1 the text names bytes 4-5, the matrixEntryCount.
      if (Slice(odd.counts, 2 * w, 2) != Slice(aligned.counts, 2 * w, 2)) {
        problems.push_back({Aspect::kUnwritten, std::string("call 1 left ") + words[w] + " (SimulatorBlock bytes " +
                                                    std::to_string(2 + 2 * w) + "-" + std::to_string(3 + 2 * w) +
                                                    ") unwritten"});
      }
    }
    Judge("call 1 initialise", std::move(problems),
          "returns 0; counts " + std::to_string(Decode<std::uint16_t>(Slice(odd.counts, 0, 2))) + ", " +
              std::to_string(odd.declaredEntries) + ", " +
              std::to_string(Decode<std::uint16_t>(Slice(odd.counts, 4, 2))) +
              " at SimulatorBlock bytes 2-7; nothing else written; no lock left; " +
              DescribeMessages(odd.call1.messages));
  }
  // Must come before any use of the later parts of the traces, which RunSequence left empty in
  // this case.
  if (!odd.layoutFits || !aligned.layoutFits) {
    Emit({"call 2 matrix entries", Verdict::kFail, "",
          {{Aspect::kEntries, "the module declares " + std::to_string(odd.declaredEntries) +
                                  " matrix entries; their arrays do not fit the 16-bit offsets"}}});
    Skip("further UDMMain64 calls", "not run: no MatrixBlock layout for the declared entries");
    return;
  }
  const std::size_t n = odd.declaredEntries;

  // Call type 2 and its instance-name request.
  {
    std::vector<Problem> problems;
    ExpectResult(odd.call2, kResultOk, "call 2", problems);
    MergeRuns(problems, odd.call2.problems, aligned.call2.problems);
    Judge("call 2 matrix entries", std::move(problems),
          "returns 0; wrote only within its " + Plural(n, "entry", "entries") + "; no lock left; " +
              DescribeMessages(odd.call2.messages));
  }
  {
    std::vector<Problem> problems;
    std::string detail;
    // Checks each request from both runs against the handle of its own run, as the two instances
    // have different ones.
    for (const RunTrace* run : {&odd, &aligned}) {
      for (const QueryRecord& query : run->call2.queries) {
        std::uint64_t handleBits = 0;
        std::memcpy(&handleBits, &run->instanceHandle, sizeof handleBits);
        if (query.request != kQueryRequest) {
          problems.push_back({Aspect::kRequest, "request argument " + std::to_string(query.request) + ", not 4"});
        }
        if (query.valuesMissing) {
          // Code, handle and size are read from that array, so without it nothing more can be
          // judged.
          problems.push_back({Aspect::kRequest, "the request array is null"});
          continue;
        }
        if (query.code != static_cast<double>(kRequestCodeInstanceName)) {
          problems.push_back({Aspect::kRequest, "slot 0 holds " + FormatDouble(query.code) + ", not the code 4.0"});
        }
        if (query.operandBits != handleBits) {
          // The handle must travel as its 64 bits placed in a double, not as a number. A module
          // that assigns it instead converts it: handle 0x10 would arrive as 16.0, whose bits are
          // 0x4030000000000000. Recognising that case lets the message name the mistake.
          const bool converted = query.operandBits == Bits(static_cast<double>(handleBits));
          char text[160];
          // At most 126 characters: the buffer always holds them.
          (void)std::snprintf(text, sizeof text,
                              "slot 1 holds 0x%016llx, not the InstanceBlock handle's bits 0x%016llx%s",
                              static_cast<unsigned long long>(query.operandBits),
                              static_cast<unsigned long long>(handleBits),
                              converted ? " (the handle was converted to a double)" : "");
          problems.push_back({Aspect::kRequest, text});
        } else if (!query.targetInInstance) {
          problems.push_back({Aspect::kRequest, "the target " + FormatHandle(query.target) +
                                                    " does not lie in the InstanceBlock"});
        } else if (query.size <= 0 ||
                   static_cast<std::size_t>(query.size) > facts_.instanceSize - query.targetOffset) {
          problems.push_back({Aspect::kRequest, "size " + std::to_string(query.size) + " at InstanceBlock offset " +
                                                    std::to_string(query.targetOffset) +
                                                    " does not fit the InstanceBlock's " +
                                                    std::to_string(facts_.instanceSize) + " bytes"});
        }
        // The detail describes the first complete request of the odd run; it is shown only if all
        // requests are in order.
        if (run == &odd && detail.empty()) {
          detail = "request 4, code " + FormatDouble(query.code) +
                   ", slot 1 = the InstanceBlock handle's 64 bits, target InstanceBlock+" +
                   std::to_string(query.targetOffset) + ", size " + std::to_string(query.size);
        }
      }
    }
    // A module need not ask for the name, so no request at all is a skip and not a failure.
    if (odd.call2.queries.empty() && aligned.call2.queries.empty()) {
      Skip("instance-name request", "call 2 made none, so there is no call form to check");
    } else {
      if (odd.call2.queries.size() > 1) {
        problems.push_back({Aspect::kRequest, "call 2 made " + std::to_string(odd.call2.queries.size()) +
                                                  " requests, not one"});
      }
      Judge("instance-name request", std::move(problems), detail);
    }
  }
  // The entries the element declared against those it wrote.
  if (n == 0) {
    Skip("matrix entries", "the module declares no matrix entries: not a stamping element");
  } else {
    std::vector<Problem> problems;
    std::size_t written = 0;
    std::string listing;
    bool symmetric = true;
    std::set<std::pair<std::int32_t, std::int32_t>> pairs;
    std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, double>> stamped;
    // If the runs disagree on the count, the loop below covers only entries present in both, so
    // neither list is read past its end.
    if (aligned.declaredEntries != n) {
      problems.push_back({Aspect::kEntries, "call 1 declared " + std::to_string(n) + " entries in one run and " +
                                                std::to_string(aligned.declaredEntries) + " in another"});
    }
    for (std::size_t k = 0; k < n && k < aligned.entries.size(); ++k) {
      const auto& a = odd.entries[k];
      const auto& b = aligned.entries[k];
      const char* parts[] = {"first index", "second index", "value"};
      // An entry counts as written only if all three parts agree between the runs. One that is not
      // whole still holds guard bytes, and decoding them would add misleading problems about its
      // indices or value.
      bool whole = true;
      for (std::size_t p = 0; p < 3; ++p) {
        if (a[p] != b[p]) {
          whole = false;
          problems.push_back({Aspect::kUnwritten, std::string("entry ") + std::to_string(k) + ": " + parts[p] +
                                                      " not written"});
        }
      }
      if (!whole) continue;
      ++written;
      const auto row = Decode<std::int32_t>(a[0]);
      const auto column = Decode<std::int32_t>(a[1]);
      const auto value = Decode<double>(a[2]);
      // Indices are variables of the element counted from 0: with three variables 0, 1 and 2 are
      // valid. The sign is tested before the cast, which would turn -1 into a huge number.
      for (const std::int32_t index : {row, column}) {
        if (index < 0 || static_cast<std::size_t>(index) >= variables) {
          problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " has index " + std::to_string(index) +
                                                    ", outside the element's " + std::to_string(variables) +
                                                    " variables 0-" + std::to_string(variables - 1)});
        }
      }
      if (!std::isfinite(value)) {
        problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " has the value " + FormatDouble(value)});
      }
      // Each pair of first and second index may occur once; (0, 1) and (1, 0) are different pairs.
      if (!pairs.insert({row, column}).second) {
        problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " repeats the index pair (" +
                                                  std::to_string(row) + ", " + std::to_string(column) + ")"});
      }
      stamped.push_back({{row, column}, value});
      // Lists at most the first eight entries to keep the line short; the detail adds "..." when
      // there are more.
      if (k < 8) listing += " (" + std::to_string(row) + "," + std::to_string(column) + ")=" + FormatDouble(value);
    }
    // For symmetry each entry (i, j) needs an entry (j, i) whose value has the same bits; an entry
    // (i, i) is its own mirror. The outcome is only mentioned in the detail and never fails the
    // check.
    for (const auto& entry : stamped) {
      const auto mirror = std::find_if(stamped.begin(), stamped.end(), [&entry](const auto& other) {
        return other.first.first == entry.first.second && other.first.second == entry.first.first;
      });
      if (mirror == stamped.end() || Bits(mirror->second) != Bits(entry.second)) symmetric = false;
    }
    // Comes on top of the problems for single parts and gives the total, since an entry with any
    // part missing is not counted.
    if (written != n) {
      problems.push_back({Aspect::kEntries, "declared " + std::to_string(n) + " entries but wrote " +
                                                std::to_string(written)});
    }
    Judge("matrix entries", std::move(problems),
          "declared " + std::to_string(n) + ", wrote " + std::to_string(written) + ", indices within the " +
              std::to_string(variables) + " variables:" + listing + (n > 8 ? " ..." : "") +
              (symmetric ? "; symmetric" : "; not symmetric (this host reads the first index as the row)"));
  }

  // Call type 4.
  {
    std::vector<Problem> problems;
    ExpectResult(odd.call4, kResultOk, "call 4", problems);
    MergeRuns(problems, odd.call4.problems, aligned.call4.problems);
    Judge("call 4 block check", std::move(problems),
          "returns 0; nothing written; no lock left; " + DescribeMessages(odd.call4.messages));
  }
  // Call type 3.
  {
    std::vector<Problem> problems;
    ExpectResult(odd.call3, kResultOk, "call 3", problems);
    MergeRuns(problems, odd.call3.problems, aligned.call3.problems);
    std::string slots;
    for (std::size_t i = 0; i < variables; ++i) {
      // Both runs put the same values into the value slots, so a slot that the module computes
      // from them should hold the same bytes. A difference is taken as guard bytes left in place.
      if (odd.rhs[i] != aligned.rhs[i]) {
        problems.push_back({Aspect::kUnwritten, "call 3 left right-hand-side slot " + std::to_string(i) +
                                                    " unwritten"});
      } else {
        slots += (i == 0 ? "" : ", ") + FormatDouble(Decode<double>(odd.rhs[i]));
      }
    }
    Judge("call 3 evaluate", std::move(problems),
          "returns 0; wrote its " + Plural(variables, "right-hand-side slot", "right-hand-side slots") + " (" +
              slots + ") and nothing outside them; no lock left; " + DescribeMessages(odd.call3.messages));
  }
  // Calls 5 and 6 and the call types without action: each call's result and
  // value, in both runs.
  const auto judgeCalls = [&](const std::string& name, const std::vector<NamedCall>& oddCalls,
                              const std::vector<NamedCall>& alignedCalls, bool expectValue, const std::string& detail) {
    std::vector<Problem> problems;
    // Both runs build these lists from the same facts, so they have equal length and order, and
    // one index serves for both.
    for (std::size_t i = 0; i < oddCalls.size(); ++i) {
      for (const NamedCall* call : {&oddCalls[i], &alignedCalls[i]}) {
        const std::string& label = call->label;
        ExpectResult(call->observation, call->expectedResult, label, problems);
        // Compared by bits, so -0.0 does not pass for 0.0. When nothing was written the text says
        // so instead of printing the guard pattern as a number.
        if (expectValue && Bits(call->value) != Bits(call->expected)) {
          problems.push_back({Aspect::kValue, label + " gave " +
                                                  (call->untouched ? std::string("nothing (the value was not written)")
                                                                   : FormatDouble(call->value)) +
                                                  ", expected " + FormatDouble(call->expected)});
        }
      }
      MergeRuns(problems, oddCalls[i].observation.problems, alignedCalls[i].observation.problems);
    }
    Judge(name, std::move(problems), detail);
  };
  {
    std::string detail;
    for (const NamedCall& call : odd.names) detail += (detail.empty() ? "" : ", ") + call.what + " gives " + FormatDouble(call.expected);
    judgeCalls("call 5 output names", odd.names, aligned.names, true, detail + "; result 0 each");
  }
  if (odd.outputs.empty()) {
    Skip("call 6 output values", "the module declares no outputs");
  } else {
    std::string detail;
    for (std::size_t k = 0; k < odd.outputs.size(); ++k) {
      detail += (k == 0 ? "" : ", ") + odd.outputs[k].what + " reports " + FormatDouble(odd.outputs[k].expected) +
                ", the value of variable " + std::to_string(facts_.outputVariables[k]) + " after call 3";
    }
    judgeCalls("call 6 output values", odd.outputs, aligned.outputs, true, detail + "; result 0");
  }
  judgeCalls("call 6 bad output index", odd.badIndices, aligned.badIndices, true,
             "indices 0, -1, 1000 and NaN return 28194 with the value 0.0");
  // No value is expected here. That the result stays unwritten is already covered by Observe,
  // because these calls allow no byte in any area.
  judgeCalls("other call types", odd.otherTypes, aligned.otherTypes, false,
             "call types 0, 7 and -1 return 0 and write nothing, not even in the InstanceBlock");
}

// Brings a new instance to the state after call 1, or after calls 1 and 2 with `stamp`, as the
// starting point for a fault check. These calls are made directly and not judged, since
// CheckSequence has already looked at them. Checks that test call 2 itself pass false and make it
// through Observe.
std::unique_ptr<Fixture> Checker::Prepared(const std::string& name, bool stamp) {
  Note("a fresh instance for " + name);
  // The same layout and guard as the odd run, which lets ExpectEntriesAsNormal compare entry bytes
  // directly.
  auto fixture = std::make_unique<Fixture>(facts_, false, kGuardA, name);
  (void)api_->UDMMain64(kCallInitialise, nullptr, nullptr, nullptr, fixture->instance().handle(),
                        fixture->simulator().handle());
  // The count is read back from the SimulatorBlock, where call 1 put it, and the MatrixBlock is
  // made to that size before any stamping.
  fixture->ResizeMatrix(fixture->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset));
  if (stamp) {
    (void)api_->UDMMain64(kCallStampMatrix, nullptr, nullptr, nullptr, fixture->instance().handle(),
                          fixture->simulator().handle());
  }
  (void)HostServices::Get().TakeMessages();
  (void)HostServices::Get().TakeQueries();
  return fixture;
}

// A call that should do nothing but return `expected`: no byte written, the
// result value untouched, no lock left.
void ExpectNothingDone(Fixture& fixture, Call call, std::int32_t expected, std::vector<Problem>& problems) {
  // Clears what the caller allowed, so a change in any area is reported. The result is reset
  // first, because a module that writes the value already there would go unnoticed.
  call.allowed.clear();
  fixture.ResetResult();
  const Observation observation = Observe(fixture, call);
  ExpectResult(observation, expected, call.label, problems);
  problems.insert(problems.end(), observation.problems.begin(), observation.problems.end());
}

// Arguments every call type accepts, so that only the fault under test differs.
Call FullCall(std::int32_t callType, const std::string& label, const char* name, const double* argument) {
  // Allows no writes, which suits ExpectNothingDone; a caller that expects one sets `allowed`
  // itself.
  return WithArguments(MakeCall(label, callType, {}), name, argument);
}

// Tries call types 1 to 6 with each of the two handles null, 12 calls in all. One stamped fixture
// serves for all of them, as none of these calls should change anything.
void Checker::CheckMissingHandles() {
  std::vector<Problem> problems;
  const auto fixture = Prepared("check_handles", true);
  const double argument = 1.0;
  for (std::int32_t callType = kCallInitialise; callType <= kCallOutputValue; ++callType) {
    Call call = FullCall(callType, "call " + std::to_string(callType) + " without an instance handle", "M", &argument);
    // The replacement handle is null by default, so the flag alone is enough.
    call.replaceInstance = true;
    ExpectNothingDone(*fixture, call, kResultMissingHandle, problems);
    call = FullCall(callType, "call " + std::to_string(callType) + " without a simulator handle", "M", &argument);
    call.replaceSimulator = true;
    ExpectNothingDone(*fixture, call, kResultMissingHandle, problems);
  }
  Judge("missing instance or simulator handle", std::move(problems),
        "call types 1-6 return 28195 and write nothing, lock nothing");
}

// Makes either the InstanceBlock or the SimulatorBlock fail to lock for each of the six call
// types. The lock comparison in Observe shows whether the module gives back the block it did lock
// before returning the error.
void Checker::CheckUnlockableFrameBlocks() {
  std::vector<Problem> problems;
  const double argument = 1.0;
  for (std::int32_t callType = kCallInitialise; callType <= kCallOutputValue; ++callType) {
    for (const bool instanceFails : {true, false}) {
      const std::string which = instanceFails ? "InstanceBlock" : "SimulatorBlock";
      // A new fixture for each case, because a discarded block cannot serve the next one.
      const auto fixture = Prepared("check_unlockable", true);
      GlobalBlock& block = instanceFails ? fixture->instance() : fixture->simulator();
      // Refused while the block is still locked, for example by a lock that the preparing calls
      // left. The fault cannot be produced then, so that is reported and the call left out.
      if (!block.Discard()) {
        problems.push_back({Aspect::kLocks, "the " + which + " could not be made to fail: it is still locked"});
        continue;
      }
      ExpectNothingDone(*fixture,
                        FullCall(callType, "call " + std::to_string(callType) + " with an " + which +
                                               " that fails to lock",
                                 "M", &argument),
                        kResultLockFailed, problems);
    }
  }
  Judge("instance or simulator block that fails to lock", std::move(problems),
        "call types 1-6 return 28003, write nothing and leave the other block unlocked");
}

// Sets one handle field inside the SimulatorBlock to null, while the handles passed as arguments
// stay valid. That makes seven cases: two fields for call types 2, 3 and 4, and the vector handle
// alone for type 6.
void Checker::CheckMissingSolverHandles() {
  std::vector<Problem> problems;
  const auto fixture = Prepared("check_solver_handles", true);
  const double argument = 1.0;
  for (const std::int32_t callType : {kCallStampMatrix, kCallEvaluate, kCallCheckBlocks, kCallOutputValue}) {
    for (const std::size_t field : {kSimulatorVectorHandleOffset, kSimulatorMatrixHandleOffset}) {
      // Call type 6 needs the VectorBlock only.
      if (callType == kCallOutputValue && field == kSimulatorMatrixHandleOffset) continue;
      // The handle is kept and put back after the call, so that each case has exactly one fault
      // and the fixture can be used again. Both writes lie outside Observe and are not charged to
      // the module.
      const auto kept = fixture->simulator().Get<ModuleMemoryHandle>(field);
      fixture->simulator().Put<ModuleMemoryHandle>(field, nullptr);
      const std::string which = field == kSimulatorVectorHandleOffset ? "vectorHandle" : "matrixHandle";
      ExpectNothingDone(*fixture, FullCall(callType, "call " + std::to_string(callType) + " with " + which + " 0", "M",
                                           &argument),
                        kResultMissingHandle, problems);
      fixture->simulator().Put<ModuleMemoryHandle>(field, kept);
    }
  }
  Judge("missing vector or matrix handle", std::move(problems),
        "call types 2, 3 and 4 with either handle 0, and 6 with vectorHandle 0, return 28195 and write nothing");
}

// As with the instance and simulator blocks, but for the two blocks whose handles the module finds
// in the SimulatorBlock. The same seven cases apply as for missing handles, each with a new
// fixture.
void Checker::CheckUnlockableSolverBlocks() {
  std::vector<Problem> problems;
  const double argument = 1.0;
  for (const std::int32_t callType : {kCallStampMatrix, kCallEvaluate, kCallCheckBlocks, kCallOutputValue}) {
    for (const bool vectorFails : {true, false}) {
      // Call type 6 reads a value from the VectorBlock only, so a failing MatrixBlock is no fault
      // for it.
      if (callType == kCallOutputValue && !vectorFails) continue;
      const std::string which = vectorFails ? "VectorBlock" : "MatrixBlock";
      const auto fixture = Prepared("check_unlockable_solver", true);
      GlobalBlock& block = vectorFails ? fixture->vector() : fixture->matrix();
      if (!block.Discard()) {
        problems.push_back({Aspect::kLocks, "the " + which + " could not be made to fail: it is still locked"});
        continue;
      }
      ExpectNothingDone(*fixture,
                        FullCall(callType, "call " + std::to_string(callType) + " with a " + which +
                                               " that fails to lock",
                                 "M", &argument),
                        kResultLockFailed, problems);
    }
  }
  Judge("vector or matrix block that fails to lock", std::move(problems),
        "call types 2, 3 and 4 with either block, and 6 with the VectorBlock, unlockable return 28003, write "
        "nothing and leave the other block unlocked");
}

void Checker::CheckNullPointers() {
  std::vector<Problem> problems;
  const auto fixture = Prepared("check_null", true);
  const double argument = 1.0;
  // A real output name makes sure that the null result is the only thing wrong with the call.
  // Without outputs any text will do.
  const std::string output = facts_.outputVariables.empty()
                                 ? std::string("M")
                                 : facts_.declarations[facts_.outputVariables.front()].name;
  Call call = FullCall(kCallMatchOutputName, "call 5 with a null result", output.c_str(), &argument);
  call.withResult = false;
  ExpectNothingDone(*fixture, call, kResultMissingHandle, problems);
  call = FullCall(kCallOutputValue, "call 6 with a null result", nullptr, &argument);
  call.withResult = false;
  ExpectNothingDone(*fixture, call, kResultMissingHandle, problems);
  call = FullCall(kCallOutputValue, "call 6 with a null argument", nullptr, nullptr);
  // `withResult` stays true here: the result pointer is valid and only the argument is null.
  ExpectNothingDone(*fixture, call, kResultMissingHandle, problems);

  fixture->ResetResult();
  call = FullCall(kCallMatchOutputName, "call 5 with a null name", nullptr, &argument);
  // A null name counts as no match and not as an error, so this call must succeed and write 0.0.
  // Only the result slot is opened for it; the InstanceBlock stays closed.
  call.allowed = {{kResultArea, {kResultOffset, kResultOffset + 8}}};
  const Observation observation = Observe(*fixture, call);
  ExpectResult(observation, kResultOk, call.label, problems);
  problems.insert(problems.end(), observation.problems.begin(), observation.problems.end());
  // The result held the guard before the call, so the bits of 0.0 show that the module really
  // wrote its answer.
  if (Bits(fixture->ResultValue()) != Bits(0.0)) {
    problems.push_back({Aspect::kValue, "call 5 with a null name gave " +
                                            (fixture->ResultUntouched() ? std::string("nothing")
                                                                        : FormatDouble(fixture->ResultValue())) +
                                            ", expected 0 (no match)"});
  }
  Judge("null name, argument or result", std::move(problems),
        "calls 5 and 6 with a null result, and 6 with a null argument, return 28195 and write nothing; 5 with a null "
        "name gives 0 and returns 0");
}

void Checker::ExpectEntriesAsNormal(const std::vector<std::array<std::vector<unsigned char>, 3>>& entries,
                                    const std::string& label, std::vector<Problem>& problems) const {
  // Compares with the entries of the odd run and stops at the first difference, as one is enough
  // to show that stamping was disturbed. An entry missing in both holds the same guard bytes and
  // is not reported a second time. Without that run there is nothing to compare with.
  if (!oddRun_) return;
  for (std::size_t k = 0; k < entries.size() && k < oddRun_->entries.size(); ++k) {
    if (entries[k] != oddRun_->entries[k]) {
      problems.push_back({Aspect::kEntries, label + " did not write entry " + std::to_string(k) +
                                                " as it does after a successful request"});
      return;
    }
  }
}

// The slots open to call type 2, worked out from the fixture's present layout. Call it after
// ResizeMatrix, since the arrays move when the count changes.
std::vector<Allowed> StampingSlots(const Fixture& fixture, std::size_t entries) {
  return {Whole(kInstanceArea, fixture.facts().instanceSize),
          {kMatrixArea, fixture.layout().FirstIndices(entries)},
          {kMatrixArea, fixture.layout().SecondIndices(entries)},
          {kMatrixArea, fixture.layout().EntryValues(entries)}};
}

void ExpectOneMessage(const Observation& observation, std::int32_t level, const std::string& label,
                      std::vector<Problem>& problems) {
  std::size_t atLevel = 0;
  for (const MessageRecord& message : observation.messages) {
    if (message.level == level) ++atLevel;
  }
  // Exactly one message in all, and at the right level: a second message at another level fails as
  // well.
  if (atLevel == 1 && observation.messages.size() == 1) return;
  std::string seen = DescribeMessages(observation.messages);
  problems.push_back({Aspect::kMessages, label + " sent " + seen + "; expected one message at level " +
                                             std::to_string(level)});
}

// Lets the host refuse the instance-name request during call 2. The module should report it in one
// message and carry on, so the entries are compared with those of a normal run.
void Checker::CheckNameFailure() {
  std::vector<Problem> problems;
  const auto fixture = Prepared("check_name_fails", false);
  // Set after Prepared, which registers the name with a successful answer, and before call 2,
  // which is the call under test.
  fixture->AnswerName("check_name_fails", 1);
  const std::string label = "call 2 with a failing instance-name request";
  Call call = MakeCall(label, kCallStampMatrix, {});
  call.allowed = StampingSlots(*fixture, fixture->layout().entries);
  const Observation observation = Observe(*fixture, call);
  ExpectResult(observation, kResultOk, label, problems);
  problems.insert(problems.end(), observation.problems.begin(), observation.problems.end());
  ExpectOneMessage(observation, kLevelNameFailure, label, problems);
  ExpectEntriesAsNormal(EntryBytes(fixture->layout(), observation.after, fixture->layout().entries), label, problems);
  Judge("failed instance-name request", std::move(problems),
        "returns 0, still writes its entries and reports " + DescribeMessages(observation.messages));
}

// Changes the entry count in the SimulatorBlock between call 1 and call 2. The module should
// notice that it is not the count it declared, name both numbers in one message and still write
// its own entries.
void Checker::CheckCountMismatch() {
  std::vector<Problem> problems;
  const auto fixture = Prepared("check_count", false);
  const auto declared = fixture->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset);
  const auto changed = static_cast<std::uint16_t>(declared + 1);
  // The host now claims one entry more than the element declared.
  fixture->ResizeMatrix(changed);
  // Comes after ResizeMatrix, so the block has room for the larger count and a module that
  // believes it stays inside its allowed slots. The arrays move too: for 5 entries instead of 4,
  // the second indices start at 59 and not at 55.
  fixture->simulator().Put(kSimulatorMatrixEntryCountOffset, changed);
  const std::string label = "call 2 with matrixEntryCount changed to " + std::to_string(changed);
  Call call = MakeCall(label, kCallStampMatrix, {});
  call.allowed = StampingSlots(*fixture, changed);
  const Observation observation = Observe(*fixture, call);
  ExpectResult(observation, kResultOk, label, problems);
  problems.insert(problems.end(), observation.problems.begin(), observation.problems.end());
  ExpectOneMessage(observation, kLevelCountMismatch, label, problems);
  // Both counts must stand in the text as whole numbers; the 4 in "14" does not count as 4.
  for (const MessageRecord& message : observation.messages) {
    if (message.level == kLevelCountMismatch &&
        (!ContainsNumber(message.text, declared) || !ContainsNumber(message.text, changed))) {
      problems.push_back({Aspect::kMessages, label + " sent a message that does not name both counts " +
                                                 std::to_string(declared) + " and " + std::to_string(changed)});
    }
  }
  // Reads at the new offsets but compares only the declared entries, as the extra one has no
  // counterpart in the normal run.
  ExpectEntriesAsNormal(EntryBytes(fixture->layout(), observation.after, declared), label, problems);
  Judge("entry count mismatch", std::move(problems),
        "returns 0, still writes its entries and reports " + DescribeMessages(observation.messages));
}

// Uses a name too long for any message, so the module has to cut it. With a 10-character prefix
// and a 3-character separator the 259-character name alone would need 272 characters. Both
// occasions for a message in call 2 are tried: a failing request and a wrong count.
void Checker::CheckLongName() {
  std::vector<Problem> problems;
  // The longest name the 260-byte field holds.
  std::string name;
  while (name.size() < kInstanceNameSize - 1) name += "long_name_" + std::to_string(name.size() / 10 % 10);
  // The loop before adds whole pieces and may overshoot, so the name is cut to the exact length.
  name.resize(kInstanceNameSize - 1);
  std::size_t longest = 0;
  for (const bool fail : {true, false}) {
    const auto fixture = Prepared("check_long_name", false);
    fixture->AnswerName(name, fail ? 1 : 0);
    std::uint16_t claimed = fixture->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset);
    // In the count case the request succeeds, and the mismatch is made as in CheckCountMismatch:
    // block first, then the changed count.
    if (!fail) {
      claimed = static_cast<std::uint16_t>(claimed + 1);
      fixture->ResizeMatrix(claimed);
      fixture->simulator().Put(kSimulatorMatrixEntryCountOffset, claimed);
    }
    const std::string label = std::string("call 2 with a 259-character name and ") +
                              (fail ? "a failing request" : "a count mismatch");
    Call call = MakeCall(label, kCallStampMatrix, {});
    call.allowed = StampingSlots(*fixture, claimed);
    const Observation observation = Observe(*fixture, call);
    ExpectResult(observation, kResultOk, label, problems);
    problems.insert(problems.end(), observation.problems.begin(), observation.problems.end());
    // Length and form of the messages are judged in Observe, which sees nothing wrong when none is
    // sent; hence this test.
    if (observation.messages.empty()) {
      problems.push_back({Aspect::kMessages, label + " sent no message"});
    }
    for (const MessageRecord& message : observation.messages) longest = std::max(longest, message.text.size());
  }
  Judge("long instance name", std::move(problems),
        "messages stay within 255 characters (longest " + std::to_string(longest) +
            "), the name cut and the message kept whole");
}

}  // namespace

bool CheckLine::Has(Aspect aspect) const {
  return std::any_of(problems.begin(), problems.end(), [aspect](const Problem& problem) { return problem.aspect == aspect; });
}

// An empty report does not pass, so a run that checked nothing is no success. Skipped lines do not
// stand in the way.
bool CheckReport::passed() const {
  return !lines.empty() && std::none_of(lines.begin(), lines.end(),
                                        [](const CheckLine& line) { return line.verdict == Verdict::kFail; });
}

// Looks for the exact name and returns the first match or null. Names given to Judge, Pass and
// Skip are therefore what callers search by. The pointer leads into `lines` and is good only as
// long as that vector is unchanged.
const CheckLine* CheckReport::Find(std::string_view name) const {
  for (const CheckLine& line : lines) {
    if (line.name == name) return &line;
  }
  return nullptr;
}

// In the order in which the checks ran; skipped lines are not included.
std::vector<std::string> CheckReport::FailedNames() const {
  std::vector<std::string> names;
  for (const CheckLine& line : lines) {
    if (line.verdict == Verdict::kFail) names.push_back(line.name);
  }
  return names;
}

// Built once, on first use, and kept for the rest of the program, so the reference stays valid.
const std::vector<std::string>& PropertiesNotChecked() {
  static const std::vector<std::string> properties = {
      "reads: only writes are seen, so a read outside the slots goes unnoticed",
      "what the element computes: its equations, values and physics (simulate a network with a known answer)",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one entry, its sentence split to fit the line
      "locks taken and released within one call, and pointers kept past a call unless they later write into guard "
      "bytes",
      "calls from several threads, and calls into the module from inside a callback",
      "the meaning of the model-options value and of the capability words: reported, not judged",
      "a module that crashes or hangs: it runs in this process and ends the check there",
      "heap use, exceptions, and exported names other than the five entry points",
      "NodeInfoRecord bytes past each terminator, and output indices above the declared outputs",
      "what the module does with a callback UDMInit never supplied: this host always calls UDMInit first",
  };
  return properties;
}

// Runs the checks and prints the summary behind the lines that Emit has already written to the
// same stream. `log` may be null. The outcome is in the returned report.
CheckReport CheckModule(const std::filesystem::path& path, std::ostream& out, CallLog* log) {
  Checker checker(out, log);
  CheckReport report = checker.Run(path);
  std::size_t failed = 0;
  std::size_t skipped = 0;
  for (const CheckLine& line : report.lines) {
    if (line.verdict == Verdict::kFail) ++failed;
    if (line.verdict == Verdict::kSkip) ++skipped;
  }
  // What is neither failed nor skipped has passed, so the three numbers add up to the number of
  // lines: 20 lines with 2 failed and 3 skipped give 15. Skipped checks leave the summary at PASS.
  const std::size_t passed = report.lines.size() - failed - skipped;
  out << "\nsummary: " << (failed == 0 ? "PASS" : "FAIL") << " (" << passed << " passed, " << failed << " failed, "
      << skipped << " skipped)";
  if (failed != 0) {
    out << ": ";
    const std::vector<std::string> names = report.FailedNames();
    for (std::size_t i = 0; i < names.size(); ++i) out << (i == 0 ? "" : ", ") << names[i];
  }
  out << "\n\nNot checked by this host:\n";
  for (const std::string& property : PropertiesNotChecked()) out << "  - " << property << '\n';
  out.flush();
  return report;
}

}  // namespace rg::host
