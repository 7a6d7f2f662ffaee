// The ground element's InstanceBlock as the check names it: its fields, its
// reserved bytes, and which fields each call type may write. Any other
// element keeps its InstanceBlock as it likes, so every call may write all
// of it.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture.h"

namespace rg::host {

// The InstanceBlock's byte ranges by field, for the ground; for any other
// element its bytes as one range.
std::vector<Region> InstanceRegions(const ModuleFacts& facts);

// The InstanceBlock bytes a call of `callType` may write.
std::vector<Allowed> InstanceSlots(const ModuleFacts& facts, std::int32_t callType);

}  // namespace rg::host
