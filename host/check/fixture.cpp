#include "fixture.h"

#include <algorithm>
#include <cstring>

namespace rg::host {
namespace {

void AddSlots(std::vector<Region>& regions, std::size_t offset, std::size_t count, std::size_t width,
              const std::string& what) {
  for (std::size_t i = 0; i < count; ++i) {
    regions.push_back({{offset + width * i, offset + width * (i + 1)}, what + " " + std::to_string(i)});
  }
}

}  // namespace

Fixture::Fixture(const ModuleFacts& facts, bool aligned, unsigned char guard, std::string name)
    : facts_(facts), blocks_(facts.instanceSize, facts.variables(), 0, aligned, guard), name_(std::move(name)) {
  ResetResult();
  AnswerName(name_, 0);
}

Fixture::~Fixture() { HostServices::Get().ForgetInstance(blocks_.instance().handle()); }

GlobalBlock& Fixture::block(Area area) {
  switch (area) {
    case kInstanceArea: return blocks_.instance();
    case kSimulatorArea: return blocks_.simulator();
    case kVectorArea: return blocks_.vector();
    default: return blocks_.matrix();
  }
}

const GlobalBlock& Fixture::block(Area area) const { return const_cast<Fixture*>(this)->block(area); }

void Fixture::AnswerName(std::string name, std::int32_t failWith, bool terminated) {
  name_ = std::move(name);
  HostServices::Get().SetInstance(blocks_.instance().handle(), {name_, facts_.instanceSize, failWith, terminated});
}

void Fixture::ResetResult() { std::memset(resultBuffer_, blocks_.fill(), sizeof resultBuffer_); }

double Fixture::ResultValue() const {
  double value = 0.0;
  std::memcpy(&value, resultBuffer_ + kResultOffset, sizeof value);
  return value;
}

bool Fixture::ResultUntouched() const {
  return std::all_of(std::begin(resultBuffer_), std::end(resultBuffer_),
                     [this](unsigned char byte) { return byte == blocks_.fill(); });
}

void Fixture::GuardInstance() { guarded_ = std::make_unique<GuardedBytes>(facts_.instanceSize); }

Snapshot Fixture::Take() const {
  Snapshot snapshot;
  for (std::size_t area = 0; area < kBlockCount; ++area) snapshot[area] = block(static_cast<Area>(area)).Read();
  snapshot[kResultArea].assign(std::begin(resultBuffer_), std::end(resultBuffer_));
  return snapshot;
}

LockCounts Fixture::Locks() const {
  return {block(kInstanceArea).lockCount(), block(kSimulatorArea).lockCount(), block(kVectorArea).lockCount(),
          block(kMatrixArea).lockCount()};
}

namespace {
Span Bytes(std::size_t offset, std::size_t count) { return {offset, offset + count}; }
}  // namespace

std::vector<Region> Fixture::Regions(Area area) const {
  std::vector<Region> regions;
  const BlockLayout& layout = blocks_.layout();
  switch (area) {
    case kInstanceArea:
      regions.push_back({{0, facts_.instanceSize}, "its own bytes"});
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
      AddSlots(regions, values.begin, layout.variables, 8, "value slot");
      AddSlots(regions, rhs.begin, layout.variables, 8, "right-hand-side slot");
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
      regions.push_back({{layout.FirstIndices(n).end, layout.secondIndexOffset}, "guard past the first index array"});
      regions.push_back({{layout.SecondIndices(n).end, layout.matrixValueOffset}, "guard past the second index array"});
      regions.push_back({{layout.EntryValues(n).end, layout.matrixSize}, "guard past the value array"});
      break;
    }
    case kResultArea: regions.push_back({{kResultOffset, kResultOffset + 8}, "the value"}); break;
    default: break;
  }
  return regions;
}

std::string Fixture::StoredName() const {
  if (!nameOffset_) return {};
  const std::vector<unsigned char> bytes = blocks_.instance().Read();
  if (*nameOffset_ >= bytes.size()) return {};
  const std::size_t room = std::min<std::size_t>(kInstanceNameSize, bytes.size() - *nameOffset_);
  const char* text = reinterpret_cast<const char*>(bytes.data() + *nameOffset_);
  const void* end = std::memchr(text, '\0', room);
  return std::string(text, end == nullptr ? room : static_cast<std::size_t>(static_cast<const char*>(end) - text));
}

}  // namespace rg::host
