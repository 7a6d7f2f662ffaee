// One element instance's blocks as the check hands them to the module: the
// four blocks filled with a guard pattern, the result value between guard
// bytes of its own, the name the host answers with, and the names of the
// byte ranges a report gives when a call writes where it may not.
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
  // Open to any other element, while the ground's own handler leaves it
  // alone: judged on a line of the ground's own.
  bool othersOnly = false;
};

using Snapshot = std::array<std::vector<unsigned char>, kAreaCount>;
using LockCounts = std::array<unsigned, kBlockCount>;

class Fixture {
 public:
  Fixture(const ModuleFacts& facts, bool aligned, unsigned char guard, std::string name);
  // Slots at the offsets of `layout`, which stays whatever call 1 declares.
  Fixture(const ModuleFacts& facts, const BlockLayout& layout, unsigned char guard, std::string name);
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
  void ResizeMatrix(std::size_t entries);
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
  // On Linux the block itself is placed there through our global-memory
  // layer, so the module reaches those bytes whichever way it locks; on
  // Windows the traced lock hands them out, so only a module whose locks are
  // traced gets them.
  void GuardInstance();
  GuardedBytes* guardedInstance() { return guarded_.get(); }
  // The SimulatorBlock, the VectorBlock and the MatrixBlock each in bytes
  // of their own that the traced lock hands out on either platform, so
  // that they can be sealed while the module holds no lock on them.
  void GuardSolverBlocks();
  // The guarded bytes of `area`'s block, or null.
  GuardedBytes* guarded(Area area) const;
  bool instancePlaced() const { return placed_ != nullptr; }
  // The handle of `area`'s block as the module is handed it.
  ModuleMemoryHandle handleOf(Area area) const;
  // From now on the module is handed every block by a handle with bits set
  // past the low 32, which the traced lock functions translate.
  void DisguiseHandles();

  Snapshot Take() const;
  LockCounts Locks() const;
  std::vector<Region> Regions(Area area) const;

 private:
  const ModuleFacts& facts_;
  BlockSet blocks_;
  std::string name_;
  std::vector<unsigned char> InstanceBytes() const;

  bool fixedLayout_ = false;
  std::unique_ptr<GuardedBytes> guarded_;
  std::unique_ptr<GuardedBytes> guardedBlocks_[kBlockCount];  // all but the InstanceBlock's
  ModuleMemoryHandle placed_ = nullptr;                       // the InstanceBlock placed at guarded_
  ModuleMemoryHandle shown_[kBlockCount] = {};                // disguised handles, when set
  std::int32_t failWith_ = 0;
  bool terminated_ = true;
  std::optional<std::size_t> nameOffset_;
  alignas(8) unsigned char resultBuffer_[kResultBufferSize] = {};
};

// Every slot at an offset past 32767, where an offset read as a signed
// 16-bit number turns negative, with the host's bytes around them.
BlockLayout HighOffsetLayout(std::size_t variables, std::size_t entries);
// The value slots and the first index array at offset 0, which is as valid
// an offset as any.
BlockLayout ZeroOffsetLayout(std::size_t variables, std::size_t entries);

}  // namespace rg::host
