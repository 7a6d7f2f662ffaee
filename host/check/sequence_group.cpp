// The normal sequence of calls on a fresh instance, twice: with the slots
// at odd offsets and guard 0xa5, and at aligned offsets and guard 0x5a. A
// slot that holds the same bytes after both runs was written; every other
// byte must keep its guard.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "fixture.h"
#include "groups.h"
#include "rotational_ground/ground_instance_block.h"

namespace rg::host {
namespace {

struct NamedCall {
  std::string label;
  std::string what;
  double expected = 0.0;
  std::int32_t expectedResult = kResultOk;
  Observation observation;
  double value = 0.0;
  bool untouched = false;
};

struct RunTrace {
  BlockLayout layout;
  std::string name;
  ModuleMemoryHandle instanceHandle = nullptr;
  Observation call1;
  std::vector<unsigned char> counts;  // SimulatorBlock bytes 2-7 after call 1
  std::size_t declaredEntries = 0;
  bool layoutFits = true;
  Observation call2;
  std::vector<std::array<std::vector<unsigned char>, 3>> entries;  // after call 2
  Observation call4;
  std::vector<double> values;  // what the host put in the value slots
  Observation call3;
  std::vector<std::vector<unsigned char>> rhs;  // after call 3
  std::vector<NamedCall> names;                 // call 5
  std::vector<NamedCall> outputs;               // call 6 for each output
  std::vector<NamedCall> badIndices;            // call 6 with indices no output has
  std::vector<NamedCall> otherTypes;            // call types outside 1..6
};

std::vector<std::array<std::vector<unsigned char>, 3>> EntryBytes(const BlockLayout& layout, const Snapshot& snapshot,
                                                                  std::size_t count) {
  std::vector<std::array<std::vector<unsigned char>, 3>> entries(count);
  const std::vector<unsigned char>& matrix = snapshot[kMatrixArea];
  for (std::size_t k = 0; k < count; ++k) {
    entries[k][0] = Slice(matrix, layout.firstIndexOffset + 4 * k, 4);
    entries[k][1] = Slice(matrix, layout.secondIndexOffset + 4 * k, 4);
    entries[k][2] = Slice(matrix, layout.matrixValueOffset + 8 * k, 8);
  }
  return entries;
}

// Distinct, exactly representable values for the element's variables.
std::vector<double> VariableValues(std::size_t count) {
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = (i % 2 == 0 ? 1.0 : -1.0) * 1.25 * static_cast<double>(i + 1);
  }
  return values;
}

void RunNamedCall(GroupContext& context, Fixture& fixture, NamedCall& named, const Call& call) {
  named.label = call.label;
  fixture.ResetResult();
  named.observation = Observe(context, fixture, call);
  named.value = fixture.ResultValue();
  named.untouched = fixture.ResultUntouched();
}

RunTrace RunSequence(GroupContext& context, bool aligned, unsigned char guard, const std::string& name) {
  const ModuleFacts& facts = context.facts();
  RunTrace trace;
  trace.name = name;
  Fixture fixture(facts, aligned, guard, name);
  trace.instanceHandle = fixture.instance().handle();
  const Allowed instanceBytes = Whole(kInstanceArea, facts.instanceSize);

  trace.call1 = Observe(context, fixture,
                        MakeCall("call 1", kCallInitialise, {instanceBytes, {kSimulatorArea, {2, 8}}}));
  trace.counts = Slice(trace.call1.after[kSimulatorArea], 2, 6);
  trace.declaredEntries = Decode<std::uint16_t>(Slice(trace.counts, 2, 2));
  fixture.ResizeMatrix(trace.declaredEntries);
  trace.layout = fixture.layout();
  trace.layoutFits = trace.layout.Fits();
  if (!trace.layoutFits) return trace;

  const std::size_t n = trace.declaredEntries;
  trace.call2 = Observe(context, fixture,
                        MakeCall("call 2", kCallStampMatrix,
                                 {instanceBytes,
                                  {kMatrixArea, trace.layout.FirstIndices(n)},
                                  {kMatrixArea, trace.layout.SecondIndices(n)},
                                  {kMatrixArea, trace.layout.EntryValues(n)}}));
  trace.entries = EntryBytes(trace.layout, trace.call2.after, n);

  trace.call4 = Observe(context, fixture, MakeCall("call 4", kCallCheckBlocks, {instanceBytes}));

  trace.values = VariableValues(facts.variables());
  fixture.SetValues(trace.values);
  trace.call3 = Observe(
      context, fixture,
      MakeCall("call 3", kCallEvaluate,
               {instanceBytes, {kVectorArea, trace.layout.RhsSlots()}, {kMatrixArea, trace.layout.EntryValues(n)}}));
  for (std::size_t i = 0; i < facts.variables(); ++i) {
    trace.rhs.push_back(Slice(trace.call3.after[kVectorArea], trace.layout.RhsSlot(i).begin, 8));
  }

  const Allowed resultSlot = ResultSlot();
  // Call type 5: every output's own name matches; terminal names, the empty
  // text and a name with a blank behind it do not.
  std::vector<std::pair<std::string, double>> names;
  std::set<std::string> outputNames;
  for (std::size_t k = 0; k < facts.outputVariables.size(); ++k) {
    const std::string& output = facts.declarations[facts.outputVariables[k]].name;
    outputNames.insert(output);
    names.emplace_back(output, 1.0);
  }
  for (const Declaration& declaration : facts.declarations) {
    if (declaration.kind == kNodeKindTerminal && outputNames.count(declaration.name) == 0) {
      names.emplace_back(declaration.name, 0.0);
    }
  }
  names.emplace_back("", 0.0);
  if (!outputNames.empty()) names.emplace_back(*outputNames.begin() + " ", 0.0);
  for (const auto& [text, expected] : names) {
    NamedCall named;
    named.what = QuoteText(text.c_str());
    named.expected = expected;
    RunNamedCall(context, fixture, named,
                 WithArguments(MakeCall("call 5 with " + named.what, kCallMatchOutputName, {instanceBytes, resultSlot}),
                               text.c_str(), nullptr));
    trace.names.push_back(std::move(named));
  }

  for (std::size_t k = 0; k < facts.outputVariables.size(); ++k) {
    const double argument = static_cast<double>(k + 1);
    NamedCall named;
    named.what = facts.declarations[facts.outputVariables[k]].name + " (index " + std::to_string(k + 1) + ")";
    named.expected = trace.values[facts.outputVariables[k]];
    RunNamedCall(context, fixture, named,
                 WithArguments(MakeCall("call 6 for output " + named.what, kCallOutputValue,
                                        {instanceBytes, resultSlot}),
                               nullptr, &argument));
    trace.outputs.push_back(std::move(named));
  }

  for (const double argument : {0.0, -1.0, 1000.0, std::numeric_limits<double>::quiet_NaN()}) {
    NamedCall named;
    named.what = FormatDouble(argument);
    named.expected = 0.0;
    named.expectedResult = kResultBadOutputIndex;
    RunNamedCall(context, fixture, named,
                 WithArguments(MakeCall("call 6 with index " + named.what, kCallOutputValue,
                                        {instanceBytes, resultSlot}),
                               nullptr, &argument));
    trace.badIndices.push_back(std::move(named));
  }

  for (const std::int32_t callType : {0, 7, -1}) {
    const double argument = 1.0;
    NamedCall named;
    named.what = std::to_string(callType);
    // No action means no byte written anywhere, the InstanceBlock included.
    RunNamedCall(context, fixture, named,
                 WithArguments(MakeCall("call type " + named.what, callType, {}), kPaddedOutputName, &argument));
    trace.otherTypes.push_back(std::move(named));
  }
  return trace;
}

// Collects the problems of the two runs; a problem only the aligned run
// showed says so.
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

// What the ground element computes: its pattern, its counts, its torque
// pick-up and the right-hand sides it clears.
void CheckGroundPattern(GroupContext& context, const RunTrace& odd) {
  struct Entry {
    std::int32_t first;
    std::int32_t second;
    double value;
  };
  constexpr Entry kPattern[] = {{2, 0, 1.0}, {0, 2, 1.0}, {2, 1, -1.0}, {1, 2, -1.0}};
  std::vector<Problem> problems;
  const auto counts = Slice(odd.counts, 0, 6);
  if (counts != std::vector<unsigned char>{1, 0, 4, 0, 0, 0}) {
    problems.push_back({Aspect::kValue, "call 1 wrote the counts " + HexBytes(counts) + ", not 01 00 04 00 00 00"});
  }
  for (std::size_t k = 0; k < std::size(kPattern) && k < odd.entries.size(); ++k) {
    const auto first = Decode<std::int32_t>(odd.entries[k][0]);
    const auto second = Decode<std::int32_t>(odd.entries[k][1]);
    const auto value = Decode<double>(odd.entries[k][2]);
    if (first != kPattern[k].first || second != kPattern[k].second || Bits(value) != Bits(kPattern[k].value)) {
      problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " is (" + std::to_string(first) + ", " +
                                                std::to_string(second) + ") = " + FormatDouble(value) + ", not (" +
                                                std::to_string(kPattern[k].first) + ", " +
                                                std::to_string(kPattern[k].second) +
                                                ") = " + FormatDouble(kPattern[k].value)});
    }
  }
  const std::vector<unsigned char>& instance = odd.call2.after[kInstanceArea];
  const auto firstEntry = Decode<std::int32_t>(Slice(instance, kGroundFirstEntryOffset, 4));
  const auto entryCount = Decode<std::int32_t>(Slice(instance, kGroundEntryCountOffset, 4));
  const auto total = Decode<std::int32_t>(Slice(instance, kGroundTotalIndexCountOffset, 4));
  if (firstEntry != 0 || entryCount != 4 || total != 4) {
    problems.push_back({Aspect::kValue, "after call 2 the InstanceBlock holds firstEntry " +
                                            std::to_string(firstEntry) + ", entryCount " + std::to_string(entryCount) +
                                            " and totalIndexCount " + std::to_string(total) + ", not 0, 4 and 4"});
  }
  for (std::size_t i = 0; i < odd.rhs.size(); ++i) {
    if (Bits(Decode<double>(odd.rhs[i])) != Bits(0.0)) {
      problems.push_back({Aspect::kValue, "call 3 wrote " + FormatDouble(Decode<double>(odd.rhs[i])) +
                                              " to right-hand-side slot " + std::to_string(i) + ", not 0.0"});
    }
  }
  const auto torque = Decode<double>(Slice(odd.call3.after[kInstanceArea], kGroundTorqueOffset, 8));
  if (odd.values.size() > 2 && Bits(torque) != Bits(odd.values[2])) {
    problems.push_back({Aspect::kValue, "after call 3 the InstanceBlock's torque is " + FormatDouble(torque) +
                                            ", not variable 2's value " + FormatDouble(odd.values[2])});
  }
  context.Judge("ground element", std::move(problems),
                "counts 1, 4, 0; entries (2,0)=1 (0,2)=1 (2,1)=-1 (1,2)=-1; firstEntry 0, entryCount 4, "
                "totalIndexCount 4; call 3 takes the torque from variable 2 and clears the three right-hand sides");
}

