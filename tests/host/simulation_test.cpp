// The simulator against answers known in closed form: the README's main job
// (a torque step through an inertia and a damper into the ground element),
// an undamped spring, algebraic networks where every step is exact, and the
// sign conventions of sources and terminals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>

#include "cli/simulate_command.h"
#include "kit/call_log.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {
namespace {

std::string Ground() { return "\"" + std::string(RG_GROUND_MODULE) + "\""; }

SimulationResult RunText(const std::string& text, CallLog* log = nullptr,
                         IntegrationMethod method = IntegrationMethod::kBackwardEuler) {
  const Netlist netlist = ParseNetlist(text, "test.net", ".");
  std::ostringstream messages;
  SimulationOptions options;
  options.log = log;
  options.method = method;
  options.messages = &messages;
  SimulationResult result = Simulate(netlist, options);
  // A run that takes more than a second (a sanitizer build) also shows its
  // progress there; only a module's message is a fault.
  EXPECT_EQ(messages.str().find(": message from "), std::string::npos)
      << "no module sends a message on a good run: " << messages.str();
  return result;
}

// An example as it stands, or with the step digits·10^exponent.
SimulationResult RunExample(const std::string& name, long long digits = 0, int exponent = 0,
                            IntegrationMethod method = IntegrationMethod::kBackwardEuler,
                            SimulationStats* stats = nullptr) {
  const std::filesystem::path path = std::filesystem::path(RG_EXAMPLES_DIR) / name;
  Netlist netlist = ReadNetlistFile(path);
  if (digits > 0) {
    const double seconds = std::strtod((std::to_string(digits) + "e" + std::to_string(exponent)).c_str(), nullptr);
    netlist.step = TimeStep(seconds, digits, exponent);
  }
  std::ostringstream messages;
  SimulationOptions options;
  options.messages = &messages;
  options.method = method;
  options.stats = stats;
  return Simulate(netlist, options);
}

std::vector<double> Series(const SimulationResult& result, const std::string& column) {
  const std::size_t index = result.Column(column);
  EXPECT_LT(index, result.columns.size()) << column;
  std::vector<double> values;
  if (index >= result.columns.size()) return values;
  for (const std::vector<double>& row : result.rows) values.push_back(row[index]);
  return values;
}

// The largest difference between a column and a function of time.
double MaxError(const SimulationResult& result, const std::string& column, const std::function<double(double)>& exact) {
  const std::vector<double> times = Series(result, "time");
  const std::vector<double> values = Series(result, column);
  double worst = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) worst = std::max(worst, std::abs(values[i] - exact(times[i])));
  return worst;
}

// torque_step.net: tau = 2 N·m, J = 0.1 kg·m², d = 0.5 N·m·s/rad, h = 1 ms.
constexpr double kTau = 2.0;
constexpr double kInertia = 0.1;
constexpr double kDamping = 0.5;
constexpr double kStep = 1e-3;

TEST(Simulation, MainExampleGroundTorqueFollowsTheKnownAnswerAndTheHubStaysAtRest) {
  const SimulationResult result = RunExample("torque_step.net");
  ASSERT_EQ(result.columns, (std::vector<std::string>{"time", "shaft", "hub", "G1.M"}));
  ASSERT_EQ(result.rows.size(), 1001u);

  // Backward Euler's global error for this first-order lag peaks near t = J/d
  // at about tau·a/(2e), a = h·d/J; its discrete solution is known exactly.
  const double a = kStep * kDamping / kInertia;
  const auto exact = [](double t) { return kTau * (1.0 - std::exp(-kDamping * t / kInertia)); };
  const double bound = kTau * a / (2.0 * std::numbers::e) * 1.05;
  EXPECT_LT(MaxError(result, "G1.M", exact), bound);
  EXPECT_GT(MaxError(result, "G1.M", exact), bound / 2.0) << "the error should be backward Euler's, not less";

  const std::vector<double> torque = Series(result, "G1.M");
  const std::vector<double> shaft = Series(result, "shaft");
  for (std::size_t n = 0; n < torque.size(); ++n) {
    SCOPED_TRACE(n);
    const double discrete = kTau * (1.0 - std::pow(1.0 / (1.0 + a), static_cast<double>(n)));
    EXPECT_NEAR(torque[n], discrete, 1e-12);
    // The ground takes up the damper's torque: M = d·ω(shaft).
    EXPECT_NEAR(torque[n], kDamping * shaft[n], 1e-12);
  }
  EXPECT_NEAR(torque.back(), kTau * (1.0 - std::exp(-5.0)), bound);
  // The ground holds its node at exactly zero velocity.
  for (const double hub : Series(result, "hub")) EXPECT_EQ(hub, 0.0);
}

