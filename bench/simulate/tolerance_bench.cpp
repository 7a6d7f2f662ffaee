// simulate under --tolerance against the fixed step that reaches the same
// error. The README's torque step moved between samples, to 100.25 ms, runs
// with --tolerance 1e-6 under each method; the worst error of the ground's
// M over every row, against its closed form, must stay within 1e-5 for BDF2.
// The fixed step of the same method then shrinks (1 ms / n) until its own
// worst error is no larger, and the table gives both step counts and their
// ratio: the variable step's goal is fewer steps.
//
//   tolerance_bench     the table; exit status 1 when a goal is missed
// Google Benchmark's flags, which scripts/bench.sh passes to every program,
// are ignored.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "simulate/netlist.h"
#include "simulate/simulation.h"
#include "simulate/time_step.h"

namespace {

using rg::host::IntegrationMethod;
using rg::host::SimulationOptions;
using rg::host::SimulationResult;
using rg::host::SimulationStats;

constexpr double kAt = 0.10025;  // the step's time [s]
constexpr double kTolerance = 1e-6;
constexpr double kLargestError = 1e-5;  // the goal for BDF2
constexpr long kMostDivisions = 4096;

std::string Netlist() {
  return "node shaft hub\n"
         "torque  T1 0 shaft step to=2 at=100.25m\n"
         "inertia J1 shaft J=100m\n"
         "damper  D1 shaft hub d=500m\n"
         "module  G1 \"" RG_GROUND_MODULE
         "\" hub 0\n"
         "tran step=1m stop=1\n";
}

struct Outcome {
  double error;  // the worst |M − exact| over the rows
  SimulationStats stats;
};

// `divisions` splits the 1 ms step; a tolerance > 0 runs the variable step.
Outcome Run(IntegrationMethod method, double tolerance, long divisions) {
  rg::host::Netlist netlist = rg::host::ParseNetlist(Netlist(), "torque_step_off_sample.net", ".");
  if (divisions > 1) netlist.step = rg::host::TimeStep(1e-3 / static_cast<double>(divisions), 0, 0);
  std::ostringstream messages;
  Outcome outcome{};
  SimulationOptions options;
  options.method = method;
  options.tolerance = tolerance;
  options.messages = &messages;
  options.stats = &outcome.stats;
  const SimulationResult result = rg::host::Simulate(netlist, options);
  const std::size_t m = result.Column("G1.M");
  outcome.error = 0.0;
  for (const auto& row : result.rows) {
    const double t = row[0];
    const double exact = t > kAt ? 2.0 * (1.0 - std::exp(-5.0 * (t - kAt))) : 0.0;
    outcome.error = std::max(outcome.error, std::abs(row[m] - exact));
  }
  return outcome;
}

// The fewest divisions of 1 ms whose fixed step reaches `error`: doubling,
// then halving the interval; the error falls with the step.
long DivisionsReaching(IntegrationMethod method, double error) {
  long high = 1;
  while (high < kMostDivisions && Run(method, 0.0, high).error > error) high *= 2;
  long low = high / 2;
  while (high - low > 1) {
    const long middle = (low + high) / 2;
    if (Run(method, 0.0, middle).error > error) low = middle;
    else high = middle;
  }
  return high;
}

}  // namespace

int main() {
  std::printf("torque step at 100.25 ms, --tolerance %g, against the fixed step reaching the same error\n\n",
              kTolerance);
  std::printf(
      "| method | variable: steps | rejected | length changes | factorisations | worst M error | fixed step | fixed: "
      "steps "
      "| worst M error | steps fixed / variable |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  bool met = true;
  for (const IntegrationMethod method : {IntegrationMethod::kBdf2, IntegrationMethod::kBackwardEuler}) {
    const Outcome variable = Run(method, kTolerance, 1);
    const long divisions = DivisionsReaching(method, variable.error);
    const Outcome fixed = Run(method, 0.0, divisions);
    const double ratio = static_cast<double>(fixed.stats.steps) / static_cast<double>(variable.stats.steps);
    std::printf("| %s | %lld | %lld | %lld | %lld | %.3g | 1 ms / %ld | %lld | %.3g | %.2f |\n",
                method == IntegrationMethod::kBdf2 ? "bdf2" : "euler", variable.stats.steps, variable.stats.rejected,
                variable.stats.lengthChanges, variable.stats.factorisations, variable.error, divisions,
                fixed.stats.steps, fixed.error, ratio);
    if (ratio <= 1.0) met = false;
    if (method == IntegrationMethod::kBdf2 && variable.error > kLargestError) met = false;
  }
  std::printf("\nGoals: BDF2's worst M error at most %g; fewer steps than the fixed step (ratio above 1): %s\n",
              kLargestError, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
