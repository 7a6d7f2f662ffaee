// simulate under --tolerance against answers known in closed form: the
// README's torque step moved between samples, with its error held at every
// row; each row at its own k·h; a row on a jump showing the state before it;
// and the module instance's outputs read only after call type 3 at the row's
// own state, also in a run whose steps are rejected.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "cli/simulate_command.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {
namespace {

std::string Ground() { return "\"" + std::string(RG_GROUND_MODULE) + "\""; }

// The torque step of the README at `at`, into J = 0.1 and d = 0.5.
std::string TorqueStep(const std::string& at, const std::string& step = "1m") {
  return "node shaft hub\n"
         "torque  T1 0 shaft step to=2 at=" +
         at +
         "\n"
         "inertia J1 shaft J=100m\n"
         "damper  D1 shaft hub d=500m\n"
         "module  G1 " +
         Ground() +
         " hub 0\n"
         "tran step=" +
         step + " stop=1\n";
}

double ExactM(double t, double at) { return t > at ? 2.0 * (1.0 - std::exp(-5.0 * (t - at))) : 0.0; }

struct Outcome {
  SimulationResult result;
  SimulationStats stats;
};

Outcome RunText(const std::string& text, IntegrationMethod method, double tolerance) {
  const Netlist netlist = ParseNetlist(text, "test.net", ".");
  std::ostringstream messages;
  Outcome run;
  SimulationOptions options;
  options.method = method;
  options.tolerance = tolerance;
  options.messages = &messages;
  options.stats = &run.stats;
  run.result = Simulate(netlist, options);
  return run;
}

double WorstError(const SimulationResult& result, double at) {
  const std::size_t m = result.Column("G1.M");
  double worst = 0.0;
  for (const auto& row : result.rows) worst = std::max(worst, std::abs(row[m] - ExactM(row[0], at)));
  return worst;
}

TEST(ToleranceTest, AnOffSampleStepKeepsEachMethodWithinItsTolerance) {
  struct Case {
    IntegrationMethod method;
    double tolerance;
    double largestError;  // of M at any row
  };
  // Local control: the global error is the local errors summed as the
  // network forgets them, a few hundred times TOL for backward Euler's
  // thousand steps and a few for BDF2's.
  const Case cases[] = {
      {IntegrationMethod::kBdf2, 1e-6, 1e-5},
      {IntegrationMethod::kBdf2, 1e-4, 1e-3},
      {IntegrationMethod::kBackwardEuler, 1e-6, 1e-3},
      {IntegrationMethod::kBackwardEuler, 1e-4, 3e-2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method == IntegrationMethod::kBdf2 ? "bdf2" : "euler") + " at " +
                 std::to_string(c.tolerance));
    const Outcome run = RunText(TorqueStep("100.25m"), c.method, c.tolerance);
    ASSERT_EQ(run.result.rows.size(), 1001U);
    for (std::size_t k = 0; k < run.result.rows.size(); ++k) {
      ASSERT_EQ(run.result.rows[k][0], static_cast<double>(k) / 1000.0) << "row " << k;
    }
    EXPECT_LE(WorstError(run.result, 0.10025), c.largestError);
    EXPECT_GE(run.stats.steps, 1000);
  }
  // Where the output interval does not bound the steps, a tighter
  // tolerance gives a smaller error, for fewer steps than it would take
  // at a constant one.
  for (const IntegrationMethod method : {IntegrationMethod::kBackwardEuler, IntegrationMethod::kBdf2}) {
    const Outcome loose = RunText(TorqueStep("100.25m", "50m"), method, 1e-5);
    const Outcome tight = RunText(TorqueStep("100.25m", "50m"), method, 1e-7);
    EXPECT_LT(WorstError(tight.result, 0.10025), 0.3 * WorstError(loose.result, 0.10025));
    EXPECT_GT(tight.stats.steps, loose.stats.steps);
  }
}

// The ground's matrix entries never change, so that only a step of another
// length refactorises: once under backward Euler, and under BDF2 once more
// for the step after it, whose ratio is 1 again.
TEST(ToleranceTest, FactorisationsFollowTheLengthChangesAlone) {
  for (const IntegrationMethod method : {IntegrationMethod::kBackwardEuler, IntegrationMethod::kBdf2}) {
    const Outcome run = RunText(TorqueStep("100.25m", "50m"), method, 1e-6);
    SCOPED_TRACE(method == IntegrationMethod::kBdf2 ? "bdf2" : "euler");
    const long long most = (method == IntegrationMethod::kBdf2 ? 2 : 1) * run.stats.lengthChanges;
    EXPECT_LE(run.stats.factorisations, most);
    EXPECT_GT(run.stats.lengthChanges, 2);
    EXPECT_LT(run.stats.lengthChanges, run.stats.steps / 2) << "the length changes at most every other step";
  }
}

