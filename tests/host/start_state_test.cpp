// Where a run starts. --start steady: the operating point with the sources
// at t = 0, held from row 0 on where nothing changes after it, for either
// method and step; the networks that have none refused at the line of the
// unknown they leave open. --start rest: the start values an inertia (w0)
// and a spring (phi0) give, against their closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {
namespace {

// Runs small drive networks given as netlist text through the parser and the simulation, then
// compares result columns with values worked out by hand, or the error raised with its expected
// beginning. Each test walks a table of cases and passes every one through RunFrom, so parsing and
// simulating are covered by the same try block where a refusal is expected. Runs share no state:
// each parses its text anew. The function here puts quotes around the module path that the build
// supplies, for use inside a module line.
std::string Ground() { return "\"" + std::string(RG_GROUND_MODULE) + "\""; }

// A tolerance of 0 selects the fixed step, a positive one the step controlled by error. The name
// "test.net" given to the parser is what the expected messages begin with. Options hold only the
// address of the message stream, so the stream has to live until Simulate returns; its text is
// then dropped.
SimulationResult RunFrom(StartState start, const std::string& text, IntegrationMethod method, double tolerance) {
  const Netlist netlist = ParseNetlist(text, "test.net", ".");
  std::ostringstream messages;
  SimulationOptions options;
  options.method = method;
  options.tolerance = tolerance;
  options.start = start;
  options.messages = &messages;
  return Simulate(netlist, options);
}

TEST(SteadyStartTest, TheOperatingPointHoldsFromRowZero) {
  struct Case {
    const char* what;
    std::string netlist;
    const char* column;
    double value;  // at every row
  };
  // With d = 0.5 the shaft settles at 2/0.5 = 4. Its time constant is J/d = 0.1/0.5 = 0.2 s, so a
  // run from rest would reach only about 0.9 by the stop at 50 ms and fail. In the last case the
  // damper takes 0.1·3 = 0.3, which the spring carries at a constant twist of 0.3/4 = 0.075.
  const Case cases[] = {
      {"a torque into a damped inertia: ω = τ/d, M = τ",
       "node shaft hub\ntorque T1 0 shaft const value=2\ninertia J1 shaft J=100m\ndamper D1 shaft hub d=500m\n"
       "module G1 " +
           Ground() + " hub 0\ntran step=1m stop=50m\n",
       "G1.M", 2.0},
      {"... the same shaft",
       "node shaft hub\ntorque T1 0 shaft const value=2\ninertia J1 shaft J=100m\n"
       "damper D1 shaft hub d=500m\nmodule G1 " +
           Ground() + " hub 0\ntran step=1m stop=50m\n",
       "shaft", 4.0},
      {"a torque held by a twisted spring: M = τ, no swing",
       "node a hub\ntorque T1 0 a const value=2\ninertia J1 a J=1\nspring K1 a hub k=4\n"
       "module G1 " +
           Ground() + " hub 0\ntran step=1m stop=50m\n",
       "G1.M", 2.0},
      {"a velocity source through a spring and a damper: the spring at the drive's speed",
       "node drive rotor\nvelocity V1 0 drive const value=3\nspring K1 drive rotor k=4\ninertia J1 rotor J=40m\n"
       "damper D1 rotor 0 d=100m\ntran step=1m stop=50m\n",
       "rotor", 3.0},
  };
  for (const Case& c : cases) {
    for (const IntegrationMethod method : {IntegrationMethod::kBackwardEuler, IntegrationMethod::kBdf2}) {
      for (const double tolerance : {0.0, 1e-6}) {
        SCOPED_TRACE(std::string(c.what) + (method == IntegrationMethod::kBdf2 ? ", bdf2" : ", euler") +
                     (tolerance > 0.0 ? ", --tolerance" : ""));
        const SimulationResult result = RunFrom(StartState::kSteady, c.netlist, method, tolerance);
        const std::size_t column = result.Column(c.column);
        // The assertion ends the test before an index outside the columns is used on a row.
        ASSERT_LT(column, result.columns.size());
        for (const auto& row : result.rows) ASSERT_NEAR(row[column], c.value, 1e-9) << "t = " << row[0];
      }
    }
  }
}

TEST(SteadyStartTest, ANetworkWithoutAnOperatingPointIsRefusedAtItsUnknown) {
  struct Case {
    const char* what;
    std::string netlist;
    const char* message;  // FILE:LINE: and the unknown
  };
  // Nothing balances the torque on the undamped inertia, so no constant velocity exists. The two
  // springs must carry 2 together, but any split between them fits at standstill, so the torque of
  // the first one is named.
  const Case cases[] = {
      {"a torque into an undamped inertia",
       "node a\ntorque T1 0 a const value=2\ninertia J1 a J=1\ntran step=1m stop=1\n",
       "test.net:1: --start steady: the network has no operating point: the velocity of node \"a\""},
      {"a loop of springs",
       "node a\ntorque T1 0 a const value=2\nspring K1 a 0 k=1\nspring K2 a 0 k=2\ntran step=1m stop=1\n",
       "test.net:3: --start steady: the network has no operating point: the torque of spring K1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      RunFrom(StartState::kSteady, c.netlist, IntegrationMethod::kBdf2, 0.0);
      // Reached only if nothing was thrown. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "ran";
    } catch (const InputError& error) {
      // Searching backwards from position 0 can match only at the start, so this compares a
      // prefix: file, line and unknown are fixed, while the text after them is free.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0U) << error.what();
    }
  }
}

TEST(RestStartTest, StartValuesGiveTheirClosedForms) {
  struct Case {
    const char* what;
    std::string netlist;
    const char* column;
    double (*exact)(double t);
  };
  // The damper gives a decay rate of d/J = 0.5/0.1 = 5. The spring gives a frequency of √(k/J) =
  // √(4/1) = 2, and the twist 0.5 a peak speed of 0.5·2 = 1, negative at first. The lambdas
  // capture nothing, which lets them convert to the plain function pointer in Case.
  const Case cases[] = {
      {"a spinning inertia that a damper slows: ω = 4·e^(−5t)",
       "node shaft hub\ninertia J1 shaft J=100m w0=4\ndamper D1 shaft hub d=500m\nmodule G1 " + Ground() +
           " hub 0\ntran step=1m stop=1\n",
       "shaft", [](double t) { return 4.0 * std::exp(-5.0 * t); }},
      {"a twisted spring that swings an inertia: ω = −0.5·2·sin(2t)",
       "node a hub\ninertia J1 a J=1\nspring K1 a hub k=4 phi0=0.5\nmodule G1 " + Ground() +
           " hub 0\ntran step=1m stop=1\n",
       "a", [](double t) { return -std::sin(2.0 * t); }},
  };
  for (const Case& c : cases) {
    for (const double tolerance : {0.0, 1e-7}) {
      SCOPED_TRACE(std::string(c.what) + (tolerance > 0.0 ? ", --tolerance" : ""));
      const SimulationResult result = RunFrom(StartState::kRest, c.netlist, IntegrationMethod::kBdf2, tolerance);
      const std::size_t column = result.Column(c.column);
      ASSERT_LT(column, result.columns.size());
      // Row 0 has to carry the start value itself, so it is compared without a margin: 4 for the
      // inertia, 0 for the spring.
      EXPECT_EQ(result.rows[0][column], c.exact(0.0));
      // The fixed step starts with one backward Euler step.
      const double largest = tolerance > 0.0 ? 2e-5 : 1e-4;
      // The closed form is taken at the row's own time, so the check doesn't depend on how the
      // steps were spaced.
      for (const auto& row : result.rows) ASSERT_NEAR(row[column], c.exact(row[0]), largest) << "t = " << row[0];
    }
  }
}

TEST(RestStartTest, StartValuesThatCannotHoldAreRefused) {
  struct Case {
    const char* what;
    StartState start;
    std::string netlist;
    const char* message;
  };
  // Two inertias on one node share its velocity, so 2 and 3 can't both hold; the message points at
  // the second and names the line of the first. The spring is refused for the chosen start, the
  // damper for a parameter it doesn't take.
  const Case cases[] = {
      {"two inertias starting one node apart", StartState::kRest,
       "node a\ninertia J1 a J=1 w0=2\ninertia J2 a J=1 w0=3\ntran step=1m stop=1\n",
       "test.net:3: inertia J2: w0=3 differs from J1's 2 on the same node (line 2)"},
      {"a start value under --start steady", StartState::kSteady,
       "node a\ninertia J1 a J=1\nspring K1 a 0 k=4 phi0=0.5\ntran step=1m stop=1\n",
       "test.net:3: spring K1: phi0= is a start value for --start rest"},
      {"a start value on a damper", StartState::kRest, "node a\ndamper D1 a 0 d=1 w0=2\ntran step=1m stop=1\n",
       "test.net:2: damper D1 has no parameter \"w0\" (it takes d)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      RunFrom(c.start, c.netlist, IntegrationMethod::kBdf2, 0.0);
      ADD_FAILURE() << "ran";
    } catch (const InputError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0U) << error.what();
    }
  }
}

}  // namespace
}  // namespace rg::host
