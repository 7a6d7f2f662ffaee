// simulate's time per step beside ngspice's, side by side in one run, on the
// simulate benchmark's chain (networks.h) of N inertias (default 10,000).
// Both run as programs over the same simulated time with the same largest
// step: ngspice with the peer test's settings (reltol=1e-7, a largest step
// of 25 µs for a network of 1 ms steps), its steps the time points it
// accepted; simulate with steps of those 25 µs. Each one's time per step is
// the difference between a run of 2·S and one of S, divided by the
// difference in steps, which leaves out reading the network and setting it
// up; each run is repeated and the fastest kept. Both keep only the
// ground's M. (ngspice's time per step grows as the chain's far end starts
// to move, so the two must cover the same span.)
//
//   peer_speed [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "networks.h"
#include "ngspice_run.h"
#include "simulate/netlist.h"
#include "spice_deck.h"

namespace {

using rg::peer::DeckOptions;

constexpr int kRepetitions = 3;
constexpr double kSpan = 0.01;      // S [s]
constexpr double kStep = 1e-3;      // the chain's step, as the peer test sees it
constexpr double kMaxStep = 25e-6;  // ngspice's largest step for it, and simulate's step
constexpr double kGoal = 5.0;

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error(command + " failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::filesystem::path Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
  return path;
}

// simulate's fastest of the repetitions on a chain of `stop` seconds.
double SimulateSeconds(long n, double stop, const std::filesystem::path& folder) {
  const std::filesystem::path netlist = Write(folder / "chain.net", rg::peer::ChainNetlist(n, std::to_string(stop)));
  double best = 1e300;
  for (int r = 0; r < kRepetitions; ++r) {
    best = std::min(best, Seconds(Quoted(RG_HOST_PROGRAM) + " simulate " + Quoted(netlist) +
                                  " --set tran.step=25u --only G1.M >/dev/null"));
  }
  return best;
}

struct NgspiceTime {
  double seconds = 1e300;
  long long steps = 0;
};

NgspiceTime NgspiceSeconds(const std::filesystem::path& ngspice, long n, double stop,
                           const std::filesystem::path& folder) {
  const rg::host::Netlist netlist = rg::host::ParseNetlist(rg::peer::ChainNetlist(n, std::to_string(stop)), "chain.net",
                                                           folder);
  DeckOptions options;
  options.printStep = kStep / 2.0;
  options.maxStep = kMaxStep;
  options.rampTime = kMaxStep / 1e3;
  options.columns = {"G1.M"};
  const rg::peer::SpiceDeck deck = rg::peer::TranslateNetlist(netlist, options);
  NgspiceTime best;
  for (int r = 0; r < kRepetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const rg::peer::SpiceRun run = rg::peer::RunNgspice(ngspice, deck, options, folder);
    best.seconds = std::min(best.seconds,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    best.steps = run.timepoints;
  }
  return best;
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

    const double ours1 = SimulateSeconds(n, kSpan, folder);
    const double ours2 = SimulateSeconds(n, 2 * kSpan, folder);
    const NgspiceTime theirs1 = NgspiceSeconds(*ngspice, n, kSpan, folder);
    const NgspiceTime theirs2 = NgspiceSeconds(*ngspice, n, 2 * kSpan, folder);
    std::filesystem::remove_all(folder);

    const double oursSteps = kSpan / kMaxStep;
    const double ourStep = (ours2 - ours1) / oursSteps;
    const double theirStep = (theirs2.seconds - theirs1.seconds) / static_cast<double>(theirs2.steps - theirs1.steps);
    const double ratio = theirStep / ourStep;
    std::printf("== simulate and ngspice per step, chain of %ld inertias (fastest of %d runs each)\n", n, kRepetitions);
    std::printf("| program | steps (S, 2S) | seconds (S, 2S) | ms per step |\n|---|---|---|---|\n");
    std::printf("| simulate | %.0f, %.0f | %.3f, %.3f | %.4f |\n", oursSteps, 2 * oursSteps, ours1, ours2,
                1e3 * ourStep);
    std::printf("| ngspice | %lld, %lld | %.3f, %.3f | %.4f |\n", theirs1.steps, theirs2.steps, theirs1.seconds,
                theirs2.seconds, 1e3 * theirStep);
    std::printf("simulate is %.1f times as fast per step as ngspice (goal: at least %.0f)\n", ratio, kGoal);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "peer_speed: %s\n", error.what());
    return 1;
  }
}
