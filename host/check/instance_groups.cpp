// Instances keep their own state: two driven one after the other (a
// contract check), and several driven from several threads at once (a
// probe: the interface promises no thread safety, but a host that evaluates
// instances in parallel relies on each keeping its own torque and name).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <thread>

#include "groups.h"
#include "kit/text.h"
#include "observe.h"
#include "rotational_ground/ground_instance_block.h"

namespace rg::host {
namespace {

// An instance together with the torque it was given, which is what a ground module should return
// for it. The fixture is held by pointer, so it stays at one address when a vector of these grows.
struct Driven {
  std::unique_ptr<Fixture> fixture;
  double torque = 0.0;
};

// Prepares an instance and gives it variables derived from its torque. It serves other elements as
// well as the ground, so it does not assume how many variables the module declares.
Driven Start(GroupContext& context, const std::string& name, double torque) {
  Driven driven{Prepared(context, name, true), torque};
  std::vector<double> values(context.facts().variables(), 0.0);
  // Each variable gets a different value, so that reading the wrong one shows. With torque 1.5 and
  // three variables they are 1.5, 2.5 and 3.5.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = torque + static_cast<double>(i);
  // Puts the exact torque where the ground element keeps it, over the value from the loop. The
  // size test covers a module with too few variables to have that slot.
  if (values.size() > kGroundVariableTorque) values[kGroundVariableTorque] = torque;
  driven.fixture->SetValues(values);
  return driven;
}

// Call 3 then call 6 for output 1; the value call 6 gave.
double Evaluate(const ModuleApi& api, Fixture& fixture, bool log) {
  const double index = 1.0;
  // Zero is the torque of no instance in these checks, so a call 6 that writes nothing is not
  // mistaken for a right answer or for another instance's.
  double value = 0.0;
  // Both branches make the same two calls and ignore the result codes. The logged one serves the
  // sequential check, the unlogged one the threads.
  if (log) {
    (void)api.UDMMain64(kCallEvaluate, nullptr, nullptr, nullptr, fixture.instance().handle(),
                        fixture.simulator().handle());
    (void)api.UDMMain64(kCallOutputValue, nullptr, &index, &value, fixture.instance().handle(),
                        fixture.simulator().handle());
  } else {
    (void)api.UDMMain64Unlogged(kCallEvaluate, nullptr, nullptr, nullptr, fixture.instance().handle(),
                                fixture.simulator().handle());
    (void)api.UDMMain64Unlogged(kCallOutputValue, nullptr, &index, &value, fixture.instance().handle(),
                                fixture.simulator().handle());
  }
  return value;
}

// Tells a mixed-up torque from other wrong values: true only when the value is exactly what a
// different instance was given. Instances are told apart by address, so `self` must be an element
// of `instances`, not a copy.
bool IsTorqueOfAnother(const std::vector<Driven>& instances, const Driven& self, double value) {
  for (const Driven& other : instances) {
    if (&other != &self && other.torque == value) return true;
  }
  return false;
}

}  // namespace

// Evaluates the first instance, then the second, then reads the first again, so that state shared
// between them shows as a wrong torque. The torque is compared only for the ground element, whose
// output is known; the names are compared for every module.
void CheckTwoInstances(GroupContext& context) {
  const bool ground = context.facts().ground;
  Driven first = Start(context, "first_instance", 1.5);
  Driven second = Start(context, "second_instance", -2.25);
  std::vector<Problem> problems;
  context.Running("call 3 and 6 of the first instance");
  const double firstValue = Evaluate(context.api(), *first.fixture, true);
  context.Running("call 3 and 6 of the second instance");
  const double secondValue = Evaluate(context.api(), *second.fixture, true);
  // Call 3 is left out on purpose, as it would set the first torque afresh. A module that keeps
  // the torque in one global returns -2.25 here instead of 1.5.
  context.Running("call 6 of the first instance again");
  const double index = 1.0;
  double again = 0.0;
  (void)context.api().UDMMain64(kCallOutputValue, nullptr, &index, &again, first.fixture->instance().handle(),
                                first.fixture->simulator().handle());
  if (ground) {
    const std::pair<double, double> seen[] = {{firstValue, first.torque},
                                              {secondValue, second.torque},
                                              {again, first.torque}};
    const char* labels[] = {"the first instance's output", "the second instance's output",
                            "the first instance's output after the second was evaluated"};
    for (std::size_t i = 0; i < 3; ++i) {
      // Compared bit for bit, with no tolerance: 1.5 and -2.25 are exact in binary and should come
      // back unchanged.
      if (std::bit_cast<std::uint64_t>(seen[i].first) != std::bit_cast<std::uint64_t>(seen[i].second)) {
        problems.push_back({Aspect::kInstances, std::string(labels[i]) + " is " + FormatDouble(seen[i].first) +
                                                    ", not its own torque " + FormatDouble(seen[i].second)});
      }
    }
  }
  for (Driven* driven : {&first, &second}) {
    // With no name request there is no place in the block to read a name from, so this is reported
    // by itself and the comparison skipped.
    if (!driven->fixture->nameOffset()) {
      problems.push_back({Aspect::kRequest, "call 2 of " + driven->fixture->name() +
                                                " asked for no instance name inside its InstanceBlock"});
      continue;
    }
    const std::string name = driven->fixture->StoredName();
    if (name != driven->fixture->name()) {
      problems.push_back({Aspect::kInstances, "the InstanceBlock of " + driven->fixture->name() + " holds the name " +
                                                  QuoteText(name.c_str(), 80)});
    }
  }
  context.Judge("two instances", std::move(problems),
                ground ? "each keeps its own torque (1.5 and -2.25 through call 6) and its own name"
                       : "each keeps its own name in its InstanceBlock");
}

// Drives four instances from four threads and reports only state that crossed from one to another.
// Values that are wrong in some other way are not counted here.
void ProbeParallelInstances(GroupContext& context) {
  constexpr std::size_t kThreads = 4;
  constexpr int kRounds = 200;
  const bool ground = context.facts().ground;
  std::vector<Driven> instances;
  for (std::size_t i = 0; i < kThreads; ++i) {
    // The torques are 0.5, 1.5, 2.5 and 3.5. They must differ, or a value could not be traced to
    // another instance. All instances exist before the first thread starts, because the threads
    // keep references into this vector.
    instances.push_back(Start(context, "threaded_" + std::to_string(i), 0.5 + static_cast<double>(i)));
  }
  // Set once before the threads start, so this one text stands for all their calls.
  context.Running("calls 2, 3 and 6 of " + std::to_string(kThreads) + " instances from as many threads at once");
  std::atomic<int> mixed{0};
  std::atomic<double> firstWrong{0.0};
  std::vector<std::thread> threads;
  threads.reserve(instances.size());
  for (Driven& driven : instances) {
    // `driven` is itself a reference, so capturing it by reference binds the thread to the
    // vector's element and not to the loop variable.
    threads.emplace_back([&context, &driven, &instances, &mixed, &firstWrong, ground] {
      for (int round = 0; round < kRounds; ++round) {
        // True in rounds 0, 50, 100 and 150, so call 2 and its callbacks overlap with evaluations
        // on the other threads.
        if (round % 50 == 0) {
          // Created on the calling thread with this instance's handle and gone right after call 2,
          // the call that may ask for the name.
          const InstanceCall credited(driven.fixture->instance().handle());
          (void)context.api().UDMMain64Unlogged(kCallStampMatrix, nullptr, nullptr, nullptr,
                                                driven.fixture->instance().handle(),
                                                driven.fixture->simulator().handle());
        }
        const double value = Evaluate(context.api(), *driven.fixture, false);
        // The order of the conditions matters: fetch_add comes last, so it counts only torques of
        // another instance, and its old value 0 picks the one thread that stores the example.
        if (ground && value != driven.torque && IsTorqueOfAnother(instances, driven, value) &&
            mixed.fetch_add(1) == 0) {
          firstWrong.store(value);
        }
      }
    });
  }
  // All threads must have ended before the counters and the blocks are read below.
  for (std::thread& thread : threads) thread.join();
  std::vector<Problem> problems;
  if (mixed.load() != 0) {
    problems.push_back({Aspect::kInstances, std::to_string(mixed.load()) +
                                                " evaluations returned another instance's torque (first " +
                                                FormatDouble(firstWrong.load()) + ")"});
  }
  for (Driven& driven : instances) {
    // Unlike the check of two instances, a module that asked for no name is passed over here
    // without a problem.
    if (!driven.fixture->nameOffset()) continue;
    const std::string name = driven.fixture->StoredName();
    // Only a name belonging to a different instance counts; a missing or damaged one is not
    // reported by this probe.
    const bool another = std::any_of(instances.begin(), instances.end(), [&](const Driven& other) {
      return &other != &driven && other.fixture->name() == name;
    });
    if (another) {
      problems.push_back({Aspect::kInstances, "the InstanceBlock of " + driven.fixture->name() + " holds the name " +
                                                  QuoteText(name.c_str(), 80)});
    }
  }
  // The line bears its group's name.
  context.Probe(context.group(), std::move(problems),
                std::to_string(kThreads) + " instances driven from " + std::to_string(kThreads) + " threads at once, " +
                    std::to_string(kRounds) + " evaluations each: each kept its own " + (ground ? "torque and " : "") +
                    "name (the interface promises no thread safety; a host that evaluates instances in parallel "
                    "relies on this)",
                "each of " + std::to_string(kThreads) + " instances in as many threads kept its own " +
                    (ground ? "torque and " : "") + "name");
}

}  // namespace rg::host
