// The two runs of the call sequence: what each call returned, wrote, locked
// and sent, kept for the judges in sequence_judges.cpp.
#include <cctype>
#include <limits>
#include <set>

#include "kit/call_log.h"
#include "kit/text.h"
#include "sequence.h"

namespace rg::host {
namespace {

std::vector<EntryBytes> EntriesOf(const BlockLayout& layout, const Snapshot& snapshot, std::size_t count) {
  std::vector<EntryBytes> entries(count);
  const std::vector<unsigned char>& matrix = snapshot[kMatrixArea];
  for (std::size_t k = 0; k < count; ++k) {
    entries[k][0] = Slice(matrix, layout.firstIndexOffset + 4 * k, 4);
    entries[k][1] = Slice(matrix, layout.secondIndexOffset + 4 * k, 4);
    entries[k][2] = Slice(matrix, layout.matrixValueOffset + 8 * k, 8);
  }
  return entries;
}

// Distinct values for the element's variables, each exact in a double and
// none in a float, so that a value carried through 32 bits shows.
std::vector<double> VariableValues(std::size_t count) {
  constexpr double kBelowFloat = 0x1p-30;
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = (i % 2 == 0 ? 1.0 : -1.0) * (1.25 * static_cast<double>(i + 1) + kBelowFloat);
  }
  return values;
}

// The name with the case of each letter turned, "m" for "M".
std::string OtherCase(const std::string& name) {
  std::string turned = name;
  for (char& c : turned) {
    const auto byte = static_cast<unsigned char>(c);
    c = static_cast<char>(std::isupper(byte) != 0 ? std::tolower(byte) : std::toupper(byte));
  }
  return turned;
}

NamedCall RunNamedCall(GroupContext& context, Fixture& fixture, NamedCall named, const Call& call) {
  named.label = call.label;
  fixture.ResetResult();
  named.observation = Observe(context, fixture, call);
  named.value = fixture.ResultValue();
  named.untouched = fixture.ResultUntouched();
  return named;
}

// Call 1, and the MatrixBlock sized for the entries it declared.
void RunInitialise(GroupContext& context, Fixture& fixture, RunTrace& trace) {
  trace.call1 = Observe(context, fixture,
                        MakeCall("call 1", kCallInitialise,
                                 SlotsOf(context.facts(), kCallInitialise, {{kSimulatorArea, {2, 8}}})));
  trace.counts = Slice(trace.call1.after[kSimulatorArea], 2, 6);
  trace.declaredEntries = Decode<std::uint16_t>(Slice(trace.counts, 2, 2));
  fixture.ResizeMatrix(trace.declaredEntries);
  trace.layout = fixture.layout();
  trace.layoutFits = trace.layout.Fits() && trace.layout.entries == trace.declaredEntries;
}

// Calls 2, 4 and 3, in the order a host makes them before its first step.
void RunSolverCalls(GroupContext& context, Fixture& fixture, RunTrace& trace) {
  const ModuleFacts& facts = context.facts();
  const std::size_t n = trace.declaredEntries;
  trace.call2 = Observe(context, fixture,
                        MakeCall("call 2", kCallStampMatrix,
                                 SlotsOf(facts, kCallStampMatrix,
                                         {{kMatrixArea, trace.layout.FirstIndices(n)},
                                          {kMatrixArea, trace.layout.SecondIndices(n)},
                                          {kMatrixArea, trace.layout.EntryValues(n)}})));
  trace.entries = EntriesOf(trace.layout, trace.call2.after, n);

  trace.call4 = Observe(context, fixture, MakeCall("call 4", kCallCheckBlocks, SlotsOf(facts, kCallCheckBlocks, {})));

  trace.values = VariableValues(facts.variables());
  fixture.SetValues(trace.values);
  // An element may refresh its entries' values in call 3; the ground only
  // locks and unlocks the MatrixBlock there.
  const std::vector<Allowed> evaluateSlots = {{kVectorArea, trace.layout.RhsSlots()},
                                              {kMatrixArea, trace.layout.EntryValues(n), facts.ground}};
  trace.call3 = Observe(context, fixture,
                        MakeCall("call 3", kCallEvaluate, SlotsOf(facts, kCallEvaluate, evaluateSlots)));
  for (std::size_t i = 0; i < facts.variables(); ++i) {
    trace.rhs.push_back(Slice(trace.call3.after[kVectorArea], trace.layout.RhsSlot(i).begin, 8));
  }
}

// Call type 5: every output's own name matches; terminal names, the empty
// text and a name with a blank behind it do not.
void RunNameMatches(GroupContext& context, Fixture& fixture, RunTrace& trace) {
  const ModuleFacts& facts = context.facts();
  std::vector<std::pair<std::string, double>> names;
  std::set<std::string> outputNames;
  for (const std::size_t variable : facts.outputVariables) {
    const std::string& output = facts.declarations[variable].name;
    outputNames.insert(output);
    names.emplace_back(output, 1.0);
  }
  for (const Declaration& declaration : facts.declarations) {
    if (declaration.kind == kNodeKindTerminal && outputNames.count(declaration.name) == 0) {
      names.emplace_back(declaration.name, 0.0);
    }
  }
  // A host that compares names exactly tells "m" from "M".
  for (const std::string& output : outputNames) {
    if (OtherCase(output) != output && outputNames.count(OtherCase(output)) == 0)
      names.emplace_back(OtherCase(output), 0.0);
  }
  names.emplace_back("", 0.0);
  if (!outputNames.empty()) names.emplace_back(*outputNames.begin() + " ", 0.0);
  const std::vector<Allowed> slots = SlotsOf(facts, kCallMatchOutputName, {ResultSlot()});
  for (const auto& [text, expected] : names) {
    NamedCall named;
    named.what = QuoteText(text.c_str());
    named.expected = expected;
    const Call call = WithArguments(MakeCall("call 5 with " + named.what, kCallMatchOutputName, slots), text.c_str(),
                                    nullptr);
    trace.names.push_back(RunNamedCall(context, fixture, std::move(named), call));
  }
}

// Call type 6 for each declared output, then for indices no output has.
void RunOutputValues(GroupContext& context, Fixture& fixture, RunTrace& trace) {
  const ModuleFacts& facts = context.facts();
  const std::vector<Allowed> slots = SlotsOf(facts, kCallOutputValue, {ResultSlot()});
  for (std::size_t k = 0; k < facts.outputVariables.size(); ++k) {
    const double argument = static_cast<double>(k + 1);
    NamedCall named;
    named.what = facts.declarations[facts.outputVariables[k]].name + " (index " + std::to_string(k + 1) + ")";
    named.expected = trace.values[facts.outputVariables[k]];
    const Call call = WithArguments(MakeCall("call 6 for output " + named.what, kCallOutputValue, slots), nullptr,
                                    &argument);
    trace.outputs.push_back(RunNamedCall(context, fixture, std::move(named), call));
  }
  for (const double argument : {0.0, -1.0, 1000.0, std::numeric_limits<double>::quiet_NaN()}) {
    NamedCall named;
    named.what = FormatDouble(argument);
    named.expected = 0.0;
    named.expectedResult = kResultBadOutputIndex;
    const Call call = WithArguments(MakeCall("call 6 with index " + named.what, kCallOutputValue, slots), nullptr,
                                    &argument);
    trace.badIndices.push_back(RunNamedCall(context, fixture, std::move(named), call));
  }
}

void RunOtherTypes(GroupContext& context, Fixture& fixture, RunTrace& trace) {
  for (const std::int32_t callType : {0, 7, -1}) {
    const double argument = 1.0;
    NamedCall named;
    named.what = std::to_string(callType);
    // No action means no byte written anywhere, the InstanceBlock included.
    const Call call = WithArguments(MakeCall("call type " + named.what, callType, {}), kPaddedOutputName, &argument);
    trace.otherTypes.push_back(RunNamedCall(context, fixture, std::move(named), call));
  }
}

}  // namespace

RunTrace RunSequence(GroupContext& context, Fixture& fixture) {
  RunTrace trace;
  trace.name = fixture.name();
  trace.instanceHandle = fixture.instance().handle();
  RunInitialise(context, fixture, trace);
  if (!trace.layoutFits) return trace;
  RunSolverCalls(context, fixture, trace);
  RunNameMatches(context, fixture, trace);
  RunOutputValues(context, fixture, trace);
  RunOtherTypes(context, fixture, trace);
  return trace;
}

void MergeRuns(std::vector<Problem>& problems, const std::vector<Problem>& oddRun,
               const std::vector<Problem>& alignedRun) {
  std::set<std::string> seen;
  for (const Problem& problem : oddRun) {
    seen.insert(problem.text);
    problems.push_back(problem);
  }
  for (const Problem& problem : alignedRun) {
    if (seen.count(problem.text) == 0) problems.push_back({problem.aspect, problem.text + " (with aligned offsets)"});
  }
}

}  // namespace rg::host
