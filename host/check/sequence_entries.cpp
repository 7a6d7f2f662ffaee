// The judges of call 2's work: the instance-name request it made, the
// requests 1-3 it made beside it, the matrix entries it wrote against those
// it declared, and, for the ground element, its exact pattern, counts,
// torque pick-up and cleared slots.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

#include "kit/call_log.h"
#include "kit/text.h"
#include "rotational_ground/ground_instance_block.h"
#include "sequence.h"

namespace rg::host {
namespace {

// The call form of one request: request 4, code 4.0, the handle's bits
// unchanged, a target inside the InstanceBlock with room for `size` bytes.
void AddQueryProblems(const QueryRecord& query, ModuleMemoryHandle instanceHandle, std::size_t instanceSize,
                      std::vector<Problem>& problems) {
  // Eight bytes are copied out of the handle, so it has to be eight bytes wide. The bits are
  // compared and not a number, because the module passes the handle unchanged in a slot of an
  // array of doubles.
  std::uint64_t handleBits = 0;
  std::memcpy(&handleBits, &instanceHandle, sizeof handleBits);
  if (query.request != kQueryRequest) {
    problems.push_back({Aspect::kRequest, "request argument " + std::to_string(query.request) + ", not 4"});
  }
  // With no array there are no slots to look at, so the checks of its contents are left out.
  if (query.valuesMissing) {
    problems.push_back({Aspect::kRequest, "the request array is null"});
    return;
  }
  if (query.code != static_cast<double>(kRequestCodeInstanceName)) {
    problems.push_back({Aspect::kRequest, "slot 0 holds " + FormatDouble(query.code) + ", not the code 4.0"});
  }
  if (query.operandBits != handleBits) {
    // Recognises a handle that was passed as a number. A handle of 0x10 turned into the double
    // 16.0 has the bits 0x4030000000000000, and finding just those tells the module's author what
    // went wrong.
    const bool converted = query.operandBits == std::bit_cast<std::uint64_t>(static_cast<double>(handleBits));
    char text[160];
    // At most 126 characters: the buffer always holds them.
    (void)std::snprintf(text, sizeof text, "slot 1 holds 0x%016llx, not the InstanceBlock handle's bits 0x%016llx%s",
                        static_cast<unsigned long long>(query.operandBits), static_cast<unsigned long long>(handleBits),
                        converted ? " (the handle was converted to a double)" : "");
    problems.push_back({Aspect::kRequest, text});
  } else if (!query.targetInInstance) {
    // Reached only when the handle's bits are right, and the size is looked at only when the
    // target lies in the block. One mistake is thus reported once and not again by what follows
    // from it.
    problems.push_back({Aspect::kRequest,
                        "the target " + FormatHandle(query.target) + " does not lie in the InstanceBlock"});
  } else if (query.size <= 0 || static_cast<std::size_t>(query.size) > instanceSize - query.targetOffset) {
    // The target is known to lie in the InstanceBlock here, so the subtraction can't wrap. For
    // example, size 260 at offset 100 of a 300-byte block has only 200 bytes left and does not
    // fit.
    problems.push_back({Aspect::kRequest, "size " + std::to_string(query.size) + " at InstanceBlock offset " +
                                              std::to_string(query.targetOffset) +
                                              " does not fit the InstanceBlock's " + std::to_string(instanceSize) +
                                              " bytes"});
  }
}

struct Stamped {
  std::int32_t row;
  std::int32_t column;
  double value;
};

// One entry written in both runs: its indices within the element's
// variables, a finite value, an index pair not seen before.
void AddEntryProblems(std::size_t k, const Stamped& entry, std::size_t variables,
                      std::set<std::pair<std::int32_t, std::int32_t>>& pairs, std::vector<Problem>& problems) {
  // The sign is tested before the cast to an unsigned type. Row and column are tested separately,
  // so an entry with both out of range makes two problems.
  for (const std::int32_t index : {entry.row, entry.column}) {
    if (index < 0 || static_cast<std::size_t>(index) >= variables) {
      problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " has index " + std::to_string(index) +
                                                ", outside the element's " + std::to_string(variables) +
                                                " variables 0-" + std::to_string(variables - 1)});
    }
  }
  if (!std::isfinite(entry.value)) {
    problems.push_back({Aspect::kEntries,
                        "entry " + std::to_string(k) + " has the value " + FormatDouble(entry.value)});
  }
  // insert says whether the pair was new. The order of the indices counts: (1, 2) and (2, 1) are
  // different entries, as a symmetric pattern needs.
  if (!pairs.insert({entry.row, entry.column}).second) {
    problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " repeats the index pair (" +
                                              std::to_string(entry.row) + ", " + std::to_string(entry.column) + ")"});
  }
}

