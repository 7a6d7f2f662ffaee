// The module's hot paths against their floor.
//
// A host calls UDMMain64 with call type 3 for every instance at every solver
// iteration and with call type 6 for every output at every step. What such
// a call must cost at least is the locks it takes: two for the frame
// (InstanceBlock, SimulatorBlock), two more for call types 2, 3 and 4
// (VectorBlock, MatrixBlock), one more for call type 6 (VectorBlock). The
// floor of each row is that sequence of GlobalLock and GlobalUnlock calls,
// made bare on the same blocks in the same order by a function reached
// through a pointer, as a host reaches UDMMain64; a path that locks nothing
// has an indirect call (GetVersionNumber's) alone. Each row also shows its
// ratio to the lock pairs alone, made in the timed loop itself.
//
// The module is loaded by path and its entry points are resolved by name,
// as a host does. On Linux the global-memory layer is ours and is itself
// the floor, so it is measured against a bare atomic increment and
// decrement pair.
//
//   module_bench [--module=<path>] [Google Benchmark flags]
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "counting_allocator.h"
#include "floor_suite.h"
#include "host_side.h"
#include "rotational_ground/global_memory.h"
#include "rotational_ground/module_interface.h"

namespace {

using rg::bench::Allocate;
using rg::bench::AnswerName;
using rg::bench::Discarded;
using rg::bench::Instance;
using rg::bench::Load;
using rg::bench::MeasureAgainstFloor;
using rg::bench::Module;
using rg::bench::Pairs;
using rg::bench::QuietMessage;
using rg::bench::RegisterRow;
using rg::bench::RowInfo;
using rg::bench::Use;

constexpr double kSolverGoal = 1.15;       // call types 3 and 6 against their lock pairs
constexpr double kGlobalMemoryGoal = 3.0;  // a lock pair against an atomic pair, Linux only

// The cheapest call there is, kept out of line, for the indirect call's row.
[[gnu::noinline]] std::int32_t LocalVersion() {
  asm volatile("");
  return 2;
}

void RegisterModuleRows(const Module& module) {
  static Instance live;
  static double result = 0.0;
  static const double torqueOutput = 1.0;
  static const UDMMain64Function main64 = module.main64;
  static const GetVersionNumberFunction version = module.version;
  static const ListNodeInfo2Function list = module.list;

  module.init(&QuietMessage, &AnswerName, nullptr);
  main64(kCallInitialise, nullptr, nullptr, nullptr, live.instance, live.simulator);
  main64(kCallStampMatrix, nullptr, nullptr, nullptr, live.instance, live.simulator);

  // Instances on which a call fails on purpose, one lock or handle short.
  static Instance noVector;
  noVector.Point(nullptr, noVector.matrix);
  static Instance badMatrix;
  static const HGLOBAL discardedMatrix = Discarded();
  badMatrix.Point(badMatrix.vector, discardedMatrix);
  static Instance badVector;
  static const HGLOBAL discardedVector = Discarded();
  badVector.Point(discardedVector, badVector.matrix);
  static const HGLOBAL discardedSimulator = Discarded();

  auto call = [](std::int32_t callType, const Instance& blocks, HGLOBAL simulator) {
    return main64(callType, "M", &torqueOutput, &result, blocks.instance, simulator);
  };
  auto checked = [](benchmark::State& state, std::int32_t got, std::int32_t expected) {
    if (got == expected) return true;
    char message[96];
    std::snprintf(message, sizeof message, "result %d, expected %d", got, expected);
    state.SkipWithError(message);
    return false;
  };

  // The lock pairs each path must make, bare, and its floor: those pairs
  // made by a function that is reached through a pointer, as a host reaches
  // UDMMain64. Where the floor made the pairs in the timed loop itself beside
  // a call of GetVersionNumber, it came out 4 to 12 ns above the pairs alone
  // plus such a call alone, and moved with the layout of the loop; a
  // function of its own has the shape of the call it stands for.
  auto frame = [](std::size_t) { Pairs(live.instance, live.simulator); };
  auto solver = [](std::size_t) { Pairs(live.instance, live.simulator, live.vector, live.matrix); };
  auto output = [](std::size_t) { Pairs(live.instance, live.simulator, live.vector); };
  auto behindCall = [](auto locks) {
    void (*const function)(std::size_t) = locks;
    return [=](std::size_t i) {
      auto* target = function;
      benchmark::DoNotOptimize(target);  // an indirect call, never inlined
      target(i);
    };
  };
  // Runs one call type against `locks` behind the call, and against `locks` alone.
  auto registerCall = [=](const char* name, std::int32_t callType, std::int32_t expected, const Instance& blocks,
                          HGLOBAL simulator, const char* locksName, double goal, auto locks) {
    const std::string floorName = std::string("call + ") + locksName;
    RegisterRow(name, {floorName, goal, locksName}, [=, &blocks](benchmark::State& state) {
      if (!checked(state, call(callType, blocks, simulator), expected)) return;
      MeasureAgainstFloor(
          state, [&](std::size_t) { benchmark::DoNotOptimize(call(callType, blocks, simulator)); }, behindCall(locks),
          locks);
    });
  };

  // The call types on a live instance.
  registerCall("UDMMain64/type 0 (frame only)", 0, kResultOk, live, live.simulator, "2 lock pairs", 0.0, frame);
  registerCall("UDMMain64/type 1", kCallInitialise, kResultOk, live, live.simulator, "2 lock pairs", 0.0, frame);
  registerCall("UDMMain64/type 2", kCallStampMatrix, kResultOk, live, live.simulator, "4 lock pairs", 0.0, solver);
  registerCall("UDMMain64/type 3", kCallEvaluate, kResultOk, live, live.simulator, "4 lock pairs", kSolverGoal, solver);
  registerCall("UDMMain64/type 4", kCallCheckBlocks, kResultOk, live, live.simulator, "4 lock pairs", 0.0, solver);
  registerCall("UDMMain64/type 5", kCallMatchOutputName, kResultOk, live, live.simulator, "2 lock pairs", 0.0, frame);
  registerCall("UDMMain64/type 6", kCallOutputValue, kResultOk, live, live.simulator, "3 lock pairs", kSolverGoal,
               output);

  // The failure paths: each gives up after what it has locked so far.
  RegisterRow("UDMMain64/missing instance handle", {"indirect call", 0.0, ""}, [=](benchmark::State& state) {
    if (!checked(state, main64(kCallEvaluate, nullptr, nullptr, nullptr, nullptr, live.simulator),
                 kResultMissingHandle)) {
      return;
    }
    MeasureAgainstFloor(
        state,
        [](std::size_t) {
          benchmark::DoNotOptimize(main64(kCallEvaluate, nullptr, nullptr, nullptr, nullptr, live.simulator));
        },
        [](std::size_t) { benchmark::DoNotOptimize(version()); });
  });
  registerCall("UDMMain64/simulator lock fails", kCallEvaluate, kResultLockFailed, live, discardedSimulator,
               "1 pair, 1 failed lock", 0.0, [](std::size_t) {
                 Use(GlobalLock(live.instance));
                 Use(GlobalLock(discardedSimulator));
                 GlobalUnlock(live.instance);
               });
  registerCall("UDMMain64/type 3, no vector handle", kCallEvaluate, kResultMissingHandle, noVector, noVector.simulator,
               "2 lock pairs", 0.0, [](std::size_t) { Pairs(noVector.instance, noVector.simulator); });
  registerCall("UDMMain64/type 3, matrix lock fails", kCallEvaluate, kResultLockFailed, badMatrix, badMatrix.simulator,
               "3 pairs, 1 failed lock", 0.0, [](std::size_t) {
                 Use(GlobalLock(badMatrix.instance));
                 Use(GlobalLock(badMatrix.simulator));
                 Use(GlobalLock(badMatrix.vector));
                 Use(GlobalLock(discardedMatrix));
                 GlobalUnlock(badMatrix.vector);
                 GlobalUnlock(badMatrix.simulator);
                 GlobalUnlock(badMatrix.instance);
               });
  registerCall("UDMMain64/type 6, vector lock fails", kCallOutputValue, kResultLockFailed, badVector,
               badVector.simulator, "2 pairs, 1 failed lock", 0.0, [](std::size_t) {
                 Use(GlobalLock(badVector.instance));
                 Use(GlobalLock(badVector.simulator));
                 Use(GlobalLock(discardedVector));
                 GlobalUnlock(badVector.simulator);
                 GlobalUnlock(badVector.instance);
               });

  // The declarations, as a host enumerates them until it receives null.
  for (std::int32_t index = 0; index <= 3; ++index) {
    const std::string name = "ListNodeInfo2/" + std::to_string(index);
    RegisterRow(name, {"indirect call", 0.0, ""}, [=](benchmark::State& state) {
      if ((list(index) == nullptr) != (index == 3)) {
        state.SkipWithError("unexpected declaration");
        return;
      }
      MeasureAgainstFloor(
          state, [=](std::size_t) { benchmark::DoNotOptimize(list(index)); },
          [](std::size_t) { benchmark::DoNotOptimize(version()); });
    });
  }

  // The floors themselves, against what stands under them.
  RegisterRow("floor/indirect call", {"direct call", 0.0, ""}, [](benchmark::State& state) {
    MeasureAgainstFloor(
        state, [](std::size_t) { benchmark::DoNotOptimize(version()); },
        [](std::size_t) { benchmark::DoNotOptimize(LocalVersion()); });
  });
}

// ---- the global-memory layer against a bare atomic pair ----

void RegisterGlobalMemoryRows() {
  static std::atomic<std::uint64_t> counter{0};
  static const HGLOBAL block = Allocate(64);
  static const HGLOBAL freed = [] {
    HGLOBAL gone = Allocate(64);
    GlobalFree(gone);
    return gone;
  }();
#ifdef _WIN32
  const double goal = 0.0;  // the system's own layer: measured, not ours to meet
#else
  const double goal = kGlobalMemoryGoal;
#endif
  auto atomicPair = [](std::size_t) {
    counter.fetch_add(1, std::memory_order_acq_rel);
    counter.fetch_sub(1, std::memory_order_acq_rel);
  };
  RegisterRow("GlobalLock+GlobalUnlock", {"atomic inc+dec pair", goal, ""}, [=](benchmark::State& state) {
    MeasureAgainstFloor(
        state,
        [](std::size_t) {
          Use(GlobalLock(block));
          GlobalUnlock(block);
        },
        atomicPair);
  });
  RegisterRow("GlobalLock of a freed handle", {"atomic inc+dec pair", 0.0, ""}, [=](benchmark::State& state) {
    if (GlobalLock(freed) != nullptr) {
      state.SkipWithError("a freed handle locked");
      return;
    }
    MeasureAgainstFloor(
        state, [](std::size_t) { Use(GlobalLock(freed)); }, atomicPair);
  });
  RegisterRow("floor/2 lock pairs bare", {"2 atomic pairs", 0.0, ""}, [=](benchmark::State& state) {
    static Instance blocks;
    MeasureAgainstFloor(
        state, [](std::size_t) { Pairs(blocks.instance, blocks.simulator); },
        [=](std::size_t) {
          atomicPair(0);
          atomicPair(0);
        });
  });
}

#ifdef _WIN32
constexpr const char* kDefaultModule = "rotational_ground.dll";
#else
constexpr const char* kDefaultModule = ROTATIONAL_GROUND_MODULE_PATH;
#endif

}  // namespace

int main(int argc, char** argv) {
  const char* path = kDefaultModule;
  constexpr std::string_view kModuleFlag = "--module=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, kModuleFlag.size()) == kModuleFlag) {
      path = argv[i] + kModuleFlag.size();
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;

  static Module module;
  if (!Load(path, module)) {
    std::fprintf(stderr, "%s: cannot be loaded as a module, or lacks an entry point\n", path);
    return 1;
  }
  if (!rg::bench::CountAllocationsOf(module.library)) {
    std::fprintf(stderr, "%s: its heap allocations cannot be counted\n", path);
  }
  RegisterModuleRows(module);
  RegisterGlobalMemoryRows();
  return rg::bench::RunSuite(argc, argv, "module hot paths against their floor");
}
