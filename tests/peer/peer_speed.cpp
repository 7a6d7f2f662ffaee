// simulate's time per step beside ngspice's, side by side in one run, on the
// simulate benchmark's chain (networks.h) of N inertias (default 10,000).
// Both run as programs over the same simulated time with the same largest
// step: ngspice with the peer test's settings (reltol=1e-7, a largest step
// of 25 µs for a network of 1 ms steps), its steps the time points it
// accepted; simulate with steps of those 25 µs. Each one's time per step is
// the difference between a run of 2·S and one of S, divided by the
// difference in steps, which leaves out reading the network and setting it
// up; the four runs take turns, round after round, and each one's fastest
// time is kept. Both keep only the
// ground's M. (ngspice's time per step grows as the chain's far end starts
// to move, so the two must cover the same span.)
//
//   peer_speed [N]
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "networks.h"
#include "ngspice_run.h"
#include "simulate/netlist.h"
#include "spice_deck.h"

namespace {

using rg::peer::DeckOptions;

constexpr int kRounds = 5;
constexpr double kSpan = 0.01;      // S [s]
constexpr double kStep = 1e-3;      // the chain's step, as the peer test sees it
constexpr double kMaxStep = 25e-6;  // ngspice's largest step for it, and simulate's step
constexpr double kGoal = 5.0;

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string Shortest(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

template <typename Run>
double Seconds(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One of the four runs, with the fastest of its times so far.
struct Timed {
  std::function<long long()> run;  // returns the steps it took
  long long steps = 0;
  double seconds = 1e300;
};

Timed SimulateRun(long n, double stop, const std::filesystem::path& folder) {
  const std::filesystem::path netlist = folder / ("chain-" + Shortest(stop) + ".net");
  std::ofstream(netlist) << rg::peer::ChainNetlist(n, Shortest(stop));
  const std::string command = Quoted(RG_HOST_PROGRAM) + " simulate " + Quoted(netlist) +
                              " --set tran.step=" + Shortest(kMaxStep) + " --only G1.M >/dev/null";
  const auto steps = static_cast<long long>(std::lround(stop / kMaxStep));
  return {[command, steps] {
            if (std::system(command.c_str()) != 0) throw std::runtime_error(command + " failed");
            return steps;
          },
          0, 1e300};
}

Timed NgspiceRun(const std::filesystem::path& ngspice, long n, double stop, const std::filesystem::path& folder) {
  const rg::host::Netlist netlist = rg::host::ParseNetlist(rg::peer::ChainNetlist(n, Shortest(stop)), "chain.net",
                                                           folder);
  DeckOptions options;
  options.printStep = kStep / 2.0;
  options.maxStep = kMaxStep;
  options.rampTime = kMaxStep / 1e3;
  options.columns = {"G1.M"};
  const std::filesystem::path own = folder / ("ngspice-" + Shortest(stop));
  std::filesystem::create_directory(own);
  return {[deck = rg::peer::TranslateNetlist(netlist, options), options, ngspice, own] {
            return rg::peer::RunNgspice(ngspice, deck, options, own).timepoints;
          },
          0, 1e300};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const long n = argc > 1 ? std::atol(argv[1]) : 10000;
    const std::optional<std::filesystem::path> ngspice = rg::peer::FindNgspice();
    if (!ngspice) {
      std::fprintf(stderr, "peer_speed: ngspice is not installed (Debian package ngspice)\n");
      return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "peer-speed-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    const std::filesystem::path folder = pattern;

    // Round after round the four runs in turn, so that what else the
    // machine does falls on both programs alike.
    Timed runs[] = {SimulateRun(n, kSpan, folder), SimulateRun(n, 2 * kSpan, folder),
                    NgspiceRun(*ngspice, n, kSpan, folder), NgspiceRun(*ngspice, n, 2 * kSpan, folder)};
    for (int round = 0; round < kRounds; ++round) {
      for (Timed& timed : runs) timed.seconds = std::min(timed.seconds, Seconds([&] { timed.steps = timed.run(); }));
    }
    std::filesystem::remove_all(folder);

    const auto perStep = [](const Timed& first, const Timed& second) {
      return (second.seconds - first.seconds) / static_cast<double>(second.steps - first.steps);
    };
    const double ourStep = perStep(runs[0], runs[1]);
    const double theirStep = perStep(runs[2], runs[3]);
    const double ratio = theirStep / ourStep;
    std::printf("== simulate and ngspice per step, chain of %ld inertias (fastest of %d rounds)\n", n, kRounds);
    std::printf("| program | steps (S, 2S) | seconds (S, 2S) | ms per step |\n|---|---|---|---|\n");
    const char* names[] = {"simulate", "ngspice"};
    for (int p = 0; p < 2; ++p) {
      const Timed& first = runs[2 * p];
      const Timed& second = runs[2 * p + 1];
      std::printf("| %s | %lld, %lld | %.3f, %.3f | %.4f |\n", names[p], first.steps, second.steps, first.seconds,
                  second.seconds, 1e3 * perStep(first, second));
    }
    std::printf("simulate is %.1f times as fast per step as ngspice (goal: at least %.0f)\n", ratio, kGoal);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "peer_speed: %s\n", error.what());
    return 1;
  }
}