// Looks for a mirror of each entry, (2, 0) for (0, 2), with the same value bit for bit, so 0.0 and
// -0.0 do not match. An entry on the diagonal is its own mirror. The answer is only told in the
// report and fails nothing.
bool Symmetric(const std::vector<Stamped>& stamped) {
  return std::all_of(stamped.begin(), stamped.end(), [&stamped](const Stamped& entry) {
    const auto mirror = std::find_if(stamped.begin(), stamped.end(), [&entry](const Stamped& other) {
      return other.row == entry.column && other.column == entry.row;
    });
    return mirror != stamped.end() &&
           std::bit_cast<std::uint64_t>(mirror->value) == std::bit_cast<std::uint64_t>(entry.value);
  });
}

// Requests 1, 2 and 3 ask for what the host makes them mean; every other
// request of call 2 is taken for the instance-name request.
bool IsHostRequest(const QueryRecord& query) {
  // A request without its array has no code to read. It is left among the name requests, where
  // AddQueryProblems reports the null array.
  if (query.valuesMissing) return false;
  for (const std::int32_t code : {kRequestCodeHost1, kRequestCodeHost2, kRequestCodeHost3}) {
    if (query.code == static_cast<double>(code)) return true;
  }
  return false;
}

// The pointers lead into the observation's own list, so the observation must outlive the result.
std::vector<const QueryRecord*> NameRequests(const Observation& call) {
  std::vector<const QueryRecord*> requests;
  for (const QueryRecord& query : call.queries) {
    if (!IsHostRequest(query)) requests.push_back(&query);
  }
  return requests;
}

}  // namespace

void JudgeNameRequest(GroupContext& context, const SequenceRuns& runs) {
  const std::vector<const QueryRecord*> odd = NameRequests(runs.odd.call2);
  const std::vector<const QueryRecord*> aligned = NameRequests(runs.aligned.call2);
  // Skipped only if neither run made a request; a request made in just one of them is still
  // checked.
  if (odd.empty() && aligned.empty()) {
    context.Skip("instance-name request", "call 2 made none, so there is no call form to check");
    return;
  }
  std::vector<Problem> problems;
  // Pairs each list with its run, because the two runs have different instances and a request must
  // carry the handle of its own.
  for (const auto& [run, requests] : {std::pair{&runs.odd, &odd}, std::pair{&runs.aligned, &aligned}}) {
    for (const QueryRecord* query : *requests) {
      AddQueryProblems(*query, run->instanceHandle, context.facts().instanceSize, problems);
    }
  }
  std::string detail;
  if (!odd.empty()) {
    detail = "request 4, code " + FormatDouble(odd.front()->code) +
             ", slot 1 = the InstanceBlock handle's 64 bits, target InstanceBlock+" +
             std::to_string(odd.front()->targetOffset) + ", size " + std::to_string(odd.front()->size);
  }
  if (odd.size() > 1) {
    problems.push_back({Aspect::kRequest, "call 2 made " + std::to_string(odd.size()) + " name requests, not one"});
  }
  context.Judge("instance-name request", std::move(problems), detail);
}

