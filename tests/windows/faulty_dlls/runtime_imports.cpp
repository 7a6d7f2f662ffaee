// A DLL whose import table the table check must reject: the right five
// exports, but linked against the MinGW C++ runtime DLL instead of carrying
// it inside.
#include <cstdint>
#include <string>

namespace {
std::string lastName;
}

extern "C" {
std::int32_t GetVersionNumber(void) { return 2; }
std::int32_t UDCmodelOpt(void) { return 9; }
std::int32_t UDMInit(void*, void*, void*) { return 0; }
void* ListNodeInfo2(std::int32_t index) {
  lastName = std::to_string(index);
  return lastName.data();
}
std::int32_t UDMMain64(std::int32_t, const char*, const double*, double*, void*, void*) { return 0; }
}