TEST(Simulation, MainExampleErrorHalvesWithTheStep) {
  const auto exact = [](double t) { return kTau * (1.0 - std::exp(-kDamping * t / kInertia)); };
  const double coarse = MaxError(RunExample("torque_step.net", 2, -3), "G1.M", exact);
  const double fine = MaxError(RunExample("torque_step.net", 1, -3), "G1.M", exact);
  EXPECT_GT(coarse / fine, 1.9);
  EXPECT_LT(coarse / fine, 2.1);
}

// spring_mass.net: J = 0.01 kg·m², d = 0.02 N·m·s/rad, k = 1 N·m/rad, 1 N·m
// from t = 0.1 s. The rotor's velocity is (τ/(J·ω_d))·e^(−ζ·ω_n·s)·sin(ω_d·s),
// s = t − 0.1.
double SpringMassVelocity(double t) {
  const double wn = 10.0;
  const double zeta = 0.1;
  const double wd = wn * std::sqrt(1.0 - zeta * zeta);
  const double s = t - 0.1;
  return s <= 0.0 ? 0.0 : 1.0 / (0.01 * wd) * std::exp(-zeta * wn * s) * std::sin(wd * s);
}

double TorqueStepTorque(double t) { return kTau * (1.0 - std::exp(-kDamping * t / kInertia)); }

TEST(Simulation, Bdf2QuartersTheErrorWhenTheStepIsHalved) {
  struct Case {
    const char* example;
    const char* column;
    double (*exact)(double);
  };
  for (const Case& c :
       {Case{"torque_step.net", "G1.M", TorqueStepTorque}, Case{"spring_mass.net", "rotor", SpringMassVelocity}}) {
    SCOPED_TRACE(c.example);
    const double coarse = MaxError(RunExample(c.example, 2, -3, IntegrationMethod::kBdf2), c.column, c.exact);
    const double fine = MaxError(RunExample(c.example, 1, -3, IntegrationMethod::kBdf2), c.column, c.exact);
    const double euler = MaxError(RunExample(c.example, 1, -3), c.column, c.exact);
    EXPECT_GT(coarse / fine, 3.6);
    EXPECT_LT(coarse / fine, 4.4);
    EXPECT_LT(fine, euler / 10.0) << "second order is far closer at the same step";
  }
}

TEST(Simulation, TheExamplesFactoriseTheirMatrixOnce) {
  for (const char* example : {"torque_step.net", "spring_mass.net", "velocity_drive.net"}) {
    SCOPED_TRACE(example);
    SimulationStats stats;
    (void)RunExample(example, 0, 0, IntegrationMethod::kBackwardEuler, &stats);
    EXPECT_EQ(stats.factorisations, 1);
    EXPECT_GT(stats.steps, 399);
    // BDF2 starts with a backward Euler step, whose matrix differs where
    // the network has an inertia or a spring, and again after each jump.
    (void)RunExample(example, 0, 0, IntegrationMethod::kBdf2, &stats);
    EXPECT_EQ(stats.factorisations, std::string(example) == "velocity_drive.net" ? 1
                                    : std::string(example) == "spring_mass.net"  ? 4
                                                                                 : 2);
  }
}

TEST(Simulation, SampleTimesAreWholeStepsPrintedShortest) {
  const SimulationResult result = RunExample("torque_step.net");
  const std::vector<double> times = Series(result, "time");
  ASSERT_EQ(times.size(), 1001u);
  EXPECT_EQ(times[9], 0.009);
  EXPECT_EQ(times[300], 0.3);
  EXPECT_EQ(times[1000], 1.0);
  std::ostringstream csv;
  result.WriteCsv(csv);
  EXPECT_NE(csv.str().find("\n0.009,"), std::string::npos);
}

