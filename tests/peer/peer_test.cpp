// simulate against ngspice, a circuit simulator that shares none of its
// code, through the force–current analogy (spice_deck.h). Each network runs
// in simulate at its step h and at h/2, with each method, and once in
// ngspice with settings so tight that its own error is far below ours:
//
//   reltol=1e-7 abstol=1e-12 vntol=1e-12 chgtol=1e-16 method=gear (order
//   up to 2), the largest step a 20th of our smaller one, uic (the rest
//   start; without it, for the cases run with --start steady, ngspice's
//   own operating point), every time point written with 15 digits
//
// which a second ngspice run a hundred times tighter, with a quarter of the
// largest step, confirms: the two must agree a hundred times better than we
// agree with either. Our rows are compared with ngspice's waveform read at
// their times. A fixed step is right when its error falls by 2 (backward
// Euler) or 4 (BDF2) as the step halves, within a band that leaves room
// for the terms of the next order, and is not larger than the case allows.
// A network whose every unknown a source fixes is exact at any step.
//
// ngspice is installed by the test command; without it the tests are
// skipped, except where every tool must be there (missing_tool.h).
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "agreement.h"
#include "missing_tool.h"
#include "networks.h"
#include "ngspice_run.h"
#include "simulate/netlist.h"
#include "spice_deck.h"
#include "waveforms.h"