void ReportLockTracing(GroupContext& context, const RunTrace& odd) {
  std::size_t locks = 0;
  std::size_t unlocks = 0;
  for (const LockEvent& event : odd.call1.locks) (event.lock ? locks : unlocks) += 1;
  if (context.tracing() == GroupContext::Tracing::kSeen) {
    context.Pass("lock tracing", "the module's GlobalLock and GlobalUnlock calls reach this host's wrappers (" +
                                     Plural(locks, "lock", "locks") + " and " + Plural(unlocks, "unlock", "unlocks") +
                                     " in call 1); every call's locks are checked one by one");
  } else {
    context.Note("lock tracing",
                 "no GlobalLock call of the module was seen in call 1, which must lock its two "
                 "blocks: the module reaches the functions some other way, so locks are checked by "
                 "the blocks' lock counts alone");
  }
}

}  // namespace

void CheckSequence(GroupContext& context) {
  const ModuleFacts& moduleFacts = context.facts();
  context.LogNote("a fresh instance, slots at odd offsets, guard 0xa5");
  const RunTrace odd = RunSequence(context, false, kGuardA, "check_odd");
  ReportLockTracing(context, odd);
  context.LogNote("a fresh instance, slots at aligned offsets, guard 0x5a");
  const RunTrace aligned = RunSequence(context, true, kGuardB, "check_aligned");
  const std::size_t variables = moduleFacts.variables();

  // Call type 1.
  {
    std::vector<Problem> problems;
    ExpectResult(odd.call1, kResultOk, "call 1", problems);
    MergeRuns(problems, odd.call1.problems, aligned.call1.problems);
    const char* words[] = {"headerCountA", "matrixEntryCount", "headerCountB"};
    for (std::size_t w = 0; w < 3; ++w) {
      if (Slice(odd.counts, 2 * w, 2) != Slice(aligned.counts, 2 * w, 2)) {
        problems.push_back({Aspect::kUnwritten, std::string("call 1 left ") + words[w] + " (SimulatorBlock bytes " +
                                                    std::to_string(2 + 2 * w) + "-" + std::to_string(3 + 2 * w) +
                                                    ") unwritten"});
      }
    }
    context.Judge("call 1 initialise", std::move(problems),
                  "with null name, argument and result, returns 0; counts " +
                      std::to_string(Decode<std::uint16_t>(Slice(odd.counts, 0, 2))) + ", " +
                      std::to_string(odd.declaredEntries) + ", " +
                      std::to_string(Decode<std::uint16_t>(Slice(odd.counts, 4, 2))) +
                      " at SimulatorBlock bytes 2-7; nothing else written; no lock left; " +
                      DescribeMessages(odd.call1.messages));
  }
  if (!odd.layoutFits || !aligned.layoutFits) {
    context.Emit({"call 2 matrix entries",
                  Verdict::kFail,
                  "",
                  {{Aspect::kEntries, "the module declares " + std::to_string(odd.declaredEntries) +
                                          " matrix entries; their arrays do not fit the 16-bit offsets"}},
                  {}});
    context.Skip("further UDMMain64 calls", "not run: no MatrixBlock layout for the declared entries");
    return;
  }
  const std::size_t n = odd.declaredEntries;

  // Call type 2 and its instance-name request.
  {
    std::vector<Problem> problems;
    ExpectResult(odd.call2, kResultOk, "call 2", problems);
    MergeRuns(problems, odd.call2.problems, aligned.call2.problems);
    context.Judge("call 2 matrix entries", std::move(problems),
                  "with null name, argument and result, returns 0; wrote only within its " +
                      Plural(n, "entry", "entries") + "; no lock left; " + DescribeMessages(odd.call2.messages));
  }
  {
    std::vector<Problem> problems;
    std::string detail;
    for (const RunTrace* run : {&odd, &aligned}) {
      for (const QueryRecord& query : run->call2.queries) {
        std::uint64_t handleBits = 0;
        std::memcpy(&handleBits, &run->instanceHandle, sizeof handleBits);
        if (query.request != kQueryRequest) {
          problems.push_back({Aspect::kRequest, "request argument " + std::to_string(query.request) + ", not 4"});
        }
        if (query.valuesMissing) {
          problems.push_back({Aspect::kRequest, "the request array is null"});
          continue;
        }
        if (query.code != static_cast<double>(kRequestCodeInstanceName)) {
          problems.push_back({Aspect::kRequest, "slot 0 holds " + FormatDouble(query.code) + ", not the code 4.0"});
        }
        if (query.operandBits != handleBits) {
          const bool converted = query.operandBits == Bits(static_cast<double>(handleBits));
          char text[160];
          // At most 126 characters: the buffer always holds them.
          (void)std::snprintf(text, sizeof text,
                              "slot 1 holds 0x%016llx, not the InstanceBlock handle's bits 0x%016llx%s",
                              static_cast<unsigned long long>(query.operandBits),
                              static_cast<unsigned long long>(handleBits),
                              converted ? " (the handle was converted to a double)" : "");
          problems.push_back({Aspect::kRequest, text});
        } else if (!query.targetInInstance) {
          problems.push_back({Aspect::kRequest,
                              "the target " + FormatHandle(query.target) + " does not lie in the InstanceBlock"});
        } else if (query.size <= 0 ||
                   static_cast<std::size_t>(query.size) > moduleFacts.instanceSize - query.targetOffset) {
          problems.push_back({Aspect::kRequest, "size " + std::to_string(query.size) + " at InstanceBlock offset " +
                                                    std::to_string(query.targetOffset) +
                                                    " does not fit the InstanceBlock's " +
                                                    std::to_string(moduleFacts.instanceSize) + " bytes"});
        }
        if (run == &odd && detail.empty()) {
          detail = "request 4, code " + FormatDouble(query.code) +
                   ", slot 1 = the InstanceBlock handle's 64 bits, target InstanceBlock+" +
                   std::to_string(query.targetOffset) + ", size " + std::to_string(query.size);
        }
      }
    }
    if (odd.call2.queries.empty() && aligned.call2.queries.empty()) {
      context.Skip("instance-name request", "call 2 made none, so there is no call form to check");
    } else {
      if (odd.call2.queries.size() > 1) {
        problems.push_back({Aspect::kRequest,
                            "call 2 made " + std::to_string(odd.call2.queries.size()) + " requests, not one"});
      }
      context.Judge("instance-name request", std::move(problems), detail);
    }
  }
  // The entries the element declared against those it wrote.
  if (n == 0) {
    context.Skip("matrix entries", "the module declares no matrix entries: not a stamping element");
  } else {
    std::vector<Problem> problems;
    std::size_t written = 0;
    std::string listing;
    bool symmetric = true;
    std::set<std::pair<std::int32_t, std::int32_t>> pairs;
    std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, double>> stamped;
    if (aligned.declaredEntries != n) {
      problems.push_back({Aspect::kEntries, "call 1 declared " + std::to_string(n) + " entries in one run and " +
                                                std::to_string(aligned.declaredEntries) + " in another"});
    }
    for (std::size_t k = 0; k < n && k < aligned.entries.size(); ++k) {
      const auto& a = odd.entries[k];
      const auto& b = aligned.entries[k];
      const char* parts[] = {"first index", "second index", "value"};
      bool whole = true;
      for (std::size_t p = 0; p < 3; ++p) {
        if (a[p] != b[p]) {
          whole = false;
          problems.push_back({Aspect::kUnwritten,
                              std::string("entry ") + std::to_string(k) + ": " + parts[p] + " not written"});
        }
      }
      if (!whole) continue;
      ++written;
      const auto row = Decode<std::int32_t>(a[0]);
      const auto column = Decode<std::int32_t>(a[1]);
      const auto value = Decode<double>(a[2]);
      for (const std::int32_t index : {row, column}) {
        if (index < 0 || static_cast<std::size_t>(index) >= variables) {
          problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " has index " + std::to_string(index) +
                                                    ", outside the element's " + std::to_string(variables) +
                                                    " variables 0-" + std::to_string(variables - 1)});
        }
      }
      if (!std::isfinite(value)) {
        problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " has the value " + FormatDouble(value)});
      }
      if (!pairs.insert({row, column}).second) {
        problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " repeats the index pair (" +
                                                  std::to_string(row) + ", " + std::to_string(column) + ")"});
      }
      stamped.push_back({{row, column}, value});
      if (k < 8) listing += " (" + std::to_string(row) + "," + std::to_string(column) + ")=" + FormatDouble(value);
    }
    for (const auto& entry : stamped) {
      const auto mirror = std::find_if(stamped.begin(), stamped.end(), [&entry](const auto& other) {
        return other.first.first == entry.first.second && other.first.second == entry.first.first;
      });
      if (mirror == stamped.end() || Bits(mirror->second) != Bits(entry.second)) symmetric = false;
    }
    if (written != n) {
      problems.push_back({Aspect::kEntries,
                          "declared " + std::to_string(n) + " entries but wrote " + std::to_string(written)});
    }
    context.Judge("matrix entries", std::move(problems),
                  "declared " + std::to_string(n) + ", wrote " + std::to_string(written) + ", indices within the " +
                      std::to_string(variables) + " variables:" + listing + (n > 8 ? " ..." : "") +
                      (symmetric ? "; symmetric" : "; not symmetric (this host reads the first index as the row)"));
  }

  if (moduleFacts.ground) CheckGroundPattern(context, odd);

  // Call type 4.
  {
    std::vector<Problem> problems;
    ExpectResult(odd.call4, kResultOk, "call 4", problems);
    MergeRuns(problems, odd.call4.problems, aligned.call4.problems);
    context.Judge("call 4 block check", std::move(problems),
                  "with null name, argument and result, returns 0; nothing written; no lock left; " +
                      DescribeMessages(odd.call4.messages));
  }
  // Call type 3.
  {
    std::vector<Problem> problems;
    ExpectResult(odd.call3, kResultOk, "call 3", problems);
    MergeRuns(problems, odd.call3.problems, aligned.call3.problems);
    std::string slots;
    for (std::size_t i = 0; i < variables; ++i) {
      if (odd.rhs[i] != aligned.rhs[i]) {
        problems.push_back({Aspect::kUnwritten,
                            "call 3 left right-hand-side slot " + std::to_string(i) + " unwritten"});
      } else {
        slots += (i == 0 ? "" : ", ") + FormatDouble(Decode<double>(odd.rhs[i]));
      }
    }
    context.Judge("call 3 evaluate", std::move(problems),
                  "with null name, argument and result, returns 0; wrote its " +
                      Plural(variables, "right-hand-side slot", "right-hand-side slots") + " (" + slots +
                      ") and nothing outside them; no lock left; " + DescribeMessages(odd.call3.messages));
  }
  // Calls 5 and 6 and the call types without action: each call's result and
  // value, in both runs.
  const auto judgeCalls = [&](const std::string& name, const std::vector<NamedCall>& oddCalls,
                              const std::vector<NamedCall>& alignedCalls, bool expectValue, const std::string& detail) {
    std::vector<Problem> problems;
    for (std::size_t i = 0; i < oddCalls.size(); ++i) {
      for (const NamedCall* call : {&oddCalls[i], &alignedCalls[i]}) {
        const std::string& label = call->label;
        ExpectResult(call->observation, call->expectedResult, label, problems);
        if (expectValue && Bits(call->value) != Bits(call->expected)) {
          problems.push_back({Aspect::kValue, label + " gave " +
                                                  (call->untouched ? std::string("nothing (the value was not written)")
                                                                   : FormatDouble(call->value)) +
                                                  ", expected " + FormatDouble(call->expected)});
        }
      }
      MergeRuns(problems, oddCalls[i].observation.problems, alignedCalls[i].observation.problems);
    }
    context.Judge(name, std::move(problems), detail);
  };
  {
    std::string detail;
    for (const NamedCall& call : odd.names)
      detail += (detail.empty() ? "" : ", ") + call.what + " gives " + FormatDouble(call.expected);
    judgeCalls("call 5 output names", odd.names, aligned.names, true, detail + "; result 0 each");
  }
  if (odd.outputs.empty()) {
    context.Skip("call 6 output values", "the module declares no outputs");
  } else {
    std::string detail;
    for (std::size_t k = 0; k < odd.outputs.size(); ++k) {
      detail += (k == 0 ? "" : ", ") + odd.outputs[k].what + " reports " + FormatDouble(odd.outputs[k].expected) +
                ", the value of variable " + std::to_string(moduleFacts.outputVariables[k]) + " after call 3";
    }
    judgeCalls("call 6 output values", odd.outputs, aligned.outputs, moduleFacts.ground,
               moduleFacts.ground ? detail + "; result 0" : "each declared output's index returns 0");
  }
  judgeCalls("call 6 bad output index", odd.badIndices, aligned.badIndices, true,
             "indices 0, -1, 1000 and NaN return 28194 with the value 0.0");
  judgeCalls("other call types", odd.otherTypes, aligned.otherTypes, false,
             "call types 0, 7 and -1 return 0 and write nothing, not even in the InstanceBlock");
}

}  // namespace rg::host
