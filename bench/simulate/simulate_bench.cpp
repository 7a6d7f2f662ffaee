// simulate at scale. A chain of N inertias (1 g·m²) joined by springs
// (100 N·m/rad) and dampers (0.1 N·m·s/rad), driven by a sine torque at one
// end and held by the ground element at the other, runs 1,000 steps of 1 ms
// for N = 10 ... 100,000; each size reports the time per step (the whole
// run, the modules' set-up and the pattern's analysis included), the
// factorisations, and the process's peak memory, and the table gives the
// growth exponent of the time per step between neighbouring sizes. A mesh
// of 316 × 316 inertias, each joined to its four neighbours by the same
// spring and damper, runs the same steps: a network whose factors fill in,
// as a chain's do not. Then the README's example runs 10³ and 10⁷ steps with
// every row written to /dev/null through the command, whose peaks must match.
//
//   simulate_bench                 the table (each row in a child process)
//   simulate_bench --chain N       one chain row
//   simulate_bench --mesh SIDE     one mesh row
//   simulate_bench --long STEPS    one long run
// Google Benchmark's flags, which scripts/bench.sh passes to every program,
// are ignored.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/simulate_command.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace {

using rg::host::Netlist;
using rg::host::RowSink;
using rg::host::SimulationOptions;
using rg::host::SimulationStats;

constexpr int kSteps = 1000;
// About 100,000 nodes, as the largest chain.
constexpr long kMeshSide = 316;

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

std::string Chain(long n) {
  std::ostringstream text;
  text << "node";
  for (long i = 1; i <= n; ++i) text << " n" << i;
  text << " anchor\n";
  text << "torque T1 0 n1 sine amplitude=1 frequency=5\n";
  for (long i = 1; i <= n; ++i) {
    const std::string next = i == n ? "anchor" : "n" + std::to_string(i + 1);
    text << "inertia J" << i << " n" << i << " J=1m\n";
    text << "spring K" << i << " n" << i << " " << next << " k=100\n";
    text << "damper D" << i << " n" << i << " " << next << " d=100m\n";
  }
  text << "module G1 \"" << RG_GROUND_MODULE << "\" anchor 0\n";
  text << "tran step=1m stop=" << kSteps << "m\n";
  return text.str();
}

// A SIDE × SIDE mesh: node m_I_J joined to m_I_J+1 and m_I+1_J, the sine at
// one corner, the ground behind a spring at the other.
std::string Mesh(long side) {
  const auto node = [](long i, long j) { return "m" + std::to_string(i) + "_" + std::to_string(j); };
  std::ostringstream text;
  text << "node";
  for (long i = 0; i < side; ++i) {
    for (long j = 0; j < side; ++j) text << ' ' << node(i, j);
  }
  text << " anchor\n";
  text << "torque T1 0 " << node(0, 0) << " sine amplitude=1 frequency=5\n";
  for (long i = 0; i < side; ++i) {
    for (long j = 0; j < side; ++j) {
      const std::string at = std::to_string(i) + "_" + std::to_string(j);
      text << "inertia J" << at << ' ' << node(i, j) << " J=1m\n";
      if (j + 1 < side) {
        text << "spring KR" << at << ' ' << node(i, j) << ' ' << node(i, j + 1) << " k=100\n";
        text << "damper DR" << at << ' ' << node(i, j) << ' ' << node(i, j + 1) << " d=100m\n";
      }
      if (i + 1 < side) {
        text << "spring KD" << at << ' ' << node(i, j) << ' ' << node(i + 1, j) << " k=100\n";
        text << "damper DD" << at << ' ' << node(i, j) << ' ' << node(i + 1, j) << " d=100m\n";
      }
    }
  }
  text << "spring KA " << node(side - 1, side - 1) << " anchor k=100\n";
  text << "module G1 \"" << RG_GROUND_MODULE << "\" anchor 0\n";
  text << "tran step=1m stop=" << kSteps << "m\n";
  return text.str();
}

// Takes the rows and keeps none.
class DiscardingSink final : public RowSink {
 public:
  void Begin(const std::vector<std::string>&) override {}
  void Row(const std::vector<double>&) override {}
};

// Runs the network `text` describes and prints its row, `size` first. The
// text is freed once read, as the command frees a netlist file's.
int NetworkRow(long size, std::string text) {
  const Netlist netlist = rg::host::ParseNetlist(text, "network.net", ".");
  std::string().swap(text);
  SimulationStats stats;
  SimulationOptions options;
  options.stats = &stats;
  DiscardingSink sink;
  const auto start = std::chrono::steady_clock::now();
  rg::host::Simulate(netlist, options, sink);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld %.6f %lld %.1f %zu %zu\n", size, 1e3 * seconds / static_cast<double>(stats.steps),
              stats.factorisations, PeakMegabytes(), stats.unknowns, stats.nonZeros);
  return 0;
}

