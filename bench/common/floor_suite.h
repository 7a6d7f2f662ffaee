// Rows measured against their floor. A row is a piece of work (a call of the
// module, a curve function) and its floor is the least that work must cost:
// the locks it has to take, called bare on the same blocks, or the standard
// math calls it makes, on the same arguments. Both run in alternating
// batches inside one benchmark, so that the ratio compares measurements
// taken side by side on a machine that other jobs share; the order of the
// two is swapped on every iteration so that neither always runs warm.
//
// Each row reports, as counters:
//   ns_per_call           the row's cost per call
//   floor_ns_per_call     its floor's cost per call
//   ratio_to_floor        the first over the second, from the same batches
//   heap_allocs_per_call  heap allocations counted while the row ran
// The suite's reporter prints the usual output and then one table of the
// rows, with the medians when repetitions were asked for.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "counting_allocator.h"

namespace rg::bench {

// Calls per timed batch: long enough that reading the clock is lost in the
// noise, short enough that a batch rarely meets a preemption.
inline constexpr int kBatch = 256;

struct RowInfo {
  std::string floor;  // what the floor is, for the table
  double goal = 0.0;  // the largest ratio_to_floor accepted; 0 when there is none
};

// Measures `subject(i)` against `floor(i)` for i in 0..kBatch-1 per batch.
template <typename Subject, typename Floor>
void MeasureAgainstFloor(benchmark::State& state, Subject&& subject, Floor&& floor) {
  using Clock = std::chrono::steady_clock;
  double subjectSeconds = 0.0;
  double floorSeconds = 0.0;
  std::uint64_t allocations = 0;
  bool subjectFirst = true;
  for (auto _ : state) {
    double subjectTime = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
      const bool runSubject = (pass == 0) == subjectFirst;
      const std::uint64_t allocationsBefore = HeapAllocationCount();
      const auto start = Clock::now();
      if (runSubject) {
        for (int i = 0; i < kBatch; ++i) subject(i);
      } else {
        for (int i = 0; i < kBatch; ++i) floor(i);
      }
      const auto stop = Clock::now();
      const double seconds = std::chrono::duration<double>(stop - start).count();
      if (runSubject) {
        subjectTime = seconds;
        allocations += HeapAllocationCount() - allocationsBefore;
      } else {
        floorSeconds += seconds;
      }
    }
    subjectSeconds += subjectTime;
    subjectFirst = !subjectFirst;
    state.SetIterationTime(subjectTime);
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  if (calls == 0.0) return;
  state.counters["ns_per_call"] = subjectSeconds * 1e9 / calls;
  state.counters["floor_ns_per_call"] = floorSeconds * 1e9 / calls;
  state.counters["ratio_to_floor"] = floorSeconds > 0.0 ? subjectSeconds / floorSeconds : 0.0;
  state.counters["heap_allocs_per_call"] = static_cast<double>(allocations) / calls;
}

// Registers a row under `name`; `body` takes the benchmark::State and calls
// MeasureAgainstFloor (or reports an error when its set-up failed).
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