// Lists the requests 1-3 of the odd run with their sizes and answers. The answers are this host's
// own choice, so the line is a NOTE, and only a wrong request argument is a problem.
void JudgeHostRequests(GroupContext& context, const SequenceRuns& runs) {
  std::vector<Problem> problems;
  std::string asked;
  for (const QueryRecord& query : runs.odd.call2.queries) {
    if (!IsHostRequest(query)) continue;
    const std::string which = "request " + FormatDouble(query.code);
    if (query.request != kQueryRequest) {
      problems.push_back({Aspect::kRequest,
                          which + " has the request argument " + std::to_string(query.request) + ", not 4"});
    }
    asked += (asked.empty() ? "" : ", ") + which + " for " + std::to_string(query.size) + " bytes, answered " +
             (query.result == 0 ? "with a text" : "with failure");
  }
  // A module that asks for none has nothing to show here.
  if (asked.empty() && problems.empty()) return;
  context.Probe("host requests 1-3", std::move(problems),
                "call 2 asked for " + asked + "; what they answer is this host's choice", "call 2 asks for " + asked);
}

// Finds unwritten fields by comparing two runs whose memory was filled with different guard bytes,
// then checks the indices and values of the entries that were written whole.
void JudgeMatrixEntries(GroupContext& context, const SequenceRuns& runs) {
  const RunTrace& odd = runs.odd;
  const std::size_t n = odd.declaredEntries;
  const std::size_t variables = context.facts().variables();
  if (n == 0) {
    context.Skip("matrix entries", "the module declares no matrix entries: not a stamping element");
    return;
  }
  std::vector<Problem> problems;
  if (runs.aligned.declaredEntries != n) {
    problems.push_back({Aspect::kEntries, "call 1 declared " + std::to_string(n) + " entries in one run and " +
                                              std::to_string(runs.aligned.declaredEntries) + " in another"});
  }
  std::set<std::pair<std::int32_t, std::int32_t>> pairs;
  std::vector<Stamped> stamped;
  std::string listing;
  // The count comes from the odd run, so the aligned run's list needs a bound of its own in case
  // that run declared fewer.
  for (std::size_t k = 0; k < n && k < runs.aligned.entries.size(); ++k) {
    const EntryBytes& a = odd.entries[k];
    const EntryBytes& b = runs.aligned.entries[k];
    const char* parts[] = {"first index", "second index", "value"};
    bool whole = true;
    for (std::size_t p = 0; p < 3; ++p) {
      // A field the module wrote holds the same bytes in both runs. One it left alone still holds
      // the guard, 0xa5 in one run and 0x5a in the other, and so differs.
      if (a[p] == b[p]) continue;
      whole = false;
      problems.push_back({Aspect::kUnwritten, "entry " + std::to_string(k) + ": " + parts[p] + " not written"});
    }
    // An entry with a missing field is not decoded: guard bytes would be taken for an index or a
    // value and cause further, misleading problems.
    if (!whole) continue;
    const Stamped entry{Decode<std::int32_t>(a[0]), Decode<std::int32_t>(a[1]), Decode<double>(a[2])};
    AddEntryProblems(k, entry, variables, pairs, problems);
    stamped.push_back(entry);
    // Only the first eight entries are listed, to keep the line readable; " ..." is added below
    // when there are more.
    if (k < 8) {
      listing += " (" + std::to_string(entry.row) + "," + std::to_string(entry.column) +
                 ")=" + FormatDouble(entry.value);
    }
  }
  // `stamped` holds the whole entries alone, so one missing field is enough: with 4 declared and
  // one value unwritten this says 3 were written.
  if (stamped.size() != n) {
    problems.push_back({Aspect::kEntries,
                        "declared " + std::to_string(n) + " entries but wrote " + std::to_string(stamped.size())});
  }
  context.Judge(
      "matrix entries", std::move(problems),
      "declared " + std::to_string(n) + ", wrote " + std::to_string(stamped.size()) + ", indices within the " +
          std::to_string(variables) + " variables:" + listing + (n > 8 ? " ..." : "") +
          (Symmetric(stamped) ? "; symmetric" : "; not symmetric (this host reads the first index as the row)"));
}