namespace rg::peer {
namespace {

constexpr double kMaxStepDivisor = 20.0;  // ngspice's largest step: this part of our smaller one
constexpr double kTighterStepDivisor = 4.0;
constexpr double kRampDivisor = 1e3;  // a source's jump: this part of ngspice's largest step (far less
                                      // gives up for a step too small in the tighter run)
// ngspice's own error (tight against tighter) at most this part of ours.
constexpr double kPeerMargin = 100.0;

enum class Order { kFirst, kSecond, kExact };

struct Band {
  double low;
  double high;
};

// How much the error must fall as the step halves.
Band Expected(Order order) {
  switch (order) {
    case Order::kFirst: return {1.6, 2.5};
    case Order::kSecond: return {3.2, 5.0};
    case Order::kExact: break;
  }
  return {0.0, 0.0};
}

struct PeerCase {
  const char* name;
  // The netlist, written into the folder when it is made here.
  std::function<std::filesystem::path(const std::filesystem::path& folder)> netlist;
  const char* method;  // euler or bdf2
  Order order;
  double largestError;  // at h, relative to each column's scale
  // A fault of simulate that this case shows, until it is mended: the case
  // still runs, and is reported skipped while it fails and failed once it
  // passes, so that the mark goes with the fault.
  const char* knownFault = nullptr;
  bool steady = false;  // --start steady, against ngspice's operating point
  // The columns compared, as --only names them; empty: every velocity and M.
  std::vector<std::string> columns = {};
};

std::function<std::filesystem::path(const std::filesystem::path&)> Example(const char* file) {
  return [file](const std::filesystem::path&) { return std::filesystem::path(RG_EXAMPLES_DIR) / file; };
}

std::function<std::filesystem::path(const std::filesystem::path&)> Made(const char* file,
                                                                        std::function<std::string()> text) {
  return [file, text](const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / file;
    std::ofstream(path) << text();
    return path;
  };
}

// A velocity source jumping to 1 rad/s at once drags an inertia that a
// damper holds to the ground's hub: M carries the impulse J·1 at the first
// step, then −d·1 at every step after it.
std::string VelocityJumpNetlist() {
  return "node hub a\n"
         "velocity V1 hub a const value=1\n"
         "inertia J1 a J=500m\n"
         "damper D1 a 0 d=200m\n"
         "module G1 rotational_ground hub 0\n"
         "tran step=1m stop=100m\n";
}

// The README's torque step moved between samples of 1 ms and of 0.5 ms.
std::string OffSampleStepNetlist() {
  return "node shaft hub\n"
         "torque  T1 0 shaft step to=2 at=100.25m\n"
         "inertia J1 shaft J=100m\n"
         "damper  D1 shaft hub d=500m\n"
         "module  G1 rotational_ground hub 0\n"
         "tran step=1m stop=300m\n";
}

// A velocity step on a sample, into a spring and an inertia.
std::string VelocityStepNetlist() {
  return "node drive rotor hub\n"
         "velocity V1 0 drive step to=2 at=50m\n"
         "spring  K1 drive rotor k=4\n"
         "inertia J1 rotor J=40m\n"
         "damper  D1 rotor hub d=100m\n"
         "module  G1 rotational_ground hub 0\n"
         "tran step=1m stop=500m\n";
}

// A machine running under a constant torque, held by a spring whose twist
// carries it, until a second torque steps in: from --start steady, nothing
// moves before the step.
std::string SteadySpringNetlist() {
  return "node shaft hub\n"
         "torque  T1 0 shaft const value=2\n"
         "torque  T2 0 shaft step to=1 at=100m\n"
         "inertia J1 shaft J=100m\n"
         "spring  K1 shaft hub k=40\n"
         "damper  D1 shaft hub d=500m\n"
         "module  G1 rotational_ground hub 0\n"
         "tran step=1m stop=500m\n";
}

// Every kind's torque and two nodes' angles: a sine velocity source winds a
// spring onto an inertia that a damper ties to the ground's hub, and a pwl
// torque pushes the inertia back.
std::string TorquesNetlist() {
  return "node drive rotor hub\n"
         "velocity V1 0 drive sine amplitude=1 frequency=2\n"
         "spring  K1 drive rotor k=4\n"
         "inertia J1 rotor J=40m\n"
         "damper  D1 rotor hub d=100m\n"
         "torque  T1 0 rotor pwl points=0:0,100m:0.5,250m:-0.5,400m:0\n"
         "module  G1 rotational_ground hub 0\n"
         "tran step=1m stop=500m\n";
}

// A drive turning at a sine's offset speed from the start, through a
// spring into a damped inertia.
std::string SteadyDriveNetlist() {
  return "node drive rotor hub\n"
         "velocity V1 0 drive sine amplitude=1 frequency=2 offset=3\n"
         "spring  K1 drive rotor k=4\n"
         "inertia J1 rotor J=40m\n"
         "damper  D1 rotor hub d=100m\n"
         "module  G1 rotational_ground hub 0\n"
         "tran step=1m stop=1\n";
}

const std::vector<std::string> kTorqueColumns = {"V1.tau", "K1.tau",    "D1.tau",   "T1.tau",
                                                 "G1.M",   "drive.phi", "rotor.phi"};

const PeerCase kCases[] = {
    {"torque_step_euler", Example("torque_step.net"), "euler", Order::kFirst, 2e-3},
    {"torque_step_bdf2", Example("torque_step.net"), "bdf2", Order::kSecond, 4e-5},
    {"spring_mass_euler", Example("spring_mass.net"), "euler", Order::kFirst, 4e-2},
    {"spring_mass_bdf2", Example("spring_mass.net"), "bdf2", Order::kSecond, 3e-4},
    {"velocity_drive_euler", Example("velocity_drive.net"), "euler", Order::kExact, 1e-6},
    {"velocity_drive_bdf2", Example("velocity_drive.net"), "bdf2", Order::kExact, 1e-6},
    {"tree_euler", Made("tree.net", [] { return TreeNetlist(7, 12); }), "euler", Order::kFirst, 4e-2},
    {"tree_bdf2", Made("tree.net", [] { return TreeNetlist(7, 12); }), "bdf2", Order::kSecond, 3e-4},
    {"bushy_tree_euler", Made("bushy.net", [] { return TreeNetlist(2024, 30); }), "euler", Order::kFirst, 8e-2},
    {"bushy_tree_bdf2", Made("bushy.net", [] { return TreeNetlist(2024, 30); }), "bdf2", Order::kSecond, 6e-4},
    {"mesh_euler", Made("mesh.net", [] { return MeshNetlist(4, 5); }), "euler", Order::kFirst, 1.5e-1},
    {"mesh_bdf2", Made("mesh.net", [] { return MeshNetlist(4, 5); }), "bdf2", Order::kSecond, 2.5e-3},
    {"long_mesh_euler", Made("long_mesh.net", [] { return MeshNetlist(2, 12); }), "euler", Order::kFirst, 1.5e-1},
    {"long_mesh_bdf2", Made("long_mesh.net", [] { return MeshNetlist(2, 12); }), "bdf2", Order::kSecond, 2.5e-3},
    {"stiff_euler", Made("stiff.net", StiffNetlist), "euler", Order::kFirst, 1e-2},
    {"stiff_bdf2", Made("stiff.net", StiffNetlist), "bdf2", Order::kSecond, 2.5e-4},
    {"velocity_jump_euler", Made("jump.net", VelocityJumpNetlist), "euler", Order::kExact, 1e-6},
    {"velocity_jump_bdf2", Made("jump.net", VelocityJumpNetlist), "bdf2", Order::kExact, 1e-6},
    {"velocity_step_euler", Made("vstep.net", VelocityStepNetlist), "euler", Order::kFirst, 1e-1},
    {"velocity_step_bdf2", Made("vstep.net", VelocityStepNetlist), "bdf2", Order::kSecond, 1e-4},
    {"off_sample_step_euler", Made("offstep.net", OffSampleStepNetlist), "euler", Order::kFirst, 2e-3},
    {"off_sample_step_bdf2", Made("offstep.net", OffSampleStepNetlist), "bdf2", Order::kSecond, 1e-4},
    {"steady_spring_euler", Made("steady_spring.net", SteadySpringNetlist), "euler", Order::kFirst, 1e-1, nullptr,
     true},
    {"steady_spring_bdf2", Made("steady_spring.net", SteadySpringNetlist), "bdf2", Order::kSecond, 1e-3, nullptr, true},
    {"steady_drive_euler", Made("steady_drive.net", SteadyDriveNetlist), "euler", Order::kFirst, 1e-1, nullptr, true},
    {"steady_drive_bdf2", Made("steady_drive.net", SteadyDriveNetlist), "bdf2", Order::kSecond, 1e-3, nullptr, true},
    {"torques_and_angles_euler", Made("torques.net", TorquesNetlist), "euler", Order::kFirst, 3e-2, nullptr, false,
     kTorqueColumns},
    {"torques_and_angles_bdf2", Made("torques.net", TorquesNetlist), "bdf2", Order::kSecond, 4e-4, nullptr, false,
     kTorqueColumns},
};

std::string Joined(const std::vector<std::string>& columns) {
  std::string text;
  for (const std::string& column : columns) text += (text.empty() ? "" : ",") + column;
  return text;
}

std::string Shortest(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::string Quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Figure(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// simulate's CSV for `netlist` with `method` at `step`; a tolerance above 0
// and `steady` add --tolerance and --start steady.
Waveforms Simulate(const std::filesystem::path& netlist, const char* method, double step,
                   const std::vector<std::string>& columns, const std::filesystem::path& folder, double tolerance = 0.0,
                   bool steady = false) {
  const std::string tolerant = (tolerance > 0.0 ? " --tolerance " + Shortest(tolerance) : std::string()) +
                               (steady ? " --start steady" : "");
  const std::filesystem::path csv = folder / (std::string(method) + "-" + Shortest(step) +
                                              (tolerance > 0.0 ? "-tol" : "") + (steady ? "-steady" : "") + ".csv");
  const std::filesystem::path errors = folder / "simulate.err";
  const std::string command = Quoted(RG_HOST_PROGRAM) + " simulate " + Quoted(netlist) + " --method " + method +
                              " --set tran.step=" + Shortest(step) + tolerant + " -o " + Quoted(csv) +
                              (columns.empty() ? "" : " --only " + Joined(columns)) + " 2>" + Quoted(errors);
  if (std::system(command.c_str()) != 0) {
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    throw std::runtime_error(command + " failed: " + text);
  }
  return ReadCsv(csv);
}

// What ngspice gives for a netlist, run once for all the cases that share it.
struct Peer {
  std::vector<Probe> probes;
  Waveforms tight;
  Waveforms tighter;
};

const Peer& PeerFor(const std::filesystem::path& ngspice, const host::Netlist& netlist,
                    const std::vector<std::string>& columns, const std::filesystem::path& folder, bool steady = false) {
  static std::map<std::string, Peer> peers;
  const std::string key = std::filesystem::path(netlist.file).filename().string() + " " + Joined(columns) +
                          (steady ? " steady" : "");
  const auto found = peers.find(key);
  if (found != peers.end()) return found->second;
  DeckOptions options;
  options.printStep = netlist.step.seconds() / 2.0;
  options.maxStep = options.printStep / kMaxStepDivisor;
  options.rampTime = options.maxStep / kRampDivisor;
  options.columns = columns;
  options.steady = steady;
  Peer peer;
  const SpiceDeck deck = TranslateNetlist(netlist, options);
  peer.probes = deck.probes;
  peer.tight = RunNgspice(ngspice, deck, options, folder).waveforms;
  options.accuracy = kTighterAccuracy;
  options.maxStep /= kTighterStepDivisor;
  peer.tighter = RunNgspice(ngspice, TranslateNetlist(netlist, options), options, folder).waveforms;
  return peers.emplace(key, std::move(peer)).first->second;
}

class PeerTest : public testing::TestWithParam<PeerCase> {
 protected:
  void SetUp() override {
    ngspice_ = FindNgspice();
    if (!ngspice_) RG_SKIP_FOR_MISSING_TOOL("ngspice is not installed (Debian package ngspice)");
    std::string pattern = (std::filesystem::temp_directory_path() / "peer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }

  std::optional<std::filesystem::path> ngspice_;
  std::filesystem::path folder_;
};

TEST_P(PeerTest, AgreesWithinItsOrder) {
  const PeerCase& c = GetParam();
  const std::filesystem::path path = c.netlist(folder_);
  const host::Netlist netlist = host::ReadNetlistFile(path);
  const double h = netlist.step.seconds();
  const Peer& peer = PeerFor(*ngspice_, netlist, c.columns, folder_, c.steady);
  const std::vector<double> jumps = VelocityJumps(netlist);
  const Waveforms atH = Simulate(path, c.method, h, c.columns, folder_, 0.0, c.steady);
  const Waveforms atHalf = Simulate(path, c.method, h / 2.0, c.columns, folder_, 0.0, c.steady);
  const Agreement coarse = Compare(atH, peer.tight, peer.probes, jumps);
  const Agreement fine = Compare(atHalf, peer.tight, peer.probes, jumps);
  const Agreement own = Compare(Sample(peer.tight, atHalf.time), peer.tighter, peer.probes, jumps);
  const double ratio = coarse.error / fine.error;

  std::vector<std::string> faults;
  const auto check = [&faults](bool holds, const std::string& what) {
    if (!holds) faults.push_back(what);
  };
  const Band band = Expected(c.order);
  if (c.order == Order::kExact) {
    check(coarse.error <= c.largestError && fine.error <= c.largestError,
          "exact at every step, not off by " + Figure(std::max(coarse.error, fine.error)));
  } else {
    check(coarse.error <= c.largestError, "the error at h is at most " + Figure(c.largestError));
    check(ratio >= band.low && ratio <= band.high,
          "the error falls by " + Figure(band.low) + " to " + Figure(band.high) + " as the step halves");
    check(own.error * kPeerMargin <= fine.error, "ngspice's own error (" + Figure(own.error) + ") lies far below ours");
  }
  const std::string figures = std::string(c.name) + ": error " + Figure(coarse.error) + " at h = " + Shortest(h) +
                              " (" + coarse.column + ", t = " + Shortest(coarse.time) + "), " + Figure(fine.error) +
                              " at h/2 (" + fine.column + ", t = " + Shortest(fine.time) + "), ratio " + Figure(ratio) +
                              "; ngspice against itself " + Figure(own.error) + " (" + own.column +
                              ", t = " + Shortest(own.time) + ")";
  std::printf("%s\n", figures.c_str());
  std::string failed;
  for (const std::string& fault : faults) failed += "\n  not so: " + fault;
  if (c.knownFault != nullptr) {
    if (faults.empty()) FAIL() << figures << "\nagrees now: this case no longer shows \"" << c.knownFault << "\"";
    GTEST_SKIP() << "known fault: " << c.knownFault << "\n" << figures << failed;
  }
  EXPECT_TRUE(faults.empty()) << figures << failed;
}

INSTANTIATE_TEST_SUITE_P(Networks, PeerTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PeerCase>& param) { return std::string(param.param.name); });

// Under --tolerance the error at a row is the local errors of the steps
// before it as the network forgets them: it must stay within a stated
// multiple of the tolerance, relative to each column's scale, as ngspice
// sees it.
struct TolerantCase {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path& folder)> netlist;
  const char* method;
  double tolerance;
  double multiple;  // the largest error over the tolerance
};

// A damped network forgets the errors of its steps within its time
// constant; one that swings (springs and inertias, lightly damped) carries
// them as a phase error over every period it runs, so that its multiple
// grows with the periods. Each multiple is about twice the one measured.
constexpr double kDampedBdf2 = 100.0;
constexpr double kDampedEuler = 1000.0;
constexpr double kSwingingBdf2 = 3000.0;
constexpr double kSwingingEuler = 3000.0;
constexpr double kStiffEuler = 5000.0;

const TolerantCase kTolerantCases[] = {
    {"torque_step_bdf2", Example("torque_step.net"), "bdf2", 1e-6, kDampedBdf2},
    {"torque_step_euler", Example("torque_step.net"), "euler", 1e-6, kDampedEuler},
    {"off_sample_step_bdf2", Made("offstep.net", OffSampleStepNetlist), "bdf2", 1e-6, kDampedBdf2},
    {"off_sample_step_euler", Made("offstep.net", OffSampleStepNetlist), "euler", 1e-6, kDampedEuler},
    {"velocity_step_bdf2", Made("vstep.net", VelocityStepNetlist), "bdf2", 1e-6, kDampedBdf2},
    {"stiff_bdf2", Made("stiff.net", StiffNetlist), "bdf2", 1e-6, kDampedBdf2},
    {"stiff_euler", Made("stiff.net", StiffNetlist), "euler", 1e-6, kStiffEuler},
    {"spring_mass_bdf2", Example("spring_mass.net"), "bdf2", 1e-6, kSwingingBdf2},
    {"spring_mass_euler", Example("spring_mass.net"), "euler", 1e-5, kSwingingEuler},
    {"tree_bdf2", Made("tree.net", [] { return TreeNetlist(7, 12); }), "bdf2", 1e-6, kSwingingBdf2},
    {"mesh_bdf2", Made("mesh.net", [] { return MeshNetlist(4, 5); }), "bdf2", 1e-6, kSwingingBdf2},
};

class TolerantPeerTest : public testing::TestWithParam<TolerantCase> {
 protected:
  void SetUp() override {
    ngspice_ = FindNgspice();
    if (!ngspice_) RG_SKIP_FOR_MISSING_TOOL("ngspice is not installed (Debian package ngspice)");
    std::string pattern = (std::filesystem::temp_directory_path() / "peer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }

  std::optional<std::filesystem::path> ngspice_;
  std::filesystem::path folder_;
};

TEST_P(TolerantPeerTest, AgreesWithinAMultipleOfTheTolerance) {
  const TolerantCase& c = GetParam();
  const std::filesystem::path path = c.netlist(folder_);
  const host::Netlist netlist = host::ReadNetlistFile(path);
  const double h = netlist.step.seconds();
  const Peer& peer = PeerFor(*ngspice_, netlist, {}, folder_);
  const std::vector<double> jumps = VelocityJumps(netlist);
  const Waveforms ours = Simulate(path, c.method, h, {}, folder_, c.tolerance);
  const Agreement agreement = Compare(ours, peer.tight, peer.probes, jumps);
  const double multiple = agreement.error / c.tolerance;
  std::printf("%s: error %s at --tolerance %s (%s, t = %s), %s times the tolerance\n", c.name,
              Figure(agreement.error).c_str(), Shortest(c.tolerance).c_str(), agreement.column.c_str(),
              Shortest(agreement.time).c_str(), Figure(multiple).c_str());
  EXPECT_LE(multiple, c.multiple) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Networks, TolerantPeerTest, testing::ValuesIn(kTolerantCases),
                         [](const testing::TestParamInfo<TolerantCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace rg::peer
