// A DLL whose export table the table check must reject: one entry point with
// C++ linkage, so its name is decorated, one name too many, and one entry
// exported by ordinal alone (see extra_exports.def).
#include <cstdint>

extern "C" {
__declspec(dllexport) std::int32_t GetVersionNumber(void) { return 2; }
__declspec(dllexport) std::int32_t UDCmodelOpt(void) { return 9; }
__declspec(dllexport) std::int32_t UDMInit(void*, void*, void*) { return 0; }
__declspec(dllexport) void* ListNodeInfo2(std::int32_t) { return nullptr; }
__declspec(dllexport) std::int32_t ExtraEntryPoint(void) { return 0; }
std::int32_t OrdinalOnly(void) { return 0; }
}

__declspec(dllexport) std::int32_t UDMMain64(std::int32_t, const char*, const double*, double*, void*, void*) {
  return 0;
}
