// simulate against ngspice, a circuit simulator that shares none of its
// code, through the force–current analogy (spice_deck.h). Each network runs
// in simulate at its step h and at h/2, with each method, and once in
// ngspice with settings so tight that its own error is far below ours:
//
//   reltol=1e-7 abstol=1e-12 vntol=1e-12 chgtol=1e-16 method=gear (order
//   up to 2), the largest step a 20th of our smaller one, uic (the rest
//   start; without it, for the cases run with --start steady, ngspice's
//   own operating point, each angle held at 0 there by .ic), every time
//   point written with 15 digits
//
// which a second ngspice run a hundred times tighter, with a quarter of the
// largest step, confirms: the two must agree a hundred times better than we
// agree with either. Our rows are compared with ngspice's waveform read at
// their times. A fixed step is right when its error falls by 2 (backward
// Euler) or 4 (BDF2) as the step halves, within a band that leaves room
// for the terms of the next order, and is not larger than the case allows.
// A network whose every unknown a source fixes is exact at any step. From
// a steady start, row 0 (the operating point) is compared too.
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

// Where a case's netlist comes from: it is written into the case's folder
// (with the files it reads beside it) when it is made here.
using NetlistSource = std::function<std::filesystem::path(const std::filesystem::path& folder)>;

NetlistSource Example(const char* file) {
  return [file](const std::filesystem::path&) { return std::filesystem::path(RG_EXAMPLES_DIR) / file; };
}

struct MadeFile {
  const char* name;
  std::function<std::string()> text;
};

