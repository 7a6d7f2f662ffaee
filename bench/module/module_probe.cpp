// Instruction counts of the module's hot paths and their floors, for a run
// under callgrind (bench/instruction_counts.sh). Times on a shared machine
// move from run to run; the instructions a path executes do not, so they
// show what a change to the path did.
//
// Each probe makes one call of a path, or one pass over its floor, and is
// kept out of line under a name of its own, so that its inclusive count
// divided by the number of calls is the cost of one. ProbeEmpty is the
// probe's own call and return, for reference.
//
//   module_probe [calls]     (default 10000 calls of each probe)
//   module_probe --time      ns per call of each probe instead, medians of
//                            rounds that take turns (a quick look, not the suite)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host_side.h"
#include "rotational_ground/global_memory.h"
#include "rotational_ground/module_interface.h"

namespace {

rg::bench::Module module;
rg::bench::Instance* live = nullptr;
double result = 0.0;
const double torqueOutput = 1.0;
std::atomic<std::uint64_t> counter{0};

std::int32_t Call(std::int32_t callType) {
  return module.main64(callType, "M", &torqueOutput, &result, live->instance, live->simulator);
}

}  // namespace

extern "C" {

[[gnu::noinline]] void ProbeEmpty() { asm volatile(""); }

[[gnu::noinline]] void ProbeIndirectCall() { benchmark::DoNotOptimize(module.version()); }

[[gnu::noinline]] void ProbeLockPair() {
  rg::bench::Use(GlobalLock(live->instance));
  GlobalUnlock(live->instance);
}

[[gnu::noinline]] void ProbeAtomicPair() {
  counter.fetch_add(1, std::memory_order_acq_rel);
  counter.fetch_sub(1, std::memory_order_acq_rel);
}

[[gnu::noinline]] void ProbeFramePairs() { rg::bench::Pairs(live->instance, live->simulator); }

[[gnu::noinline]] void ProbeOutputPairs() { rg::bench::Pairs(live->instance, live->simulator, live->vector); }

[[gnu::noinline]] void ProbeSolverPairs() {
  rg::bench::Pairs(live->instance, live->simulator, live->vector, live->matrix);
}

// The four pairs of type 3 with the two handles read from the locked
// SimulatorBlock, as the handler must: the pairs plus the one dependence
// that no handler can avoid.
[[gnu::noinline]] void ProbeSolverChain() {
  rg::bench::Use(GlobalLock(live->instance));
  const auto* simulator = static_cast<const unsigned char*>(GlobalLock(live->simulator));
  HGLOBAL vector = nullptr;
  HGLOBAL matrix = nullptr;
  std::memcpy(&vector, simulator + kSimulatorVectorHandleOffset, sizeof vector);
  std::memcpy(&matrix, simulator + kSimulatorMatrixHandleOffset, sizeof matrix);
  rg::bench::Use(GlobalLock(vector));
  rg::bench::Use(GlobalLock(matrix));
  GlobalUnlock(matrix);
  GlobalUnlock(vector);
  GlobalUnlock(live->simulator);
  GlobalUnlock(live->instance);
}

[[gnu::noinline]] void ProbeFrameFloor() {
  benchmark::DoNotOptimize(module.version());
  rg::bench::Pairs(live->instance, live->simulator);
}

[[gnu::noinline]] void ProbeOutputFloor() {
  benchmark::DoNotOptimize(module.version());
  rg::bench::Pairs(live->instance, live->simulator, live->vector);
}

[[gnu::noinline]] void ProbeSolverFloor() {
  benchmark::DoNotOptimize(module.version());
  rg::bench::Pairs(live->instance, live->simulator, live->vector, live->matrix);
}

[[gnu::noinline]] void ProbeType0() { benchmark::DoNotOptimize(Call(0)); }
[[gnu::noinline]] void ProbeType3() { benchmark::DoNotOptimize(Call(kCallEvaluate)); }
[[gnu::noinline]] void ProbeType4() { benchmark::DoNotOptimize(Call(kCallCheckBlocks)); }
[[gnu::noinline]] void ProbeType5() { benchmark::DoNotOptimize(Call(kCallMatchOutputName)); }
[[gnu::noinline]] void ProbeType6() { benchmark::DoNotOptimize(Call(kCallOutputValue)); }

}  // extern "C"

#ifdef _WIN32
constexpr const char* kDefaultModule = "rotational_ground.dll";
#else
constexpr const char* kDefaultModule = ROTATIONAL_GROUND_MODULE_PATH;
#endif

namespace {

// Median ns per call of each probe over rounds in which every probe takes
// its turn, so that a slow stretch of the machine hits all of them.
void PrintTimes(void (*const* probes)(), const char* const* names, std::size_t count) {
  constexpr int kRounds = 21;
  constexpr long kCallsPerRound = 20000;
  std::vector<std::vector<double>> times(count);
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t p = 0; p < count; ++p) {
      const auto start = std::chrono::steady_clock::now();
      for (long i = 0; i < kCallsPerRound; ++i) probes[p]();
      const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
      times[p].push_back(elapsed.count() / kCallsPerRound);
    }
  }
  for (std::size_t p = 0; p < count; ++p) {
    std::sort(times[p].begin(), times[p].end());
    std::printf("%-20s %8.2f ns\n", names[p], times[p][kRounds / 2]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool timing = argc > 1 && std::strcmp(argv[1], "--time") == 0;
  const long calls = argc > 1 && !timing ? std::strtol(argv[1], nullptr, 10) : 10000;
  if (!rg::bench::Load(kDefaultModule, module)) {
    std::fprintf(stderr, "%s: cannot be loaded as a module, or lacks an entry point\n", kDefaultModule);
    return 1;
  }
  static rg::bench::Instance blocks;
  live = &blocks;
  module.init(&rg::bench::QuietMessage, &rg::bench::AnswerName, nullptr);
  if (Call(kCallInitialise) != kResultOk || Call(kCallStampMatrix) != kResultOk || Call(kCallEvaluate) != kResultOk ||
      Call(kCallOutputValue) != kResultOk) {
    std::fprintf(stderr, "the module refused a call on a live instance\n");
    return 1;
  }

  void (*const probes[])() = {ProbeEmpty,      ProbeIndirectCall, ProbeLockPair,    ProbeAtomicPair,
                              ProbeFramePairs, ProbeOutputPairs,  ProbeSolverPairs, ProbeSolverChain,
                              ProbeFrameFloor, ProbeOutputFloor,  ProbeSolverFloor, ProbeType0,
                              ProbeType3,      ProbeType4,        ProbeType5,       ProbeType6};
  // One call of each first, so that no probe pays for binding a symbol.
  for (auto* probe : probes) probe();
  if (timing) {
    const char* const names[] = {"Empty",      "IndirectCall", "LockPair",    "AtomicPair",
                                 "FramePairs", "OutputPairs",  "SolverPairs", "SolverChain",
                                 "FrameFloor", "OutputFloor",  "SolverFloor", "Type0",
                                 "Type3",      "Type4",        "Type5",       "Type6"};
    static_assert(std::size(names) == std::size(probes));
    PrintTimes(probes, names, std::size(probes));
    return 0;
  }
  for (auto* probe : probes) {
    for (long i = 0; i < calls; ++i) probe();
  }
  // The warm-up call counts too.
  std::printf("calls per probe: %ld\n", calls + 1);
  return 0;
}
