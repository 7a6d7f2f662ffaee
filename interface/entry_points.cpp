// The five entry points, for the element whose element_configuration.h the
// module is built with. The module is built without exceptions, so none can
// leave through here; every failure is a result code.
#include "entry_points.h"

#include <cstdint>

#include "block_lock.h"
#include "callback_store.h"
#include "element_calls.h"
#include "element_configuration.h"
#include "rotational_ground/byte_access.h"

static_assert(rg::IsConsistent(rg::kElement), "the element's description does not fit its blocks");

namespace {

// The one NodeInfoRecord, zero at load. Each call for a declared index
// overwrites only the fields that entry sets.
alignas(8) unsigned char nodeInfoRecord[kNodeInfoRecordSize] = {};

}  // namespace

extern "C" {

std::int32_t GetVersionNumber(void) { return kInterfaceVersion; }

std::int32_t UDCmodelOpt(void) { return kModelOptions; }

std::int32_t UDMInit(MessageCallback message, QueryCallback query, void* record) {
  rg::StoreCallbacks(message, query);
  if (record != nullptr) {
    auto* bytes = static_cast<unsigned char*>(record);
    rg::WriteField<std::uint16_t>(bytes, kCapabilityFirstWordOffset, kCapabilityFirstWord);
    rg::WriteField<std::uint16_t>(bytes, kCapabilityInstanceSizeOffset, rg::kElement.instance.size);
    rg::WriteField<std::uint16_t>(bytes, kCapabilityThirdWordOffset, kCapabilityThirdWord);
  }
  return kResultOk;
}

void* ListNodeInfo2(std::int32_t index) {
  return rg::FillDeclaration(rg::kElement, index, nodeInfoRecord) ? nodeInfoRecord : nullptr;
}

std::int32_t UDMMain64(std::int32_t callType, const char* name, const double* argument, double* result,
                       ModuleMemoryHandle instance, ModuleMemoryHandle simulator) {
  if (instance == nullptr || simulator == nullptr) return kResultMissingHandle;
  // Declared in this order, released in the reverse: simulator, then instance.
  const rg::BlockLock instanceLock(instance);
  if (!instanceLock.locked()) return kResultLockFailed;
  const rg::BlockLock simulatorLock(simulator);
  if (!simulatorLock.locked()) return kResultLockFailed;

  const rg::FrameCall call{instanceLock.data(), simulatorLock.data(), instance, name, argument, result};
  return rg::RunElementCall(rg::kElement, callType, call);
}

}  // extern "C"
