// Rows measured against their floor. A row is a piece of work (a call of the
// module, a curve function) and its floor is the least that work must cost:
// the locks it has to take, called bare on the same blocks, or the standard
// math calls it makes, on the same arguments. Both run in alternating
// batches inside one benchmark, so that the ratio compares measurements
// taken side by side on a machine that other jobs share; the order of the
// batches moves on every iteration so that none always runs warm.
//
// Each row reports, as counters:
//   ns_per_call           the row's cost per call
//   floor_ns_per_call     its floor's cost per call
//   ratio_to_floor        the first over the second, from the same batches
//   part_ns_per_call, ratio_to_part   the same for a piece of the floor, where given
//   heap_allocs_per_call  heap allocations counted while the row ran
// The suite's reporter prints the usual output and then one table of the
// rows, with the medians when repetitions were asked for.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "counting_allocator.h"

namespace rg::bench {

// Calls per timed batch: long enough that reading the clock is lost in the
// noise, short enough that a batch rarely meets a preemption.
inline constexpr std::size_t kBatch = 256;

struct RowInfo {
  std::string floor;  // what the floor is, for the table
  double goal = 0.0;  // the largest ratio_to_floor accepted; 0 when there is none
  std::string part;   // what the piece of the floor is, where one is measured
};

// Stands for "no second floor" in MeasureAgainstFloor.
struct NoPart {
  void operator()(std::size_t) const noexcept {}
};

// Measures `subject(i)` against `floor(i)` for i in 0..kBatch-1 per batch.
// With a `part` (a piece of the floor, such as the lock pairs alone without
// the call that reaches them), that is measured too and reported as
// part_ns_per_call and ratio_to_part.
template <typename Subject, typename Floor, typename Part = NoPart>
void MeasureAgainstFloor(benchmark::State& state, Subject&& subject, Floor&& floor, Part&& part = Part{}) {
  using Clock = std::chrono::steady_clock;
  constexpr bool kHasPart = !std::is_same_v<std::decay_t<Part>, NoPart>;
  constexpr int kPasses = kHasPart ? 3 : 2;
  double seconds[3] = {0.0, 0.0, 0.0};  // subject, floor, part
  std::uint64_t allocations = 0;
  int first = 0;  // which of the passes runs first; moves on every iteration
  for (auto _ : state) {
    double subjectTime = 0.0;
    for (int pass = 0; pass < kPasses; ++pass) {
      const int which = (first + pass) % kPasses;
      const std::uint64_t allocationsBefore = HeapAllocationCount();
      const auto start = Clock::now();
      if (which == 0) {
        for (std::size_t i = 0; i < kBatch; ++i) subject(i);
      } else if (which == 1) {
        for (std::size_t i = 0; i < kBatch; ++i) floor(i);
      } else {
        for (std::size_t i = 0; i < kBatch; ++i) part(i);
      }
      const auto stop = Clock::now();
      const double elapsed = std::chrono::duration<double>(stop - start).count();
      seconds[which] += elapsed;
      if (which == 0) {
        subjectTime = elapsed;
        allocations += HeapAllocationCount() - allocationsBefore;
      }
    }
    first = (first + 1) % kPasses;
    state.SetIterationTime(subjectTime);
  }
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(kBatch);
  if (calls == 0.0) return;
  state.counters["ns_per_call"] = seconds[0] * 1e9 / calls;
  state.counters["floor_ns_per_call"] = seconds[1] * 1e9 / calls;
  state.counters["ratio_to_floor"] = seconds[1] > 0.0 ? seconds[0] / seconds[1] : 0.0;
  if constexpr (kHasPart) {
    state.counters["part_ns_per_call"] = seconds[2] * 1e9 / calls;
    state.counters["ratio_to_part"] = seconds[2] > 0.0 ? seconds[0] / seconds[2] : 0.0;
  }
  state.counters["heap_allocs_per_call"] = static_cast<double>(allocations) / calls;
}

void RememberRow(const std::string& name, const RowInfo& info);

template <typename Body>
void RegisterRow(const std::string& name, const RowInfo& info, Body body) {
  RememberRow(name, info);
  benchmark::RegisterBenchmark(name.c_str(), body)->UseManualTime();
}

// Runs the registered rows with the command-line flags of Google Benchmark
// and prints the table. `title` heads the table. Returns the exit status.
int RunSuite(int argc, char** argv, const char* title);

}  // namespace rg::bench
