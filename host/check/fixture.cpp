/*
 * Holds the memory one element instance is run against, and describes it so that a caller can tell
 * what a call changed. Construction registers the instance's name with HostServices and fills the
 * result buffer with the guard byte; the guard and disguise methods then change which bytes or
 * handles the module is given. Take copies the contents for comparison and Regions names the byte
 * ranges. The instance can have up to three handles (its block's, placed_ and shown_), and all
 * those in use must get the same answer and be forgotten at the end.
 */
#include "fixture.h"

#include "ground_fields.h"
#include "lock_trace.h"

#include <algorithm>
#include <cstring>

namespace rg::host {
namespace {

void AddSlots(std::vector<Region>& regions, std::size_t offset, std::size_t count, std::size_t width,
              const std::string& what) {
  for (std::size_t i = 0; i < count; ++i) {
    // Spans are half open: offset 10 and width 4 give 10 to 14 for slot 0 and 14 to 18 for slot 1.
    regions.push_back({{offset + width * i, offset + width * (i + 1)}, what + " " + std::to_string(i)});
  }
}

}  // namespace

// Only a reference to the facts is kept, so they must outlive the fixture.
Fixture::Fixture(const ModuleFacts& facts, bool aligned, unsigned char guard, std::string name)
    : facts_(facts), blocks_(facts.instanceSize, facts.variables(), 0, aligned, guard), name_(std::move(name)) {
  ResetResult();
  AnswerName(name_, 0);
}

Fixture::Fixture(const ModuleFacts& facts, const BlockLayout& layout, unsigned char guard, std::string name)
    : facts_(facts),
      blocks_({facts.instanceSize + kBlockGap, kSimulatorBlockSize, layout.vectorSize, layout.matrixSize}, layout,
              guard),
      name_(std::move(name)),
      fixedLayout_(true) {
  ResetResult();
  AnswerName(name_, 0);
}

// The odd additions also take the slots off their natural alignment. With 3 variables the values
// start at 32771 and the right-hand side at 32771 + 24 + 4096 + 1 = 36892. The SimulatorBlock
// holds each offset in two bytes, so all of them must stay below 65536: matrixValueOffset is 40970
// + 8 * entries, which allows at most 3070 entries.
BlockLayout HighOffsetLayout(std::size_t variables, std::size_t entries) {
  constexpr std::size_t kHigh = 0x8000;
  constexpr std::size_t kSpread = 0x1000;
  BlockLayout layout;
  layout.variables = variables;
  layout.valueOffset = kHigh + 3;
  layout.rhsOffset = layout.valueOffset + 8 * variables + kSpread + 1;
  layout.vectorSize = layout.rhsOffset + 8 * variables + kBlockGap;
  layout.entries = entries;
  layout.firstIndexOffset = kHigh + 5;
  layout.secondIndexOffset = layout.firstIndexOffset + 4 * entries + kSpread + 2;
  layout.matrixValueOffset = layout.secondIndexOffset + 4 * entries + kSpread + 3;
  layout.matrixSize = layout.matrixValueOffset + 8 * entries + kBlockGap;
  return layout;
}

BlockLayout ZeroOffsetLayout(std::size_t variables, std::size_t entries) {
  BlockLayout layout;
  layout.variables = variables;
  // Nothing lies before these slots, so the "guard before" region is the empty span 0 to 0.
  layout.valueOffset = 0;
  layout.rhsOffset = 8 * variables + kBlockGap;
  layout.vectorSize = layout.rhsOffset + 8 * variables + kBlockGap;
  layout.entries = entries;
  layout.firstIndexOffset = 0;
  layout.secondIndexOffset = 4 * entries + kBlockGap;
  layout.matrixValueOffset = layout.secondIndexOffset + 4 * entries + kBlockGap;
  layout.matrixSize = layout.matrixValueOffset + 8 * entries + kBlockGap;
  return layout;
}

Fixture::~Fixture() {
  HostServices::Get().ForgetInstance(blocks_.instance().handle());
  // DisguiseHandles fills all of shown_ in one go, so the instance's entry tells whether there are
  // disguises to forget.
  if (shown_[kInstanceArea] != nullptr) {
    HostServices::Get().ForgetInstance(shown_[kInstanceArea]);
    ForgetDisguises();
  }
  // The placed block lives in the bytes of guarded_, so it is freed here, before the members are
  // destroyed and those bytes go away.
  if (placed_ != nullptr) {
    HostServices::Get().ForgetInstance(placed_);
    (void)GlobalFree(placed_);
  }
}

ModuleMemoryHandle Fixture::handleOf(Area area) const {
  if (area < kBlockCount && shown_[area] != nullptr) return shown_[area];
  return area == kInstanceArea && placed_ != nullptr ? placed_ : block(area).handle();
}

void Fixture::ResizeMatrix(std::size_t entries) {
  if (fixedLayout_) return;
  blocks_.ResizeMatrix(entries);
  // The guarded bytes must match the new block's size. The old ones are destroyed, so a pointer
  // got earlier from guarded(kMatrixArea) is no longer valid.
  if (guardedBlocks_[kMatrixArea] != nullptr) {
    guardedBlocks_[kMatrixArea] = std::make_unique<GuardedBytes>(blocks_.matrix().size());
  }
  if (shown_[kMatrixArea] == nullptr) return;
  // The new MatrixBlock is shown by a handle of its own, like the others.
  shown_[kMatrixArea] = DisguiseHandle(blocks_.matrix().handle());
  blocks_.PointAt(shown_[kVectorArea], shown_[kMatrixArea]);
}

// Call this after GuardInstance: handleOf then returns placed_, and the disguise stands for the
// guarded InstanceBlock instead of the ordinary one.
void Fixture::DisguiseHandles() {
  for (std::size_t area = 0; area < kBlockCount; ++area) {
    shown_[area] = DisguiseHandle(handleOf(static_cast<Area>(area)));
  }
  blocks_.PointAt(shown_[kVectorArea], shown_[kMatrixArea]);
  // The module now knows the instance by this handle, so the host's answer has to be found under
  // it too.
  HostServices::Get().SetInstance(shown_[kInstanceArea], {name_, facts_.instanceSize, failWith_, terminated_});
}

std::vector<unsigned char> Fixture::InstanceBytes() const {
  // Once the instance is placed, the module works on the guarded bytes, and the ordinary block
  // keeps only what it held before.
  if (placed_ == nullptr) return blocks_.instance().Read();
  return {guarded_->data(), guarded_->data() + guarded_->size()};
}

GlobalBlock& Fixture::block(Area area) {
  switch (area) {
    case kInstanceArea: return blocks_.instance();
    case kSimulatorArea: return blocks_.simulator();
    case kVectorArea: return blocks_.vector();
    // Any other area ends up here, kResultArea included, though the result value has no block;
    // callers that loop stop at kBlockCount.
    default: return blocks_.matrix();
  }
}

const GlobalBlock& Fixture::block(Area area) const { return const_cast<Fixture*>(this)->block(area); }

// The answer is also stored, because GuardInstance and DisguiseHandles register further handles
// later and must repeat it.
void Fixture::AnswerName(std::string name, std::int32_t failWith, bool terminated) {
  name_ = std::move(name);
  failWith_ = failWith;
  terminated_ = terminated;
  HostServices::Get().SetInstance(blocks_.instance().handle(), {name_, facts_.instanceSize, failWith, terminated});
  if (placed_ != nullptr) HostServices::Get().SetInstance(placed_, {name_, facts_.instanceSize, failWith, terminated});
  if (shown_[kInstanceArea] != nullptr) {
    HostServices::Get().SetInstance(shown_[kInstanceArea], {name_, facts_.instanceSize, failWith, terminated});
  }
}

// Uses the blocks' own fill byte, which ResultUntouched compares against.
void Fixture::ResetResult() { std::memset(resultBuffer_, blocks_.fill(), sizeof resultBuffer_); }

double Fixture::ResultValue() const {
  double value = 0.0;
  std::memcpy(&value, resultBuffer_ + kResultOffset, sizeof value);
  return value;
}

// Looks at all 24 bytes, so a write into the guard bytes on either side of the value counts as
// well.
bool Fixture::ResultUntouched() const {
  return std::all_of(std::begin(resultBuffer_), std::end(resultBuffer_),
                     [this](unsigned char byte) { return byte == blocks_.fill(); });
}

void Fixture::GuardInstance() {
  guarded_ = std::make_unique<GuardedBytes>(facts_.instanceSize);
#if !defined(_WIN32)
  // Without usable guard pages placed_ stays null, and the other methods go on using the ordinary
  // block.
  if (!guarded_->usable()) return;
  const std::vector<unsigned char> bytes = blocks_.instance().Read();
  // The ordinary block may be longer than the guarded bytes, by kBlockGap with a fixed layout, so
  // the copy stops at the shorter of the two.
  std::memcpy(guarded_->data(), bytes.data(), std::min(bytes.size(), guarded_->size()));
  placed_ = GlobalAllocAt(guarded_->data(), guarded_->size());
  if (placed_ != nullptr)
    HostServices::Get().SetInstance(placed_, {name_, facts_.instanceSize, failWith_, terminated_});
#endif
}

void Fixture::GuardSolverBlocks() {
  // Sizes are read now, so the blocks should have their layout by this point; ResizeMatrix renews
  // the matrix bytes itself.
  for (const Area area : {kSimulatorArea, kVectorArea, kMatrixArea}) {
    guardedBlocks_[area] = std::make_unique<GuardedBytes>(block(area).size());
  }
}

GuardedBytes* Fixture::guarded(Area area) const {
  if (area == kInstanceArea) return guarded_.get();
  return area < kBlockCount ? guardedBlocks_[area].get() : nullptr;
}

Snapshot Fixture::Take() const {
  Snapshot snapshot;
  for (std::size_t area = 0; area < kBlockCount; ++area) snapshot[area] = block(static_cast<Area>(area)).Read();
  // Replaces the ordinary block's bytes just read with those the module really uses.
  if (placed_ != nullptr) snapshot[kInstanceArea] = InstanceBytes();
  snapshot[kResultArea].assign(std::begin(resultBuffer_), std::end(resultBuffer_));
  return snapshot;
}

LockCounts Fixture::Locks() const {
  // Locks on a placed instance are counted on its own handle; GMEM_LOCKCOUNT masks the count out
  // of the flags.
  const unsigned instance = placed_ != nullptr ? GlobalFlags(placed_) & GMEM_LOCKCOUNT
                                               : block(kInstanceArea).lockCount();
  return {instance, block(kSimulatorArea).lockCount(), block(kVectorArea).lockCount(), block(kMatrixArea).lockCount()};
}

namespace {
Span Bytes(std::size_t offset, std::size_t count) { return {offset, offset + count}; }
}  // namespace

std::vector<Region> Fixture::Regions(Area area) const {
  std::vector<Region> regions;
  const BlockLayout& layout = blocks_.layout();
  switch (area) {
    case kInstanceArea:
      regions = InstanceRegions(facts_);
      regions.push_back({{facts_.instanceSize, facts_.instanceSize + kBlockGap},
                         "past the " + std::to_string(facts_.instanceSize) + " bytes the module asked for"});
      break;
    case kSimulatorArea:
      // Field by field, with the host's own byte ranges between them.
      regions = {{Bytes(kSimulatorHostBytesAOffset, kSimulatorHostBytesASize), "host bytes 0-1"},
                 {Bytes(kSimulatorHeaderCountAOffset, 2), "headerCountA"},
                 {Bytes(kSimulatorMatrixEntryCountOffset, 2), "matrixEntryCount"},
                 {Bytes(kSimulatorHeaderCountBOffset, 2), "headerCountB"},
                 {Bytes(kSimulatorVectorHandleOffset, 8), "vectorHandle"},
                 {Bytes(kSimulatorHostBytesBOffset, kSimulatorHostBytesBSize), "host bytes 16-17"},
                 {Bytes(kSimulatorValueOffsetAt, 2), "valueOffset"},
                 {Bytes(kSimulatorHostBytesCOffset, kSimulatorHostBytesCSize), "host bytes 20-29"},
                 {Bytes(kSimulatorRhsOffsetAt, 2), "rhsOffset"},
                 {Bytes(kSimulatorMatrixHandleOffset, 8), "matrixHandle"},
                 {Bytes(kSimulatorFirstIndexOffsetAt, 2), "firstIndexOffset"},
                 {Bytes(kSimulatorSecondIndexOffsetAt, 2), "secondIndexOffset"},
                 {Bytes(kSimulatorMatrixValueOffsetAt, 2), "matrixValueOffset"},
                 {{kSimulatorHostTailOffset, kSimulatorBlockSize}, "host bytes from 46 on"}};
      break;
    case kVectorArea: {
      const Span values = layout.ValueSlots();
      const Span rhs = layout.RhsSlots();
      // Each slot by the declaration it belongs to, as the element named it.
      for (std::size_t i = 0; i < layout.variables; ++i) {
        // A slot beyond the declarations has only its number: "the value of GND (slot 0)", but
        // "the value (slot 5)".
        std::string what = i < facts_.declarations.size() ? " of " + facts_.declarations[i].name : "";
        what += " (slot " + std::to_string(i) + ")";
        regions.push_back({{values.begin + 8 * i, values.begin + 8 * (i + 1)}, std::string("the value").append(what)});
        regions.push_back({{rhs.begin + 8 * i, rhs.begin + 8 * (i + 1)},
                           std::string("the right-hand side").append(what)});
      }
      regions.push_back({{0, values.begin}, "guard before the value slots"});
      regions.push_back({{values.end, rhs.begin}, "guard past the value slots"});
      regions.push_back({{rhs.end, layout.vectorSize}, "guard past the right-hand-side slots"});
      break;
    }
    case kMatrixArea: {
      const std::size_t n = layout.entries;
      AddSlots(regions, layout.firstIndexOffset, n, 4, "first index of entry");
      AddSlots(regions, layout.secondIndexOffset, n, 4, "second index of entry");
      AddSlots(regions, layout.matrixValueOffset, n, 8, "value of entry");
      regions.push_back({{0, layout.firstIndexOffset}, "guard before the first index array"});
      // Each guard runs from the end of one array to the start of the next, so the arrays must lie
      // in this order: first indices, second indices, values.
      regions.push_back({{layout.FirstIndices(n).end, layout.secondIndexOffset}, "guard past the first index array"});
      regions.push_back({{layout.SecondIndices(n).end, layout.matrixValueOffset}, "guard past the second index array"});
      regions.push_back({{layout.EntryValues(n).end, layout.matrixSize}, "guard past the value array"});
      break;
    }
    // Covers bytes 8 to 16 of the buffer; the guard bytes around them get no region.
    case kResultArea: regions.push_back({{kResultOffset, kResultOffset + 8}, "the value"}); break;
    default: break;
  }
  return regions;
}

std::string Fixture::StoredName() const {
  if (!nameOffset_) return {};
  const std::vector<unsigned char> bytes = InstanceBytes();
  // The offset comes from the module's request and may lie past the block; this also keeps the
  // subtraction below from wrapping.
  if (*nameOffset_ >= bytes.size()) return {};
  // Near the block's end the field is cut short: offset 90 in 100 bytes leaves at most 10. The
  // search stays within that room, and a name without a terminator is returned at its full length.
  const std::size_t room = std::min<std::size_t>(kInstanceNameSize, bytes.size() - *nameOffset_);
  const char* text = reinterpret_cast<const char*>(bytes.data() + *nameOffset_);
  const void* end = std::memchr(text, '\0', room);
  return std::string(text, end == nullptr ? room : static_cast<std::size_t>(static_cast<const char*>(end) - text));
}

}  // namespace rg::host