TEST(Simulation, InertiasEighteenDecadesApartAreSolved) {
  // A constant torque on a lone inertia is a ramp that backward Euler follows
  // exactly: ω = τ·t/J.
  const SimulationResult result = RunText(
      "node light heavy\n"
      "torque T1 0 light const value=1\n"
      "inertia J1 light J=1e-9\n"
      "torque T2 0 heavy const value=1\n"
      "inertia J2 heavy J=1e9\n"
      "tran step=1m stop=10m\n");
  const std::vector<double> light = Series(result, "light");
  const std::vector<double> heavy = Series(result, "heavy");
  ASSERT_EQ(light.size(), 11u);
  for (std::size_t n = 1; n < light.size(); ++n) {
    SCOPED_TRACE(n);
    const double t = 1e-3 * static_cast<double>(n);
    EXPECT_NEAR(light[n], t * 1e9, t * 1e9 * 1e-12);
    EXPECT_NEAR(heavy[n], t * 1e-9, t * 1e-9 * 1e-12);
  }
}

TEST(Simulation, SpringTorqueOfAnUndampedOscillatorFollowsOneMinusCosine) {
  // tau into J on a spring k to the ground: M = k·theta = tau·(1 − cos(w·t)),
  // w = sqrt(k/J) = 10 rad/s. Backward Euler damps the swing by about
  // h·w²·t/2 over t, which bounds the error.
  const double tau = 1.0;
  const double w = 10.0;
  const double h = 1e-4;
  const SimulationResult result = RunText(
      "node rotor anchor\n"
      "torque T1 0 rotor const value=1\n"
      "inertia J1 rotor J=10m\n"
      "spring K1 rotor anchor k=1\n"
      "module G1 " +
      Ground() +
      " anchor 0\n"
      "tran step=100u stop=1\n");
  const double bound = tau * (h * w * w * 1.0 / 2.0 + h * w);
  EXPECT_LT(MaxError(result, "G1.M", [&](double t) { return tau * (1.0 - std::cos(w * t)); }), bound);
  EXPECT_LT(MaxError(result, "rotor", [&](double t) { return tau / (0.01 * w) * std::sin(w * t); }), 10.0 * bound);
  for (const double anchor : Series(result, "anchor")) EXPECT_EQ(anchor, 0.0);
}

// Without inertia or spring every step is algebraic, so each row is exact.
// A step that falls on a sample shows there the state it starts from, and
// its value from the next sample on, whichever the method.
TEST(Simulation, SourceShapesReachTheGroundUnchangedAtEveryStep) {
  struct Case {
    const char* label;
    std::string source;
    std::function<double(double)> torque;  // the ground's M
  };
  const double pi = std::numbers::pi;
  const std::vector<Case> cases = {
      {"constant torque", "torque T1 0 a const value=2.5", [](double) { return 2.5; }},
      {"torque step with a delay", "torque T1 0 a step from=1 to=3 at=20m",
       [](double t) { return t > 0.02 ? 3.0 : 1.0; }},
      {"torque sine with phase and offset", "torque T1 0 a sine amplitude=2 frequency=5 phase=500m offset=1",
       [pi](double t) { return 1.0 + 2.0 * std::sin(2.0 * pi * 5.0 * t + 0.5); }},
      // A velocity source: the damper turns its velocity into torque d·w.
      {"velocity step", "velocity V1 0 a step to=4 at=10m", [](double t) { return t > 0.01 ? 2.0 * 4.0 : 0.0; }},
      {"velocity sine", "velocity V1 0 a sine amplitude=3 frequency=10",
       [pi](double t) { return 2.0 * 3.0 * std::sin(2.0 * pi * 10.0 * t); }},
  };
  for (const IntegrationMethod method : {IntegrationMethod::kBackwardEuler, IntegrationMethod::kBdf2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (method == IntegrationMethod::kBdf2 ? ", bdf2" : ", euler"));
      const SimulationResult result = RunText("node a b\n" + c.source + "\ndamper D1 a b d=2\nmodule G1 " + Ground() +
                                                  " b 0\ntran step=1m stop=50m\n",
                                              nullptr, method);
      const std::vector<double> times = Series(result, "time");
      const std::vector<double> torque = Series(result, "G1.M");
      // Row 0 is the rest state; every later row is the network at its time.
      EXPECT_EQ(torque.front(), 0.0);
      for (std::size_t n = 1; n < times.size(); ++n) {
        SCOPED_TRACE(times[n]);
        EXPECT_NEAR(torque[n], c.torque(times[n]), 1e-12);
      }
    }
  }
}