int LongRun(long steps) {
  const std::filesystem::path netlist = std::filesystem::temp_directory_path() /
                                        ("simulate_bench_" + std::to_string(getpid()) + ".net");
  std::ofstream(netlist) << "node shaft hub\ntorque T1 0 shaft step to=2 at=0\ninertia J1 shaft J=100m\n"
                            "damper D1 shaft hub d=500m\nmodule G1 \""
                         << RG_GROUND_MODULE << "\" hub 0\n"
                         << "tran step=1u stop=" << steps << "u\n";
  rg::host::SimulateRequest request;
  request.netlist = netlist.string();
  request.csvPath = "/dev/null";
  std::ostringstream out;
  const auto start = std::chrono::steady_clock::now();
  const int status = rg::host::SimulateCommand(request, out, std::cerr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove(netlist);
  std::printf("%ld %.3f %.1f\n", steps, seconds, PeakMegabytes());
  return status;
}

// Runs this program with `arguments` and returns its output line.
std::string Child(const char* self, const std::string& arguments) {
  const std::string command = std::string("'") + self + "' " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string line;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line += buffer;
  if (pclose(pipe) != 0) return "";
  return line;
}

// A network row as the child printed it.
struct NetworkFigures {
  long size = 0;
  double ms = 0.0;
  long long factorisations = 0;
  double peak = 0.0;
  std::size_t unknowns = 0;
  std::size_t nonZeros = 0;
};

bool ReadFigures(const std::string& line, NetworkFigures& figures) {
  std::istringstream row(line);
  return static_cast<bool>(row >> figures.size >> figures.ms >> figures.factorisations >> figures.peak >>
                           figures.unknowns >> figures.nonZeros);
}

int Table(const char* self) {
  std::printf(
      "== simulate: chain of N inertias, springs and dampers, %d steps of 1 ms (Eigen SparseLU, columns in "
      "minimum degree order of A + Aᵀ)\n",
      kSteps);
  std::printf(
      "| N | unknowns | non-zeros | ms per step | exponent | factorisations | peak MB "
      "|\n|---|---|---|---|---|---|---|\n");
  double previousTime = 0.0;
  long previousN = 0;
  int status = 0;
  for (const long n : {10L, 100L, 1000L, 10000L, 100000L}) {
    NetworkFigures row;
    if (!ReadFigures(Child(self, "--chain " + std::to_string(n)), row)) {
      std::printf("| %ld | the run failed |\n", n);
      status = 1;
      continue;
    }
    std::string exponent = "–";
    if (previousN > 0 && previousTime > 0.0) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f",
                    std::log(row.ms / previousTime) /
                        std::log(static_cast<double>(n) / static_cast<double>(previousN)));
      exponent = text;
    }
    std::printf("| %ld | %zu | %zu | %.4f | %s | %lld | %.1f |\n", n, row.unknowns, row.nonZeros, row.ms,
                exponent.c_str(), row.factorisations, row.peak);
    previousTime = row.ms;
    previousN = n;
  }
  std::printf(
      "\n== simulate: mesh of SIDE × SIDE inertias, each joined to its neighbours by a spring and a damper, %d "
      "steps of 1 ms (the same solver and ordering)\n",
      kSteps);
  std::printf("| SIDE | unknowns | non-zeros | ms per step | factorisations | peak MB |\n|---|---|---|---|---|---|\n");
  for (const long side : {kMeshSide}) {
    NetworkFigures row;
    if (!ReadFigures(Child(self, "--mesh " + std::to_string(side)), row)) {
      std::printf("| %ld | the run failed |\n", side);
      status = 1;
      continue;
    }
    std::printf("| %ld | %zu | %zu | %.4f | %lld | %.1f |\n", side, row.unknowns, row.nonZeros, row.ms,
                row.factorisations, row.peak);
  }
  std::printf("\n== simulate: torque_step-like run, every row written to /dev/null through the command\n");
  std::printf("| steps | seconds | peak MB |\n|---|---|---|\n");
  for (const long steps : {1000L, 10000000L}) {
    std::istringstream row(Child(self, "--long " + std::to_string(steps)));
    long count = 0;
    double seconds = 0.0;
    double peak = 0.0;
    if (!(row >> count >> seconds >> peak)) {
      std::printf("| %ld | the run failed | |\n", steps);
      status = 1;
      continue;
    }
    std::printf("| %ld | %.2f | %.1f |\n", count, seconds, peak);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    for (int i = 1; i + 1 < argc; ++i) {
      const std::string flag = argv[i];
      if (flag == "--chain") return NetworkRow(std::atol(argv[i + 1]), Chain(std::atol(argv[i + 1])));
      if (flag == "--mesh") return NetworkRow(std::atol(argv[i + 1]), Mesh(std::atol(argv[i + 1])));
      if (flag == "--long") return LongRun(std::atol(argv[i + 1]));
    }
    return Table(argv[0]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "simulate_bench: %s\n", error.what());
    return 1;
  }
}
