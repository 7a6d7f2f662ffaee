// Parameter text parsing against the C library's strtod and std::from_chars,
// side by side in one run, over a corpus of typical parameter texts. The two
// library parsers read the nearest plain-number spelling of each text ("2.5m"
// becomes "2.5e-3"); "Y" has none and is given to them as it stands, which
// they reject at once. Reported per benchmark: ns_per_text and
// allocs_per_text; on the parser's rows also the speed-up over each of the
// other two (x_strtod, x_from_chars), from the medians of one run.
//
//   parser_bench [Google Benchmark flags]   (default: 9 repetitions, interleaved)
//
// Heap allocations are counted by the benchmarks' shared counting allocator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "counting_allocator.h"
#include "rotational_support/parameter_parser.h"

namespace {

// Parameter texts as they stand in netlists, and their plain spellings.
const std::vector<std::string> kParameterTexts = {"1k",  "2.5m",  "-4,5",   "1e3",  "100u",  "0.05", "3.3n",
                                                  "47p", "12.75", "-1500m", "1e-3", "32767", "Y"};
const std::vector<std::string> kPlainTexts = {"1e3",    "2.5e-3", "-4.5",     "1e3",  "100e-6", "0.05", "3.3e-9",
                                              "47e-12", "12.75",  "-1500e-3", "1e-3", "32767",  "Y"};

double TextCount() { return static_cast<double>(kParameterTexts.size()); }

// Allocations per text over the timed loop; the loop itself allocates nothing.
void CountAllocations(benchmark::State& state, std::uint64_t before) {
  const std::uint64_t allocations = rg::bench::HeapAllocationCount() - before;
  state.counters["allocs_per_text"] = static_cast<double>(allocations) /
                                      (static_cast<double>(state.iterations()) * TextCount());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kParameterTexts.size()));
}

void BM_Strtod(benchmark::State& state) {
  std::vector<const char*> texts;
  for (const std::string& text : kPlainTexts) texts.push_back(text.c_str());
  const std::uint64_t before = rg::bench::HeapAllocationCount();
  for (auto _ : state) {
    for (const char* text : texts) {
      char* end;
      double value = std::strtod(text, &end);
      benchmark::DoNotOptimize(value);
      benchmark::DoNotOptimize(end);
    }
  }
  CountAllocations(state, before);
}

void BM_FromChars(benchmark::State& state) {
  std::vector<std::string_view> texts(kPlainTexts.begin(), kPlainTexts.end());
  const std::uint64_t before = rg::bench::HeapAllocationCount();
  for (auto _ : state) {
    for (std::string_view text : texts) {
      double value = 0.0;
      auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      benchmark::DoNotOptimize(value);
      benchmark::DoNotOptimize(result);
    }
  }
  CountAllocations(state, before);
}

void BM_ParseParameterText(benchmark::State& state) {
  std::vector<const char*> texts;
  for (const std::string& text : kParameterTexts) texts.push_back(text.c_str());
  const ParsedParameter* record = ParsedParameterResult();
  const std::uint64_t before = rg::bench::HeapAllocationCount();
  for (auto _ : state) {
    for (const char* text : texts) {
      ParseParameterText(text);
      benchmark::DoNotOptimize(record->doubleValue);
    }
  }
  CountAllocations(state, before);
}

BENCHMARK(BM_Strtod)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FromChars)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ParseParameterText)->Unit(benchmark::kNanosecond);

// Holds every row until the run is over, then prints them under one header
// with ns_per_text and the speed-ups over the medians of strtod (x_strtod)
// and from_chars (x_from_chars) added to each, and closes with a summary.
// Spread rows (stddev, cv) are left out; the summary gives the range.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override { runs_.insert(runs_.end(), runs.begin(), runs.end()); }

  void Finalize() override {
    std::map<std::string, std::vector<double>> samples;  // ns per text, by benchmark
    std::map<std::string, double> median;
    for (const Run& run : runs_) {
      if (run.run_type == Run::RT_Iteration) samples[run.run_name.function_name].push_back(NsPerText(run));
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        median[run.run_name.function_name] = NsPerText(run);
      }
    }
    for (auto& [name, values] : samples) {
      std::sort(values.begin(), values.end());
      const std::size_t n = values.size();
      if (median.count(name) == 0)
        median[name] = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    }
    const double strtod = median["BM_Strtod"];
    const double fromChars = median["BM_FromChars"];
    const double parser = median["BM_ParseParameterText"];

    std::vector<Run> shown;
    for (Run run : runs_) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean" && run.aggregate_name != "median") continue;
      const double ns = NsPerText(run);
      run.counters["ns_per_text"] = benchmark::Counter(ns);
      run.counters["x_strtod"] = benchmark::Counter(ns > 0.0 ? strtod / ns : 0.0);
      run.counters["x_from_chars"] = benchmark::Counter(ns > 0.0 ? fromChars / ns : 0.0);
      shown.push_back(run);
    }
    ConsoleReporter::ReportRuns(shown);

    std::printf("\nns per text, median [range] of %zu repetitions:\n", samples["BM_ParseParameterText"].size());
    for (const char* name : {"BM_Strtod", "BM_FromChars", "BM_ParseParameterText"}) {
      const std::vector<double>& values = samples[name];
      if (values.empty()) continue;
      std::printf("  %-22s %7.2f  [%.2f .. %.2f]\n", name, median[name], values.front(), values.back());
    }
    if (parser > 0.0 && strtod > 0.0 && fromChars > 0.0) {
      std::printf("ParseParameterText: %.2fx as fast as strtod, %.2fx as fast as from_chars\n", strtod / parser,
                  fromChars / parser);
    }
    std::fflush(stdout);
    ConsoleReporter::Finalize();
  }

 private:
  static double NsPerText(const Run& run) {
    double factor = 1.0;
    switch (run.time_unit) {
      case benchmark::kSecond: factor = 1e9; break;
      case benchmark::kMillisecond: factor = 1e6; break;
      case benchmark::kMicrosecond: factor = 1e3; break;
      default: break;
    }
    return run.GetAdjustedCPUTime() * factor / TextCount();
  }

  std::vector<Run> runs_;
};

}  // namespace

int main(int argc, char** argv) {
  // Nine repetitions, interleaved in random order so that a burst of load on
  // a shared machine falls on all three alike; later flags override these.
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleaving.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  std::fprintf(stderr, "running; the rows follow when all benchmarks are done\n");
  // A reporter of one's own is not given the colour flag; colour only on a
  // terminal.
  RatioReporter reporter(isatty(fileno(stdout)) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                                     : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
