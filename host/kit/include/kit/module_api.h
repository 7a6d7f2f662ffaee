// The five entry points of one loaded module, called the way a host calls
// them, each call and its result going to the call log when there is one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/call_log.h"
#include "kit/module_library.h"
#include "rotational_ground/entry_point_names.h"
#include "rotational_ground/module_interface.h"

namespace rg::host {

class ModuleApi {
 public:
  // Loads the library and resolves the five names. On failure returns nothing
  // and sets `error` to a phrase that completes "PATH ...", naming every
  // missing entry point.
  static std::optional<ModuleApi> Load(const std::filesystem::path& path, CallLog* log, std::string& error);

  std::int32_t GetVersionNumber() const;
  std::int32_t UDCmodelOpt() const;
  std::int32_t UDMInit(MessageCallback message, QueryCallback query, void* record) const;
  // Returns the record pointer the module gives, or null.
  const unsigned char* ListNodeInfo2(std::int32_t index) const;
  std::int32_t UDMMain64(std::int32_t callType, const char* name, const double* argument, double* result,
                         ModuleMemoryHandle instance, ModuleMemoryHandle simulator) const;

  // UDMMain64 past the log and the instance's credit for requests, for calls
  // from several threads at once.
  std::int32_t UDMMain64Unlogged(std::int32_t callType, const char* name, const double* argument, double* result,
                                 ModuleMemoryHandle instance, ModuleMemoryHandle simulator) const;

  const ModuleLibrary& library() const { return library_; }
  CallLog* log() const { return log_; }

 private:
  ModuleLibrary library_;
  CallLog* log_ = nullptr;
  GetVersionNumberFunction getVersionNumber_ = nullptr;
  UDCmodelOptFunction udcModelOpt_ = nullptr;
  UDMInitFunction udmInit_ = nullptr;
  ListNodeInfo2Function listNodeInfo2_ = nullptr;
  UDMMain64Function udmMain64_ = nullptr;
};

// Told before each call into a module starts, from whichever thread makes
// it, so that a time limit can count from the start of each call rather
// than of a whole run of calls. Set it before the calls and leave it while
// they run; empty: no one is told.
void SetCallStartObserver(std::function<void()> observer);

// The call type's short name for messages: "initialise", "matrix entries", ...
std::string CallTypeName(std::int32_t callType);
// The result code's meaning: "a memory block failed to lock", ...
std::string ResultCodeMeaning(std::int32_t result);

}  // namespace rg::host
