// What the ground's own handlers promise beyond the call sequence: call 1
// clears the torque, which call 6 then reports until the first call 3, and
// call 6 needs the VectorBlock alone, so it works without a MatrixBlock.
#include "groups.h"

#include <bit>
#include <cstdint>
#include "kit/call_log.h"
#include "kit/text.h"
#include "observe.h"
#include "rotational_ground/ground_instance_block.h"

namespace rg::host {
namespace {

// At namespace scope so that the address OutputCall passes on stays valid after it returns. Index
// 1 selects the torque in call 6.
const double kIndexOne = 1.0;
// Exact in a double, not in a float.
constexpr double kTorque = 2.5 + 0x1p-30;

// Reads the field straight from the InstanceBlock, so the result of call 1 can be judged without
// relying on call 6.
double TorqueOf(Fixture& fixture) { return fixture.instance().Get<double>(kGroundTorqueOffset); }

// Call 1 on a fresh instance, with the torque field first holding `guard`.
void ExpectTorqueCleared(GroupContext& context, unsigned char guard, const std::string& name,
                         std::vector<Problem>& problems) {
  // A new fixture each time, so no earlier call has touched the field. Eight copies of one byte
  // read as +0.0 only if that byte is zero: with a nonzero guard, a 0.0 found afterwards was
  // written by call 1.
  Fixture fixture(context.facts(), false, guard, name);
  (void)Observe(context, fixture, MakeCall("call 1", kCallInitialise, {}));
  // Compared as bits because == would also accept -0.0, whose sign bit differs.
  if (std::bit_cast<std::uint64_t>(TorqueOf(fixture)) != std::bit_cast<std::uint64_t>(0.0)) {
    problems.push_back({Aspect::kValue, "after call 1 on an InstanceBlock filled with " + FormatBytes({guard}) +
                                            " the ground's torque is " + FormatDouble(TorqueOf(fixture)) +
                                            ", not 0.0"});
  }
}

// Builds call 6 for index 1 with the result as the one slot listed as writable. Both callers want
// the torque, so only the label varies.
Call OutputCall(const std::string& label) {
  return WithArguments(MakeCall(label, kCallOutputValue, {ResultSlot()}), nullptr, &kIndexOne);
}

// Makes one call 6 and judges three things separately: the return code, what Observe itself found,
// and the value. One bad call can therefore add several problems, and none hides another.
void ExpectOutput(GroupContext& context, Fixture& fixture, const Call& call, double expected,
                  std::vector<Problem>& problems) {
  // Without this, a value left by an earlier call could pass for the output of a call that wrote
  // nothing.
  fixture.ResetResult();
  const Observation observation = Observe(context, fixture, call);
  ExpectResult(observation, kResultOk, call.label, problems);
  Append(problems, observation.problems);
  // The match must be exact: kTorque carried through a float would come back as 2.5, having lost
  // the 2^-30, and fail here.
  if (std::bit_cast<std::uint64_t>(fixture.ResultValue()) != std::bit_cast<std::uint64_t>(expected)) {
    problems.push_back({Aspect::kValue,
                        call.label + " gave " +
                            (fixture.ResultUntouched() ? std::string("nothing") : FormatDouble(fixture.ResultValue())) +
                            ", not the torque " + FormatDouble(expected)});
  }
}

// Covers the field in two ways: read directly after call 1 on filled blocks, then through call 6
// after a call 3 has stored a nonzero torque.
void CheckTorqueAfterInitialise(GroupContext& context) {
  if (!context.GroundRuleApplies("torque after call 1", "what call 1 sets is its own")) return;
  std::vector<Problem> problems;
  ExpectTorqueCleared(context, kGuardA, "check_torque_a", problems);
  ExpectTorqueCleared(context, kGuardB, "check_torque_b", problems);
  // A torque from an earlier evaluation does not survive call 1 either.
  const auto fixture = Prepared(context, "check_torque_reset", true);
  std::vector<double> values(context.facts().variables(), 0.0);
  // The torque is the one nonzero variable, so call 3 has something that the next call 1 must
  // visibly wipe out.
  values[kGroundVariableTorque] = kTorque;
  fixture->SetValues(values);
  // This call 3 goes straight to the module and its return value is dropped. It only sets the
  // scene, and the calls after it are what is judged.
  context.Running("call 3 before call 1 again");
  (void)context.api().UDMMain64(kCallEvaluate, nullptr, nullptr, nullptr, fixture->instance().handle(),
                                fixture->simulator().handle());
  (void)Observe(context, *fixture, MakeCall("call 1 after call 3", kCallInitialise, {}));
  // Had call 1 left the torque alone, this would give 2.5 + 2^-30 instead of 0.0.
  ExpectOutput(context, *fixture, OutputCall("call 6 for M after call 1, before any call 3"), 0.0, problems);
  context.Judge("torque after call 1", std::move(problems),
                "call 1 sets the torque to 0.0 whatever the InstanceBlock held, and call 6 reports 0.0 until the next "
                "call 3");
}

// Tries two ways of having no usable MatrixBlock, a null handle and then a handle whose lock
// fails, since a module could handle one and stumble over the other.
void CheckOutputWithoutMatrix(GroupContext& context) {
  if (!context.GroundRuleApplies("call 6 without a MatrixBlock", "which blocks call 6 needs is its own")) return;
  std::vector<Problem> problems;
  const auto fixture = Prepared(context, "check_output_alone", true);
  std::vector<double> values(context.facts().variables(), 0.0);
  values[kGroundVariableTorque] = kTorque;
  fixture->SetValues(values);
  context.Running("call 3 before call 6 without a MatrixBlock");
  (void)context.api().UDMMain64(kCallEvaluate, nullptr, nullptr, nullptr, fixture->instance().handle(),
                                fixture->simulator().handle());
  // Kept so that the second half can put it back: with the handle still null, the module could
  // skip the lock and the failing case would not be tested.
  const auto matrix = fixture->simulator().Get<ModuleMemoryHandle>(kSimulatorMatrixHandleOffset);
  fixture->simulator().Put<ModuleMemoryHandle>(kSimulatorMatrixHandleOffset, nullptr);
  ExpectOutput(context, *fixture, OutputCall("call 6 for M with matrixHandle 0"), kTorque, problems);
  fixture->simulator().Put<ModuleMemoryHandle>(kSimulatorMatrixHandleOffset, matrix);
  std::string how = " (a discarded MatrixBlock)";
  Call failing = OutputCall("call 6 for M with a MatrixBlock that fails to lock");
  // With tracing seen, the failure is requested through the Call itself. Otherwise the block is
  // really discarded, and the verdict's text says which way was used.
  if (context.tracing() == GroupContext::Tracing::kSeen) {
    failing.failingLock = kMatrixArea;
    failing.hostHolds = {kMatrixArea};
    how = " (the module's lock of the MatrixBlock fails)";
  } else if (!fixture->matrix().Discard()) {
    // Recorded because a block that still locks would make the call below prove nothing about a
    // failed lock. The call is made all the same.
    problems.push_back({Aspect::kLocks, "the MatrixBlock could not be made to fail: it is still locked"});
  }
  ExpectOutput(context, *fixture, failing, kTorque, problems);
  context.Judge("call 6 without a MatrixBlock", std::move(problems),
                "with matrixHandle 0 and with a MatrixBlock that fails to lock, call 6 returns 0 and the torque: it "
                "needs the VectorBlock alone" +
                    how);
}

}  // namespace

// The two checks share no fixture, so their order affects only the order of the verdicts.
void CheckGroundCalls(GroupContext& context) {
  CheckTorqueAfterInitialise(context);
  CheckOutputWithoutMatrix(context);
}

}  // namespace rg::host