// Compares the ground element with fixed expected values, call by call, using the odd run. The
// counts, entries, InstanceBlock fields, right-hand sides and torque all end up in one report
// line.
void JudgeGroundPattern(GroupContext& context, const SequenceRuns& runs) {
  if (!context.GroundRuleApplies("ground element", "its pattern, counts and torque are its own")) return;
  const RunTrace& odd = runs.odd;
  // Row, column and value in the order in which the module has to write them: the right entry at
  // another position is a problem too.
  constexpr Stamped kPattern[] = {{2, 0, 1.0}, {0, 2, 1.0}, {2, 1, -1.0}, {1, 2, -1.0}};
  std::vector<Problem> problems;
  const auto counts = Slice(odd.counts, 0, 6);
  // Three 16-bit counts with the low byte first: 01 00 is 1, 04 00 is 4 and 00 00 is 0.
  if (counts != std::vector<unsigned char>{1, 0, 4, 0, 0, 0}) {
    problems.push_back({Aspect::kValue, "call 1 wrote the counts " + FormatBytes(counts) + ", not 01 00 04 00 00 00"});
  }
  for (std::size_t k = 0; k < std::size(kPattern) && k < odd.entries.size(); ++k) {
    const Stamped entry{Decode<std::int32_t>(odd.entries[k][0]), Decode<std::int32_t>(odd.entries[k][1]),
                        Decode<double>(odd.entries[k][2])};
    const Stamped& want = kPattern[k];
    if (entry.row == want.row && entry.column == want.column &&
        std::bit_cast<std::uint64_t>(entry.value) == std::bit_cast<std::uint64_t>(want.value))
      continue;
    problems.push_back({Aspect::kEntries, "entry " + std::to_string(k) + " is (" + std::to_string(entry.row) + ", " +
                                              std::to_string(entry.column) + ") = " + FormatDouble(entry.value) +
                                              ", not (" + std::to_string(want.row) + ", " +
                                              std::to_string(want.column) + ") = " + FormatDouble(want.value)});
  }
  // The InstanceBlock as it was right after call 2, so that later calls can't hide what the
  // stamping left in it.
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
    // Compared by bits, so that -0.0 is not accepted as 0.0.
    if (std::bit_cast<std::uint64_t>(Decode<double>(odd.rhs[i])) == std::bit_cast<std::uint64_t>(0.0)) continue;
    problems.push_back({Aspect::kValue, "call 3 wrote " + FormatDouble(Decode<double>(odd.rhs[i])) +
                                            " to right-hand-side slot " + std::to_string(i) + ", not 0.0"});
  }
  const auto torque = Decode<double>(Slice(odd.call3.after[kInstanceArea], kGroundTorqueOffset, 8));
  // The torque must be an exact copy of the value the host put in slot 2, hence the comparison by
  // bits. The size is tested first because index 2 needs at least three values.
  if (odd.values.size() > 2 && std::bit_cast<std::uint64_t>(torque) != std::bit_cast<std::uint64_t>(odd.values[2])) {
    problems.push_back({Aspect::kValue, "after call 3 the InstanceBlock's torque is " + FormatDouble(torque) +
                                            ", not variable 2's value " + FormatDouble(odd.values[2])});
  }
  context.Judge("ground element", std::move(problems),
                "counts 1, 4, 0; entries (2,0)=1 (0,2)=1 (2,1)=-1 (1,2)=-1; firstEntry 0, entryCount 4, "
                "totalIndexCount 4; call 3 takes the torque from variable 2 and clears the three right-hand sides");
}

}  // namespace rg::host
