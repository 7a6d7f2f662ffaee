#include "ground_fields.h"

#include "rotational_ground/ground_instance_block.h"

namespace rg::host {
namespace {

Span Field(std::size_t offset, std::size_t size) { return {offset, offset + size}; }

const Span kTorque = Field(kGroundTorqueOffset, 8);
const Span kTotalIndexCount = Field(kGroundTotalIndexCountOffset, 4);
const Span kFirstEntry = Field(kGroundFirstEntryOffset, 4);
const Span kEntryCount = Field(kGroundEntryCountOffset, 4);
const Span kInstanceName = Field(kGroundInstanceNameOffset, kInstanceNameSize);

}  // namespace

std::vector<Region> InstanceRegions(const ModuleFacts& facts) {
  if (!facts.ground) return {{{0, facts.instanceSize}, "its own bytes"}};
  return {{kTorque, "the ground's torque"},
          {kTotalIndexCount, "the ground's totalIndexCount"},
          {Field(kGroundReservedAOffset, kGroundReservedASize), "reserved bytes 12-19"},
          {kFirstEntry, "the ground's firstEntry"},
          {kEntryCount, "the ground's entryCount"},
          {Field(kGroundReservedBOffset, kGroundReservedBSize), "reserved bytes 28-35"},
          {kInstanceName, "the ground's instanceName"}};
}

// Call 1 sets the torque, call 2 the entry bookkeeping (and the host the
// name through the request), call 3 the torque; no other call writes. The
// whole block stays open as far as the interface goes, so that a write
// elsewhere is the ground's own line to judge.
std::vector<Allowed> InstanceSlots(const ModuleFacts& facts, std::int32_t callType) {
  const Allowed whole{kInstanceArea, {0, facts.instanceSize}, facts.ground};
  if (!facts.ground) return {whole};
  switch (callType) {
    case kCallInitialise:
    case kCallEvaluate: return {whole, {kInstanceArea, kTorque}};
    case kCallStampMatrix:
      return {whole,
              {kInstanceArea, kTotalIndexCount},
              {kInstanceArea, kFirstEntry},
              {kInstanceArea, kEntryCount},
              {kInstanceArea, kInstanceName}};
    default: return {whole};
  }
}

}  // namespace rg::host