// A velocity source's jump drives the inertia on its node with an impulse
// J·Δω, which the torque through the source and the ground carries in the
// step after the jump; after that the torque is J·dω/dt + d·ω again. So the
// torque summed over the samples, Σ h·M, is −J·ω(end) − d·∫ω dt up to the
// sum's own error, and two steps after the jump M follows the source.
TEST(Simulation, AVelocityJumpsImpulseReachesTheGroundWholeAndTheTorqueSettlesAtOnce) {
  constexpr double kJ = 0.5;
  constexpr double kD = 0.2;
  constexpr double kStop = 0.1;
  const double pi = std::numbers::pi;
  struct Case {
    const char* shape;
    double jump;  // when ω jumps [s]
    std::function<double(double)> velocity;
    std::function<double(double)> acceleration;  // away from the jump
    std::function<double(double)> integral;      // ∫ω from 0
    double tolerance;                            // of M and of Σ h·M, per second of the step
  };
  const std::vector<Case> cases = {
      {"const value=1", 0.0, [](double) { return 1.0; }, [](double) { return 0.0; }, [](double t) { return t; }, 1e-9},
      {"step to=1 at=20m", 0.02, [](double t) { return t >= 0.02 ? 1.0 : 0.0; }, [](double) { return 0.0; },
       [](double t) { return std::max(0.0, t - 0.02); }, 1e-9},
      // A sine that starts at 1, not at rest.
      {"sine amplitude=500m frequency=5 offset=1", 0.0, [pi](double t) { return 1.0 + 0.5 * std::sin(10.0 * pi * t); },
       [pi](double t) { return 5.0 * pi * std::cos(10.0 * pi * t); },
       [pi](double t) { return t + (1.0 - std::cos(10.0 * pi * t)) / (20.0 * pi); }, 15.0},
  };
  for (const IntegrationMethod method : {IntegrationMethod::kBackwardEuler, IntegrationMethod::kBdf2}) {
    for (const Case& c : cases) {
      for (const auto& [step, h] : {std::pair{"1m", 1e-3}, std::pair{"500u", 5e-4}}) {
        SCOPED_TRACE(std::string(c.shape) + ", step " + step +
                     (method == IntegrationMethod::kBdf2 ? ", bdf2" : ", euler"));
        const SimulationResult result = RunText("node a hub\nvelocity V1 hub a " + std::string(c.shape) +
                                                    "\ninertia J1 a J=500m\ndamper D1 a 0 d=200m\nmodule G1 " +
                                                    Ground() + " hub 0\ntran step=" + step + " stop=100m\n",
                                                nullptr, method);
        const std::vector<double> times = Series(result, "time");
        const std::vector<double> torque = Series(result, "G1.M");
        double impulse = 0.0;
        for (std::size_t n = 1; n < torque.size(); ++n) impulse += h * torque[n];
        EXPECT_NEAR(impulse, -kJ * c.velocity(kStop) - kD * c.integral(kStop), c.tolerance * h + 1e-12);
        const auto after = static_cast<std::size_t>(std::lround(c.jump / h)) + 2;
        ASSERT_LT(after, times.size());
        const double t = times[after];
        EXPECT_NEAR(torque[after], -kJ * c.acceleration(t) - kD * c.velocity(t), c.tolerance * h + 1e-12);
      }
    }
  }
}