TEST(ToleranceTest, ARowOnAJumpShowsTheStateBeforeIt) {
  const Outcome run = RunText(TorqueStep("100m"), IntegrationMethod::kBdf2, 1e-6);
  const std::size_t m = run.result.Column("G1.M");
  EXPECT_EQ(run.result.rows[100][m], 0.0);
  EXPECT_GT(run.result.rows[101][m], 0.0);
  EXPECT_LE(WorstError(run.result, 0.1), 1e-5);
}

// A sine torque that the steps follow, shrinking and growing, with rows of
// G1.M, which the ground reports from its latest call type 3: equal to the
// damper's torque d·ω of the row's own (interpolated) state, which only a
// call type 3 there gives.
TEST(ToleranceTest, OutputsAreOfTheRowsOwnStateAfterRejectedSteps) {
  const std::string text =
      "node shaft hub\n"
      "torque  T1 0 shaft sine amplitude=2 frequency=7\n"
      "inertia J1 shaft J=100m\n"
      "damper  D1 shaft hub d=500m\n"
      "module  G1 " +
      Ground() +
      " hub 0\n"
      "tran step=20m stop=2\n";
  for (const IntegrationMethod method : {IntegrationMethod::kBackwardEuler, IntegrationMethod::kBdf2}) {
    const Outcome run = RunText(text, method, 1e-5);
    EXPECT_GT(run.stats.rejected, 0) << "the case must reject steps";
    const std::size_t shaft = run.result.Column("shaft");
    const std::size_t m = run.result.Column("G1.M");
    for (const auto& row : run.result.rows) {
      ASSERT_NEAR(row[m], 0.5 * row[shaft], 1e-12 * (1.0 + std::abs(row[m]))) << "t = " << row[0];
    }
  }
}

// A step rejected just short of the run's end was once stretched back to
// the end on every retry, and the run never ended (Euler, stop=500m); the
// runs around it end too, under both methods.
TEST(ToleranceTest, AStepRejectedJustShortOfABreakpointIsRetriedShorter) {
  const auto network = [](int stopInMs) {
    return "node shaft hub\n"
           "torque  T1 0 shaft pwl points=0:0,12.5m:800m,30m:1.5,55m:1.2,80m:1.9,120m:0.4,150m:-600m,200.5m:-1,"
           "260m:0.2,300m:500m,350m:0\n"
           "inertia J1 shaft J=100m\n"
           "spring  K1 shaft hub k=40\n"
           "damper  D1 shaft hub d=500m\n"
           "module  G1 " +
           Ground() +
           " hub 0\n"
           "tran step=1m stop=" +
           std::to_string(stopInMs) + "m\n";
  };
  const Outcome run = RunText(network(500), IntegrationMethod::kBackwardEuler, 1e-6);
  EXPECT_GT(run.stats.rejected, 0);
  ASSERT_EQ(run.result.rows.size(), 501u);
  EXPECT_DOUBLE_EQ(run.result.rows.back()[0], 0.5);
  for (const IntegrationMethod method : {IntegrationMethod::kBackwardEuler, IntegrationMethod::kBdf2}) {
    for (int stop = 490; stop <= 510; ++stop) {
      SCOPED_TRACE(stop);
      EXPECT_EQ(RunText(network(stop), method, 1e-6).result.rows.size(), static_cast<std::size_t>(stop) + 1);
    }
  }
}

TEST(ToleranceTest, TheCommandReportsItsStepsAndRefusesABadTolerance) {
  struct Case {
    double tolerance;
    int status;
    const char* err;  // a part of what it writes
  };
  const Case cases[] = {
      {1e-6, 0, " steps taken, 0 rejected, "},
      {-1e-6, kExitUsage, "--tolerance takes a finite number above 0"},
      {std::nan(""), kExitUsage, "--tolerance takes a finite number above 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::istringstream input(TorqueStep("100.25m"));
    SimulateRequest request;
    request.netlist = "-";
    request.input = &input;
    request.tolerance = c.tolerance;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(SimulateCommand(request, out, err), c.status);
    EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace rg::host
