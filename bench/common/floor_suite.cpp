// The suite's runner and its table of rows; see the header.
#include "floor_suite.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace rg::bench {
namespace {

// Collects benchmark results by row and closes the run with one table of costs against floors.
// RememberRow must list a row before the suite runs, because ReportRuns drops results whose name
// it cannot find. RunSuite drives the library, which hands finished runs to ReportRuns and lastly
// calls Finalize to print. Registration and reporting meet only in the store behind rows().
struct RowResult {
  RowInfo info;
  bool measured = false;
  bool median = false;  // taken from the median of repetitions
  double nsPerCall = 0.0;
  double floorNsPerCall = 0.0;
  double ratio = 0.0;
  double partNsPerCall = 0.0;
  double partRatio = 0.0;
  double allocationsPerCall = 0.0;
};

// The map gives lookup by name but sorts its keys, so order keeps the sequence of registration for
// printing. Each name in order has an entry in byName.
struct Rows {
  std::vector<std::string> order;
  std::map<std::string, RowResult> byName;
};

// Built on first use, so rows may be registered at any point of start-up.
Rows& rows() {
  static Rows instance;
  return instance;
}

// Text beyond 511 characters is cut off, but the newline still follows. The attribute lets the
// compiler check the arguments against the format.
__attribute__((format(printf, 2, 3))) void PrintLine(std::ostream& out, const char* format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  out << line << '\n';
}

double CounterOr(const benchmark::UserCounters& counters, const char* name, double fallback) {
  const auto found = counters.find(name);
  return found == counters.end() ? fallback : found->second.value;
}

// The console output as usual, and the rows kept for the table: the median
// of repetitions where there is one, else the single run.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  // Tabular without colour: the output is often a pipe or a log.
  explicit TableReporter(const char* title) : ConsoleReporter(OO_Tabular), title_(title) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      // A failed run leaves its row unmeasured, and Finalize then omits it.
      if (run.error_occurred) continue;
      const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !isMedian) continue;
      // function_name lacks the suffixes that the library appends to the full name, such as the
      // one for manual time, so it equals the registered name.
      const auto found = rows().byName.find(run.run_name.function_name);
      if (found == rows().byName.end()) continue;
      RowResult& row = found->second;
      // A single run never replaces a median; without one, the latest single run stands.
      if (row.median && !isMedian) continue;
      row.measured = true;
      row.median = isMedian;
      row.nsPerCall = CounterOr(run.counters, "ns_per_call", 0.0);
      row.floorNsPerCall = CounterOr(run.counters, "floor_ns_per_call", 0.0);
      // The library takes the median of each counter separately, so this need not equal the
      // quotient of the two times. Runs of 10/8, 12/10 and 11/11 ns give a median ratio of 1.20,
      // while the median times give 11/10 = 1.10.
      row.ratio = CounterOr(run.counters, "ratio_to_floor", 0.0);
      row.partNsPerCall = CounterOr(run.counters, "part_ns_per_call", 0.0);
      row.partRatio = CounterOr(run.counters, "ratio_to_part", 0.0);
      // Here -1 marks a missing counter, since 0 is a genuine result.
      row.allocationsPerCall = CounterOr(run.counters, "heap_allocs_per_call", -1.0);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    // The starting widths leave room for the headings; the loop widens them for measured rows
    // only.
    std::size_t nameWidth = 4;
    std::size_t floorWidth = 5;
    std::size_t partWidth = 4;
    for (const std::string& name : rows().order) {
      const RowResult& row = rows().byName[name];
      if (!row.measured) continue;
      nameWidth = std::max(nameWidth, name.size());
      floorWidth = std::max(floorWidth, row.info.floor.size());
      partWidth = std::max(partWidth, row.info.part.size());
    }
    const int nw = static_cast<int>(nameWidth);
    const int fw = static_cast<int>(floorWidth);
    const int pw = static_cast<int>(partWidth);
    std::ostream& out = GetOutputStream();
    PrintLine(out, "\n== %s", title_);
    PrintLine(out, "%-*s %8s  %-*s %8s %7s  %-12s  %-*s %7s  %s", nw, "row", "ns/call", fw, "floor", "floor ns",
              "ratio", "goal", pw, "part", "ratio", "allocs/call");
    int missed = 0;
    for (const std::string& name : rows().order) {
      const RowResult& row = rows().byName[name];
      if (!row.measured) continue;
      char goal[32] = "";
      if (row.info.goal > 0.0) {
        // Equality meets the goal: with a goal of 1.15, a ratio of 1.15 passes and 1.20 counts as
        // missed.
        const bool met = row.ratio <= row.info.goal;
        if (!met) ++missed;
        std::snprintf(goal, sizeof goal, "<=%.2f %s", row.info.goal, met ? "met" : "MISSED");
      }
      char partRatio[16] = "";
      if (!row.info.part.empty()) std::snprintf(partRatio, sizeof partRatio, "%.3f", row.partRatio);
      PrintLine(out, "%-*s %8.2f  %-*s %8.2f %7.3f  %-12s  %-*s %7s  %.0f", nw, name.c_str(), row.nsPerCall, fw,
                row.info.floor.c_str(), row.floorNsPerCall, row.ratio, goal, pw, row.info.part.c_str(), partRatio,
                row.allocationsPerCall);
    }
    PrintLine(out, "(%s; ratio = row / floor, and row / part of the floor where a part is named;",
              anyMedian() ? "medians of the repetitions" : "single runs: ask for --benchmark_repetitions");
    PrintLine(out, " measured in alternating batches of %d calls; goals apply to the ratio to the floor; %d missed)",
              static_cast<int>(kBatch), missed);
    out.flush();
  }

 private:
  // One row with a median is enough to label the whole table as medians.
  static bool anyMedian() {
    for (const auto& entry : rows().byName) {
      if (entry.second.median) return true;
    }
    return false;
  }

  // Only the pointer is kept, so the text must outlive the reporter.
  const char* title_;
};

}  // namespace

void RememberRow(const std::string& name, const RowInfo& info) {
  Rows& all = rows();
  // The test must precede the indexing below, which inserts the name. Registering a name again
  // replaces its info but keeps its place.
  if (all.byName.find(name) == all.byName.end()) all.order.push_back(name);
  all.byName[name].info = info;
}

int RunSuite(int argc, char** argv, const char* title) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever remains is an error and ends the run
  // with status 1. Missed goals do not alter the status.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("heap allocation counting", AllocationCountingWorks() ? "on" : "NOT WORKING");
  TableReporter reporter(title);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace rg::bench