NetlistSource Made(const char* file, std::function<std::string()> text, std::vector<MadeFile> beside = {}) {
  return [file, text, beside](const std::filesystem::path& folder) {
    for (const MadeFile& made : beside) std::ofstream(folder / made.name, std::ios::binary) << made.text();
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

// A measured torque profile: its rows as the CSV writes them (SI prefixes,
// an exponent) and the same corners in plain decimals, which the peer's
// deck is given as points=, so that ngspice's profile does not come
// through the file's reader that simulate's does.
struct ProfileRow {
  const char* time;
  const char* value;
  const char* plainTime;
  const char* plainValue;
};

constexpr ProfileRow kProfile[] = {
    {"0", "0", "0", "0"},
    {"12.5m", "800m", "0.0125", "0.8"},
    {"30m", "1.5", "0.03", "1.5"},
    {"55m", "1.2", "0.055", "1.2"},
    {"80m", "1.9", "0.08", "1.9"},
    {"120m", "4e-1", "0.12", "0.4"},
    {"150m", "-600m", "0.15", "-0.6"},
    {"200.5m", "-1", "0.2005", "-1"},
    {"260m", "0.2", "0.26", "0.2"},
    {"300m", "500m", "0.3", "0.5"},
    {"350m", "0", "0.35", "0"},
};

std::string ProfileCsv() {
  std::string text;
  for (const ProfileRow& row : kProfile) text += std::string(row.time) + "," + row.value + "\r\n";
  return text;
}

std::string ProfileAsPoints() {
  std::string text;
  for (const ProfileRow& row : kProfile) {
    text += (text.empty() ? "" : ",") + std::string(row.plainTime) + ":" + row.plainValue;
  }
  return text;
}

// The profile pushes an inertia that a spring and a damper hold to the
// ground's hub, and the run goes on past its last corner.
std::string PwlFileNetlist() {
  return "node shaft hub\n"
         "torque  T1 0 shaft pwl file=profile.csv\n"
         "inertia J1 shaft J=100m\n"
         "spring  K1 shaft hub k=40\n"
         "damper  D1 shaft hub d=500m\n"
         "module  G1 rotational_ground hub 0\n"
         "tran step=1m stop=500m\n";
}

// Each network once, for the tables of cases below.
const NetlistSource kTorqueStep = Example("torque_step.net");
const NetlistSource kSpringMass = Example("spring_mass.net");
const NetlistSource kVelocityDrive = Example("velocity_drive.net");
const NetlistSource kTree = Made("tree.net", [] { return TreeNetlist(7, 12); });
const NetlistSource kBushyTree = Made("bushy.net", [] { return TreeNetlist(2024, 30); });
const NetlistSource kMesh = Made("mesh.net", [] { return MeshNetlist(4, 5); });
const NetlistSource kLongMesh = Made("long_mesh.net", [] { return MeshNetlist(2, 12); });
const NetlistSource kStiff = Made("stiff.net", StiffNetlist);
const NetlistSource kVelocityJump = Made("jump.net", VelocityJumpNetlist);
const NetlistSource kVelocityStep = Made("vstep.net", VelocityStepNetlist);
const NetlistSource kOffSampleStep = Made("offstep.net", OffSampleStepNetlist);
const NetlistSource kSteadySpring = Made("steady_spring.net", SteadySpringNetlist);
const NetlistSource kSteadyDrive = Made("steady_drive.net", SteadyDriveNetlist);
const NetlistSource kTorques = Made("torques.net", TorquesNetlist);
const NetlistSource kPwlFile = Made("pwl_file.net", PwlFileNetlist, {{"profile.csv", ProfileCsv}});

// The torques and angles of every kind, on the networks that have them.
const std::vector<std::string> kTorqueColumns = {"V1.tau", "K1.tau",    "D1.tau",   "T1.tau",
                                                 "G1.M",   "drive.phi", "rotor.phi"};
const std::vector<std::string> kSteadySpringColumns = {"T1.tau", "T2.tau", "K1.tau",   "D1.tau",
                                                       "G1.M",   "shaft",  "shaft.phi"};
const std::vector<std::string> kSteadyDriveColumns = {"V1.tau", "K1.tau",    "D1.tau",   "G1.M",
                                                      "rotor",  "drive.phi", "rotor.phi"};

struct PeerCase {
  const char* name;
  NetlistSource netlist;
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
  // What the peer's netlist is read with besides: its own copy of what
  // simulate reads from a file.
  std::vector<host::ParameterSetting> peerSettings = {};
};

std::vector<host::ParameterSetting> ProfileForThePeer() { return {{"T1", "points", ProfileAsPoints()}}; }

const PeerCase kCases[] = {
    {"torque_step_euler", kTorqueStep, "euler", Order::kFirst, 2e-3},
    {"torque_step_bdf2", kTorqueStep, "bdf2", Order::kSecond, 4e-5},
    {"spring_mass_euler", kSpringMass, "euler", Order::kFirst, 4e-2},
    {"spring_mass_bdf2", kSpringMass, "bdf2", Order::kSecond, 3e-4},
    {"velocity_drive_euler", kVelocityDrive, "euler", Order::kExact, 1e-6},
    {"velocity_drive_bdf2", kVelocityDrive, "bdf2", Order::kExact, 1e-6},
    {"tree_euler", kTree, "euler", Order::kFirst, 4e-2},
    {"tree_bdf2", kTree, "bdf2", Order::kSecond, 3e-4},
    {"bushy_tree_euler", kBushyTree, "euler", Order::kFirst, 8e-2},
    {"bushy_tree_bdf2", kBushyTree, "bdf2", Order::kSecond, 6e-4},
    {"mesh_euler", kMesh, "euler", Order::kFirst, 1.5e-1},
    {"mesh_bdf2", kMesh, "bdf2", Order::kSecond, 2.5e-3},
    {"long_mesh_euler", kLongMesh, "euler", Order::kFirst, 1.5e-1},
    {"long_mesh_bdf2", kLongMesh, "bdf2", Order::kSecond, 2.5e-3},
    {"stiff_euler", kStiff, "euler", Order::kFirst, 1e-2},
    {"stiff_bdf2", kStiff, "bdf2", Order::kSecond, 2.5e-4},
    {"velocity_jump_euler", kVelocityJump, "euler", Order::kExact, 1e-6},
    {"velocity_jump_bdf2", kVelocityJump, "bdf2", Order::kExact, 1e-6},
    {"velocity_step_euler", kVelocityStep, "euler", Order::kFirst, 1e-1},
    {"velocity_step_bdf2", kVelocityStep, "bdf2", Order::kSecond, 1e-4},
    {"off_sample_step_euler", kOffSampleStep, "euler", Order::kFirst, 2e-3},
    {"off_sample_step_bdf2", kOffSampleStep, "bdf2", Order::kSecond, 1e-4},
    {"steady_spring_euler", kSteadySpring, "euler", Order::kFirst, 1e-1, nullptr, true},
    {"steady_spring_bdf2", kSteadySpring, "bdf2", Order::kSecond, 1e-3, nullptr, true},
    {"steady_drive_euler", kSteadyDrive, "euler", Order::kFirst, 1e-1, nullptr, true},
    {"steady_drive_bdf2", kSteadyDrive, "bdf2", Order::kSecond, 1e-3, nullptr, true},
    {"torques_and_angles_euler", kTorques, "euler", Order::kFirst, 3e-2, nullptr, false, kTorqueColumns},
    {"torques_and_angles_bdf2", kTorques, "bdf2", Order::kSecond, 4e-4, nullptr, false, kTorqueColumns},
    {"steady_spring_torques_euler", kSteadySpring, "euler", Order::kFirst, 1e-1, nullptr, true, kSteadySpringColumns},
    {"steady_spring_torques_bdf2", kSteadySpring, "bdf2", Order::kSecond, 1e-3, nullptr, true, kSteadySpringColumns},
    {"steady_drive_torques_euler", kSteadyDrive, "euler", Order::kFirst, 4e-2, nullptr, true, kSteadyDriveColumns},
    {"steady_drive_torques_bdf2", kSteadyDrive, "bdf2", Order::kSecond, 3e-4, nullptr, true, kSteadyDriveColumns},
    {"pwl_file_euler", kPwlFile, "euler", Order::kFirst, 1e-1, nullptr, false, {}, ProfileForThePeer()},
    {"pwl_file_bdf2", kPwlFile, "bdf2", Order::kSecond, 1.5e-3, nullptr, false, {}, ProfileForThePeer()},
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

// `settings`: those the netlist was read with, which tell its variants apart.
const Peer& PeerFor(const std::filesystem::path& ngspice, const host::Netlist& netlist,
                    const std::vector<host::ParameterSetting>& settings, const std::vector<std::string>& columns,
                    const std::filesystem::path& folder, bool steady) {
  static std::map<std::string, Peer> peers;
  std::string key = std::filesystem::path(netlist.file).filename().string() + " " + Joined(columns) +
                    (steady ? " steady" : "");
  for (const host::ParameterSetting& setting : settings) {
    key += " " + setting.element + "." + setting.key + "=" + setting.value;
  }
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

// A case's network as both sides see it.
struct Network {
  std::filesystem::path path;  // what simulate runs
  host::Netlist netlist;       // what the peer's deck is made from
  double h = 0.0;              // the netlist's step [s]
  std::vector<double> jumps;   // VelocityJumps
  const Peer* peer = nullptr;
};

// What every case against ngspice needs: ngspice, a folder of its own for
// the netlists, the decks and the CSVs, and its network in both.
template <typename Case>
class AgainstNgspice : public testing::TestWithParam<Case> {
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

  Network Prepare(const NetlistSource& source, const std::vector<std::string>& columns, bool steady,
                  const std::vector<host::ParameterSetting>& peerSettings = {}) {
    Network network;
    network.path = source(folder_);
    network.netlist = host::ReadNetlistFile(network.path, peerSettings);
    network.h = network.netlist.step.seconds();
    network.jumps = VelocityJumps(network.netlist, steady);
    network.peer = &PeerFor(*ngspice_, network.netlist, peerSettings, columns, folder_, steady);
    return network;
  }

  std::optional<std::filesystem::path> ngspice_;
  std::filesystem::path folder_;
};

class PeerTest : public AgainstNgspice<PeerCase> {};

TEST_P(PeerTest, AgreesWithinItsOrder) {
  const PeerCase& c = GetParam();
  const Network n = Prepare(c.netlist, c.columns, c.steady, c.peerSettings);
  const Peer& peer = *n.peer;
  const double h = n.h;
  const FirstRow first = c.steady ? FirstRow::kOperatingPoint : FirstRow::kAfterRest;
  const Waveforms atH = Simulate(n.path, c.method, h, c.columns, folder_, 0.0, c.steady);
  const Waveforms atHalf = Simulate(n.path, c.method, h / 2.0, c.columns, folder_, 0.0, c.steady);
  const Agreement coarse = Compare(atH, peer.tight, peer.probes, n.jumps, first);
  const Agreement fine = Compare(atHalf, peer.tight, peer.probes, n.jumps, first);
  const Agreement own = Compare(Sample(peer.tight, atHalf.time), peer.tighter, peer.probes, n.jumps, first);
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
  NetlistSource netlist;
  const char* method;
  double tolerance;
  double multiple;                                        // the largest error over the tolerance
  std::vector<host::ParameterSetting> peerSettings = {};  // as a PeerCase's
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
    {"torque_step_bdf2", kTorqueStep, "bdf2", 1e-6, kDampedBdf2},
    {"torque_step_euler", kTorqueStep, "euler", 1e-6, kDampedEuler},
    {"off_sample_step_bdf2", kOffSampleStep, "bdf2", 1e-6, kDampedBdf2},
    {"off_sample_step_euler", kOffSampleStep, "euler", 1e-6, kDampedEuler},
    {"velocity_step_bdf2", kVelocityStep, "bdf2", 1e-6, kDampedBdf2},
    {"stiff_bdf2", kStiff, "bdf2", 1e-6, kDampedBdf2},
    {"stiff_euler", kStiff, "euler", 1e-6, kStiffEuler},
    {"spring_mass_bdf2", kSpringMass, "bdf2", 1e-6, kSwingingBdf2},
    {"spring_mass_euler", kSpringMass, "euler", 1e-5, kSwingingEuler},
    {"tree_bdf2", kTree, "bdf2", 1e-6, kSwingingBdf2},
    {"mesh_bdf2", kMesh, "bdf2", 1e-6, kSwingingBdf2},
    {"pwl_file_bdf2", kPwlFile, "bdf2", 1e-6, kSwingingBdf2, ProfileForThePeer()},
    {"pwl_file_euler", kPwlFile, "euler", 1e-5, kSwingingEuler, ProfileForThePeer()},
};

class TolerantPeerTest : public AgainstNgspice<TolerantCase> {};

TEST_P(TolerantPeerTest, AgreesWithinAMultipleOfTheTolerance) {
  const TolerantCase& c = GetParam();
  const Network n = Prepare(c.netlist, {}, false, c.peerSettings);
  const Waveforms ours = Simulate(n.path, c.method, n.h, {}, folder_, c.tolerance);
  const Agreement agreement = Compare(ours, n.peer->tight, n.peer->probes, n.jumps);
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
