// What the ground element does with call 6's argument: truncation toward
// zero to a 32-bit integer (a NaN or a value outside the 32-bit range gives
// the most negative one), of which the low 16 bits are the output index.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "groups.h"
#include "kit/text.h"
#include "observe.h"
#include "rotational_ground/ground_instance_block.h"

namespace rg::host {
namespace {

// Computes the index the module is expected to use. For example, -65535.0 becomes 0xFFFF0001 and
// so index 1, while -1.5 truncates to -1, 0xFFFFFFFF, and so index 65535.
std::uint16_t OutputIndex(double argument) {
  // The value for NaN and out-of-range arguments: 0x80000000, whose low 16 bits are zero, so all
  // of these end as index 0.
  std::int32_t whole = std::numeric_limits<std::int32_t>::min();
  // Converting a double that does not fit is undefined in C++, so the range is tested first. The
  // bounds are exclusive and the lower one is a whole unit further out, because -2147483648.5
  // still truncates to a valid integer.
  if (!std::isnan(argument) && argument > -2147483649.0 && argument < 2147483648.0) {
    whole = static_cast<std::int32_t>(argument);
  }
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu);
}

}  // namespace

// One fixture and one call 3 serve all the arguments, since call 6 is expected to leave the stored
// torque as it is.
void CheckOutputIndexConversion(GroupContext& context) {
  if (!context.GroundRuleApplies("output index conversion",
                                 "how it turns call 6's argument into an output index is its own")) {
    return;
  }
  const auto fixture = Prepared(context, "check_output_index", true);
  constexpr double kTorque = 7.5;
  std::vector<double> values(context.facts().variables(), 0.0);
  // Nonzero, so that index 1 can be told from index 2, which also succeeds but gives 0.0.
  values[kGroundVariableTorque] = kTorque;
  fixture->SetValues(values);
  context.Running("call 3 before the output index conversion");
  (void)context.api().UDMMain64(kCallEvaluate, nullptr, nullptr, nullptr, fixture->instance().handle(),
                                fixture->simulator().handle());
  const double infinity = std::numeric_limits<double>::infinity();
  // The first three would be index 1, 2 and 1 if only their low 16 bits counted, as with a 64-bit
  // conversion. They lie outside the 32-bit range, so index 0 is expected.
  const double arguments[] = {4294967297.0,
                              4294967298.0,
                              2147549185.0,
                              -65535.0,
                              65537.0,
                              65538.0,
                              1.9,
                              0.5,
                              -0.5,
                              -1.5,
                              0.0,
                              -0.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              infinity,
                              -infinity,
                              1e20,
                              -1e20};
  std::vector<Problem> problems;
  for (const double argument : arguments) {
    const std::uint16_t index = OutputIndex(argument);
    const double expected = index == 1 ? kTorque : 0.0;
    // A bad index still has to write 0.0 along with its error code; leaving the result untouched
    // counts as a problem.
    const std::int32_t expectedResult = index == 1 || index == 2 ? kResultOk : kResultBadOutputIndex;
    const std::string label = "call 6 with " + FormatDouble(argument);
    Call call = FullCall(kCallOutputValue, label, nullptr, &argument);
    // Narrows the permitted writes to the result.
    call.allowed = {ResultSlot()};
    // Most arguments expect 0.0, so a 0.0 left from the previous round would hide a call that
    // wrote nothing.
    fixture->ResetResult();
    const Observation observation = Observe(context, *fixture, call);
    Append(problems, observation.problems);
    // The bit comparison also rejects -0.0 as an output, which matters for arguments such as -0.0
    // and -0.5.
    if (observation.result != expectedResult ||
        std::bit_cast<std::uint64_t>(fixture->ResultValue()) != std::bit_cast<std::uint64_t>(expected)) {
      problems.push_back({Aspect::kValue, label + " returned " + std::to_string(observation.result) + " with " +
                                              (fixture->ResultUntouched() ? std::string("nothing written")
                                                                          : FormatDouble(fixture->ResultValue())) +
                                              "; as index " + std::to_string(index) + " it gives " +
                                              std::to_string(expectedResult) + " with " + FormatDouble(expected)});
    }
  }
  context.Judge("output index conversion", std::move(problems),
                "2^32+1, 2^32+2, 0x80010001, +-0.5, -1.5, +-0.0, NaN, +-inf and +-1e20 count as index 0 or 65535; "
                "-65535, 65537 and 1.9 as index 1, 65538 as 2: the argument truncated to 32 bits, its low 16 bits "
                "the index");
}

}  // namespace rg::host
