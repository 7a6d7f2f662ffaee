// What the host frame needs from the element it carries. The frame locks and
// unlocks the InstanceBlock and the SimulatorBlock; the element works on them
// while they are locked and locks any further block itself. Another element
// provides these two functions and the frame stays as it is.
#pragma once

#include <cstdint>

#include "rotational_ground/module_interface.h"

namespace rg {

// One UDMMain64 call as the element sees it, both frame blocks locked.
struct ElementCall {
  unsigned char* instance;              // the InstanceBlock, kInstanceBlockSize bytes
  unsigned char* simulator;             // the SimulatorBlock
  ModuleMemoryHandle instanceHandle;    // operand of the instance-name request
  const char* name;                     // call type 5 only; may be null
  const double* argument;               // call type 6 only; may be null
  double* result;                       // written by call types 5 and 6 only; may be null
};

// Runs the element's handler for `callType`; any other value does nothing and
// yields kResultOk.
std::int32_t RunElementCall(std::int32_t callType, const ElementCall& call) noexcept;

// Fills the declaration for `index` into the 448-byte NodeInfoRecord at
// `record` and returns true, or writes nothing and returns false when the
// element declares nothing at that index.
bool FillDeclaration(std::int32_t index, unsigned char* record) noexcept;

}  // namespace rg