// A torque step between samples: each method keeps its order when the step
// is halved, and the samples stay at whole steps.
TEST(Simulation, ASourcesJumpBetweenSamplesCostsNeitherMethodItsOrder) {
  constexpr double kJump = 0.10025;
  const auto exact = [](double t) {
    return t <= kJump ? 0.0 : kTau * (1.0 - std::exp(-kDamping * (t - kJump) / kInertia));
  };
  struct Case {
    IntegrationMethod method;
    double order;
  };
  for (const Case& c : {Case{IntegrationMethod::kBackwardEuler, 1.0}, Case{IntegrationMethod::kBdf2, 2.0}}) {
    SCOPED_TRACE(c.method == IntegrationMethod::kBdf2 ? "bdf2" : "euler");
    double errors[2] = {};
    for (int halved = 0; halved < 2; ++halved) {
      const SimulationResult result = RunText(
          "node shaft hub\ntorque T1 0 shaft step to=2 at=100.25m\ninertia J1 shaft J=100m\n"
          "damper D1 shaft hub d=500m\nmodule G1 " +
              Ground() + " hub 0\ntran step=" + (halved == 0 ? "1m" : "500u") + " stop=1\n",
          nullptr, c.method);
      const std::vector<double> times = Series(result, "time");
      const std::size_t samples = halved == 0 ? 1000 : 2000;
      ASSERT_EQ(times.size(), samples + 1);
      for (std::size_t n = 0; n < times.size(); ++n) {
        ASSERT_EQ(times[n], static_cast<double>(n) / static_cast<double>(samples)) << n;
      }
      errors[halved] = MaxError(result, "G1.M", exact);
    }
    const double ratio = errors[0] / errors[1];
    EXPECT_GT(ratio, std::pow(2.0, c.order) * 0.85) << errors[0] << " then " << errors[1];
    EXPECT_LT(ratio, std::pow(2.0, c.order) * 1.25) << errors[0] << " then " << errors[1];
  }
}

TEST(Simulation, SignsFollowTheDirectionOfSourcesAndTerminals) {
  struct Case {
    const char* label;
    std::string lines;
    double velocityOfA;
    double groundTorque;
  };
  const std::string ground = "module G1 " + Ground();
  const std::vector<Case> cases = {
      {"torque source drives its second node", "torque T1 0 a const value=3\n" + ground + " b 0\n", 1.5, 3.0},
      {"torque source reversed", "torque T1 a 0 const value=3\n" + ground + " b 0\n", -1.5, -3.0},
      {"ground terminals reversed", "torque T1 0 a const value=3\n" + ground + " 0 b\n", 1.5, -3.0},
      {"velocity source sets its second node", "velocity V1 0 a const value=3\n" + ground + " b 0\n", 3.0, 6.0},
      {"velocity source reversed", "velocity V1 a 0 const value=3\n" + ground + " b 0\n", -3.0, -6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SimulationResult result = RunText("node a b\ndamper D1 a b d=2\n" + c.lines + "tran step=1m stop=2m\n");
    EXPECT_NEAR(Series(result, "a").back(), c.velocityOfA, 1e-12);
    EXPECT_NEAR(Series(result, "G1.M").back(), c.groundTorque, 1e-12);
    EXPECT_EQ(Series(result, "b").back(), 0.0);
  }
}

TEST(Simulation, TwoInstancesOfOneModuleShareTheTorqueTheirDampersCarry) {
  // 6 N·m into a shaft without inertia, split over dampers of 1 and 2 to two
  // grounded hubs: w = 6/3 = 2 rad/s, M1 = 2, M2 = 4.
  const SimulationResult result = RunText(
      "node shaft hub1 hub2\n"
      "torque T1 0 shaft const value=6\n"
      "damper D1 shaft hub1 d=1\n"
      "damper D2 shaft hub2 d=2\n"
      "module G1 " +
      Ground() +
      " hub1 0\n"
      "module G2 " +
      Ground() +
      " hub2 0\n"
      "tran step=1m stop=1m\n");
  ASSERT_EQ(result.columns, (std::vector<std::string>{"time", "shaft", "hub1", "hub2", "G1.M", "G2.M"}));
  EXPECT_NEAR(result.rows.back()[1], 2.0, 1e-12);
  EXPECT_NEAR(result.rows.back()[4], 2.0, 1e-12);
  EXPECT_NEAR(result.rows.back()[5], 4.0, 1e-12);
}

TEST(Simulation, TheLastStepIsShortenedToEndAtStop) {
  const SimulationResult result = RunText(
      "node a b\ntorque T1 0 a const value=1\ninertia J1 a J=1\ndamper D1 a b d=1\n"
      "module G1 " +
      Ground() + " b 0\ntran step=300m stop=1\n");
  const std::vector<double> times = Series(result, "time");
  ASSERT_EQ(times.size(), 5u);
  EXPECT_EQ(times.front(), 0.0);
  EXPECT_EQ(times.back(), 1.0);
  EXPECT_NEAR(times[3], 0.9, 1e-15);
}

TEST(Simulation, CsvHoldsEveryValueToTheLastBit) {
  const SimulationResult result = RunExample("torque_step.net");
  std::ostringstream csv;
  result.WriteCsv(csv);
  std::istringstream in(csv.str());
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "time,shaft,hub,G1.M");
  std::size_t row = 0;
  while (std::getline(in, line)) {
    ASSERT_LT(row, result.rows.size());
    std::istringstream fields(line);
    std::string field;
    for (std::size_t column = 0; std::getline(fields, field, ','); ++column) {
      const double parsed = std::strtod(field.c_str(), nullptr);
      std::uint64_t parsedBits = 0;
      std::uint64_t valueBits = 0;
      std::memcpy(&parsedBits, &parsed, sizeof parsed);
      std::memcpy(&valueBits, &result.rows[row][column], sizeof valueBits);
      EXPECT_EQ(parsedBits, valueBits) << "row " << row << " column " << column << ": " << field;
    }
    ++row;
  }
  EXPECT_EQ(row, result.rows.size());
}

