#include "fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "kit/call_log.h"

namespace rg::host {
namespace {

void AddSlots(std::vector<Region>& regions, std::size_t offset, std::size_t count, std::size_t width,
              const std::string& what) {
  for (std::size_t i = 0; i < count; ++i) {
    regions.push_back({{offset + width * i, offset + width * (i + 1)}, what + " " + std::to_string(i)});
  }
}

std::string ByteRange(std::size_t begin, std::size_t end) {
  return end - begin == 1 ? "byte " + std::to_string(begin)
                          : "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1);
}

std::string RegionName(const std::vector<Region>& regions, std::size_t offset) {
  for (const Region& region : regions) {
    if (region.span.Contains(offset)) return region.name;
  }
  return "guard bytes";
}

void AddWriteProblems(const Fixture& fixture, Area area, const std::vector<unsigned char>& before,
                      const std::vector<unsigned char>& after, const std::vector<Span>& allowed,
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
    if (std::any_of(allowed.begin(), allowed.end(), [i](const Span& span) { return span.Contains(i); })) continue;
    std::string region = RegionName(regions, i);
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
  if (runs.size() > kShown) text += " and " + Plural(runs.size() - kShown, "more range", "more ranges");
  problems.push_back({Aspect::kWrites, text});
}

void AddLockCountProblems(const LockCounts& before, const LockCounts& after, const Call& call,
                          std::vector<Problem>& problems) {
  for (std::size_t block = 0; block < kBlockCount; ++block) {
    const bool held = std::find(call.hostHolds.begin(), call.hostHolds.end(), static_cast<Area>(block)) !=
                      call.hostHolds.end();
    if (after[block] > before[block]) {
      problems.push_back({Aspect::kLocks, call.label + " left the " + kAreaNames[block] + " locked (" +
                                              Plural(after[block] - before[block], "lock", "locks") +
                                              " more than before the call)"});
    } else if (after[block] < before[block]) {
      problems.push_back({Aspect::kLocks, call.label + " released " +
                                              Plural(before[block] - after[block], "lock", "locks") + " of the " +
                                              kAreaNames[block] + " that it had not taken" +
                                              (held ? " (the host's own lock on it is lost)" : "")});
    }
  }
}

// What the lock trace shows that counts cannot: an unlock without a lock of
// its own, a lock on a path that may lock nothing, a handle the call has no
// business with.
void AddTraceProblems(const Fixture& fixture, const Call& call, std::int32_t result,
                      const std::vector<LockEvent>& events, std::vector<Problem>& problems) {
  const ModuleMemoryHandle handles[kBlockCount] = {fixture.block(kInstanceArea).handle(),
                                                   fixture.block(kSimulatorArea).handle(),
                                                   fixture.block(kVectorArea).handle(),
                                                   fixture.block(kMatrixArea).handle()};
  const auto areaOf = [&handles](ModuleMemoryHandle handle) {
    for (std::size_t block = 0; block < kBlockCount; ++block) {
      if (handles[block] == handle) return static_cast<Area>(block);
    }
    return kAreaCount;
  };
  // Which blocks the call type may lock: the frame's two, and the solver's
  // blocks for the call types that need them.
  bool mayLock[kBlockCount] = {true, true, true, true};
  if (fixture.facts().ground) {
    const bool solver = call.callType == kCallStampMatrix || call.callType == kCallEvaluate ||
                        call.callType == kCallCheckBlocks;
    mayLock[kVectorArea] = solver || call.callType == kCallOutputValue;
    mayLock[kMatrixArea] = solver;
  }
  const bool frameMissing = (call.replaceInstance && call.instance == nullptr) ||
                            (call.replaceSimulator && call.simulator == nullptr);
  std::map<ModuleMemoryHandle, long> balance;
  std::map<ModuleMemoryHandle, bool> failed;
  for (const LockEvent& event : events) {
    const Area area = areaOf(event.handle);
    const std::string what = area == kAreaCount
                                 ? "a handle that is none of the instance's blocks (" + FormatHandle(event.handle) + ")"
                                 : std::string("the ") + kAreaNames[area];
    if (event.lock) {
      if (area == kAreaCount) {
        problems.push_back({Aspect::kLocks, call.label + " locked " + what});
      } else if (!mayLock[area]) {
        problems.push_back({Aspect::kLocks, call.label + " locked " + what + ", which call type " +
                                                std::to_string(call.callType) + " has no use for"});
      }
      if (result == kResultMissingHandle && (frameMissing || area == kVectorArea || area == kMatrixArea)) {
        problems.push_back({Aspect::kLocks, call.label + " locked " + what + " on its way to 28195, which locks " +
                                                (frameMissing ? "nothing" : "neither solver block")});
      }
      if (event.yielded) {
        ++balance[event.handle];
      } else {
        failed[event.handle] = true;
      }
    } else if (--balance[event.handle] < 0) {
      problems.push_back({Aspect::kLocks,
                          call.label + " unlocked " + what +
                              (failed[event.handle] ? " after its lock had failed" : " more often than it locked it")});
      balance[event.handle] = 0;
    }
  }
}

// A message must be terminated, fit 255 characters and begin with the
// family prefix; one that is short goes on with the instance name and " : ".
void AddMessageFormProblems(const std::string& instanceName, const MessageRecord& message, const std::string& label,
                            std::vector<Problem>& problems) {
  const std::string level = "level " + std::to_string(message.level);
  if (!message.terminated) {
    problems.push_back({Aspect::kMessages, label + " sent a message at " + level + " with no terminator within " +
                                               std::to_string(kMessageReadLimit) + " bytes"});
    return;
  }
  const std::string& text = message.text;
  if (text.size() > (kMessageBufferSize - 1)) {
    problems.push_back({Aspect::kMessages, label + " sent a message of " + std::to_string(text.size()) +
                                               " characters at " + level + ", more than " +
                                               std::to_string((kMessageBufferSize - 1))});
  }
  const std::size_t prefixLength = sizeof MODULE_MESSAGE_FAMILY_PREFIX - 1;
  if (text.compare(0, prefixLength, MODULE_MESSAGE_FAMILY_PREFIX) != 0) {
    problems.push_back({Aspect::kMessages, label + " sent a message at " + level + " that does not begin with \"" +
                                               MODULE_MESSAGE_FAMILY_PREFIX + "\": " + QuoteText(text.c_str(), 80)});
    return;
  }
  constexpr std::size_t kShortName = 64;
  if (instanceName.size() <= kShortName && text.size() < (kMessageBufferSize - 1) &&
      text.compare(prefixLength, instanceName.size() + sizeof MODULE_MESSAGE_NAME_SEPARATOR - 1,
                   instanceName + MODULE_MESSAGE_NAME_SEPARATOR) != 0) {
    problems.push_back({Aspect::kMessages,
                        label + " sent a message at " + level +
                            " that does not go on with the instance name and \" : \": " + QuoteText(text.c_str(), 80)});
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

Observation Observe(GroupContext& context, Fixture& fixture, const Call& call) {
  HostServices& services = HostServices::Get();
  (void)services.TakeMessages();
  (void)services.TakeQueries();
  for (const Area area : call.hostHolds) (void)GlobalLock(fixture.block(area).handle());
  const Snapshot before = fixture.Take();
  const LockCounts locksBefore = fixture.Locks();

  Observation observation;
  const ModuleMemoryHandle instance = call.replaceInstance ? call.instance : fixture.instance().handle();
  const ModuleMemoryHandle simulator = call.replaceSimulator ? call.simulator : fixture.simulator().handle();
  GuardedBytes* guarded = fixture.guardedInstance();
  if (guarded != nullptr && guarded->usable()) {
    (void)guarded->TakeFaults();
    ViewBlockAt(fixture.instance().handle(), guarded->data(), guarded->size());
  }
  if (call.failingLock != kAreaCount) FailLocksOf(fixture.block(call.failingLock).handle());
  context.Running(call.label);
  BeginLockTrace();
  observation.result = context.api().UDMMain64(call.callType, call.name, call.argument,
                                               call.withResult ? fixture.result() : nullptr, instance, simulator);
  observation.locks = EndLockTrace();
  FailLocksOf(nullptr);
  if (guarded != nullptr && guarded->usable()) {
    EndLockView();
    observation.pastInstance = guarded->TakeFaults();
  }
  observation.after = fixture.Take();
  const LockCounts locksAfter = fixture.Locks();
  for (const Area area : call.hostHolds) (void)GlobalUnlock(fixture.block(area).handle());
  observation.messages = services.TakeMessages();
  observation.queries = services.TakeQueries();

  // The first call that must lock the frame's blocks tells whether the
  // module's lock calls reach the host's wrappers.
  const bool mustLock = instance != nullptr && simulator != nullptr && call.failingLock == kAreaCount &&
                        observation.result != kResultMissingHandle && !fixture.instance().discarded() &&
                        !fixture.simulator().discarded();
  if (context.tracing() == GroupContext::Tracing::kUnknown && mustLock) {
    context.SetTracing(observation.locks.empty() ? GroupContext::Tracing::kUnseen : GroupContext::Tracing::kSeen);
  }

  for (std::size_t area = 0; area < kAreaCount; ++area) {
    std::vector<Span> allowed;
    for (const Allowed& entry : call.allowed) {
      if (entry.area == area) allowed.push_back(entry.span);
    }
    AddWriteProblems(fixture, static_cast<Area>(area), before[area], observation.after[area], allowed, call.label,
                     observation.problems);
  }
  AddLockCountProblems(locksBefore, locksAfter, call, observation.problems);
  if (context.tracing() == GroupContext::Tracing::kSeen) {
    AddTraceProblems(fixture, call, observation.result, observation.locks, observation.problems);
  }
  for (const MessageRecord& message : observation.messages) {
    AddMessageFormProblems(fixture.name(), message, call.label, observation.problems);
  }
  return observation;
}

std::unique_ptr<Fixture> Prepared(GroupContext& context, const std::string& name, bool stamp) {
  context.LogNote("a fresh instance for " + name);
  auto fixture = std::make_unique<Fixture>(context.facts(), false, kGuardA, name);
  context.Running("call 1 preparing " + name);
  (void)context.api().UDMMain64(kCallInitialise, nullptr, nullptr, nullptr, fixture->instance().handle(),
                                fixture->simulator().handle());
  fixture->ResizeMatrix(fixture->simulator().Get<std::uint16_t>(kSimulatorMatrixEntryCountOffset));
  if (stamp) {
    context.Running("call 2 preparing " + name);
    (void)context.api().UDMMain64(kCallStampMatrix, nullptr, nullptr, nullptr, fixture->instance().handle(),
                                  fixture->simulator().handle());
  }
  (void)HostServices::Get().TakeMessages();
  for (const QueryRecord& query : HostServices::Get().TakeQueries()) {
    if (query.targetInInstance && !fixture->nameOffset()) fixture->SetNameOffset(query.targetOffset);
  }
  return fixture;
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

Call MakeCall(std::string label, std::int32_t callType, std::vector<Allowed> allowed) {
  Call call;
  call.label = std::move(label);
  call.callType = callType;
  call.allowed = std::move(allowed);
  return call;
}

Call WithArguments(Call call, const char* name, const double* argument) {
  call.name = name;
  call.argument = argument;
  call.withResult = true;
  return call;
}

Call FullCall(std::int32_t callType, const std::string& label, const char* name, const double* argument) {
  return WithArguments(MakeCall(label, callType, {}), name, argument);
}

Allowed Whole(Area area, std::size_t size) { return {area, {0, size}}; }
Allowed ResultSlot() { return {kResultArea, {kResultOffset, kResultOffset + 8}}; }

void ExpectResult(const Observation& observation, std::int32_t expected, const std::string& label,
                  std::vector<Problem>& problems) {
  if (observation.result == expected) return;
  problems.push_back({Aspect::kResult, label + " returned " + std::to_string(observation.result) + " (" +
                                           ResultCodeMeaning(observation.result) + "), expected " +
                                           std::to_string(expected) + " (" + ResultCodeMeaning(expected) + ")"});
}

void ExpectNothingDone(GroupContext& context, Fixture& fixture, Call call, std::int32_t expected,
                       std::vector<Problem>& problems) {
  call.allowed.clear();
  fixture.ResetResult();
  const Observation observation = Observe(context, fixture, call);
  ExpectResult(observation, expected, call.label, problems);
  Append(problems, observation.problems);
}

void Append(std::vector<Problem>& problems, const std::vector<Problem>& more) {
  problems.insert(problems.end(), more.begin(), more.end());
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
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

std::vector<unsigned char> Slice(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t count) {
  if (offset > bytes.size() || count > bytes.size() - offset) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string DescribeMessages(const std::vector<MessageRecord>& messages) {
  if (messages.empty()) return "no message";
  std::string text = Plural(messages.size(), "message", "messages") + ":";
  for (const MessageRecord& message : messages) {
    text += " level " + std::to_string(message.level) + " " + QuoteText(message.text.c_str(), 100);
  }
  return text;
}

std::string CallLabel(std::int32_t callType, const std::string& what) {
  return "call " + std::to_string(callType) + (what.empty() ? "" : " " + what);
}

}  // namespace rg::host
