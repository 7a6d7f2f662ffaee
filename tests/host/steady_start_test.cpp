// simulate --start steady: the operating point with the sources at t = 0,
// held from row 0 on where nothing changes after it, for either method and
// step; the networks that have none refused at the line of the unknown it
// leaves open.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {
namespace {

// Checks the steady start from both sides: networks with a known operating point must show it in
// every row, and networks without one must raise an InputError that names the right line.
// RunSteady takes each netlist text through parsing and simulation with the start state fixed,
// leaving method and tolerance to the caller. The function here wraps the module path set by the
// build in quotes for the netlists that load it.
std::string Ground() { return "\"" + std::string(RG_GROUND_MODULE) + "\""; }

// Both the parser and the simulation run in here, so an InputError from either reaches the caller.
// The stream is local because the options keep just a pointer to it during the run.
SimulationResult RunSteady(const std::string& text, IntegrationMethod method, double tolerance) {
  const Netlist netlist = ParseNetlist(text, "test.net", ".");
  std::ostringstream messages;
  SimulationOptions options;
  options.method = method;
  options.tolerance = tolerance;
  options.start = StartState::kSteady;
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
  // The third network stands still with the spring twisted by 2/4 = 0.5, so the module sees the
  // full torque 2. In the fourth, drive and rotor both turn at 3, since a spring of constant twist
  // needs equal speeds at its ends.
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
      // Zero runs the fixed step and 1e-6 the controlled one, which makes four runs for each
      // network.
      for (const double tolerance : {0.0, 1e-6}) {
        SCOPED_TRACE(std::string(c.what) + (method == IntegrationMethod::kBdf2 ? ", bdf2" : ", euler") +
                     (tolerance > 0.0 ? ", --tolerance" : ""));
        const SimulationResult result = RunSteady(c.netlist, method, tolerance);
        const std::size_t column = result.Column(c.column);
        ASSERT_LT(column, result.columns.size());
        // Checking every row, not just the last, catches a start that is off and only settles
        // later.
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
      RunSteady(c.netlist, IntegrationMethod::kBdf2, 0.0);
      ADD_FAILURE() << "ran";
    } catch (const InputError& error) {
      // A result of 0 means the message begins with the expected text; a match further in doesn't
      // count.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0U) << error.what();
    }
  }
}

}  // namespace
}  // namespace rg::host