TEST(Simulation, LogsTheCallsOfEachInstance) {
  std::ostringstream logText;
  CallLog log(&logText);
  (void)RunText("node a b\ntorque T1 0 a const value=1\ndamper D1 a b d=1\nmodule G1 " + Ground() +
                    " b 0\ntran step=1m stop=1m\n",
                &log);
  const std::string text = logText.str();
  for (const char* expected :
       {"GetVersionNumber() = 2\n", "UDMInit(message=", "ListNodeInfo2(index=3) = null\n", "UDMMain64(callType=1,",
        ", size=260) = 0, wrote \"G1\"\n} = 0\n", "UDMMain64(callType=5, name=\"M\"", "UDMMain64(callType=3,",
        "UDMMain64(callType=6, name=null, argument=&1,", ", *result = 1\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
}

// The command writes the CSV only when the whole run succeeded.
TEST(SimulateCommand, WritesTheCsvWholeOrNotAtAll) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rg_host_simulate_test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path csv = dir / "out.csv";
  std::filesystem::remove(csv);

  const std::filesystem::path bad = dir / "bad.net";
  std::ofstream(bad) << "node a b\ntorque T1 0 a const value=1\ndamper D1 a b d=1\nmodule G1 \""
                     << RG_FAULTY_EVALUATE_ERROR << "\" b 0\ntran step=1m stop=1\n";
  std::ostringstream out;
  std::ostringstream err;
  SimulateRequest request;
  request.netlist = bad.string();
  request.csvPath = csv.string();
  EXPECT_EQ(SimulateCommand(request, out, err), kExitFailed);
  EXPECT_FALSE(std::filesystem::exists(csv));
  EXPECT_EQ(err.str(), bad.string() +
                           ":4: module instance G1: call type 3 (evaluate) returned 28003 (a memory block failed to "
                           "lock) at t = 0 s\n");
  EXPECT_EQ(out.str(), "");

  request.netlist = (std::filesystem::path(RG_EXAMPLES_DIR) / "torque_step.net").string();
  err.str("");
  EXPECT_EQ(SimulateCommand(request, out, err), kExitOk) << err.str();
  std::string header;
  {
    // Closed before the folder is removed: Windows keeps an open file in place.
    std::ifstream written(csv);
    std::getline(written, header);
  }
  EXPECT_EQ(header, "time,shaft,hub,G1.M");
  EXPECT_EQ(out.str(), "");

  request.csvPath.clear();
  EXPECT_EQ(SimulateCommand(request, out, err), kExitOk) << err.str();
  EXPECT_EQ(out.str().rfind("time,shaft,hub,G1.M\n0,0,0,0\n", 0), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rg::host
