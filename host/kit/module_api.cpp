/*
 * Wraps a module's five entry points so that calls into it can be logged and watched. Load opens
 * the library and resolves every entry point, handing out an object only when none is missing. A
 * logged call then runs in a fixed order: the log's opening entry, the program-wide observer, the
 * module itself, the closing entry with the result. The log is optional; the observer is shared by
 * every ModuleApi. Two helpers at the end put call types and result codes into words.
 */
#include "kit/module_api.h"

#include <cstring>

#include "kit/host_services.h"
#include "kit/text.h"

namespace rg::host {
namespace {

// A name not found is added to `missing` and yields null instead of stopping, so Load can report
// every absent entry point at once. The cast alone gives the pointer its signature, so `Function`
// must match what the module exports under `name`.
template <typename Function>
Function Resolve(const ModuleLibrary& library, const char* name, std::vector<std::string>& missing) {
  const AnyFunction function = library.Function(name);
  if (function == nullptr) missing.emplace_back(name);
  return reinterpret_cast<Function>(function);
}

// "&<value>", or "null". Appended rather than written "&" + text: GCC 12 at -O3
// inlines that operator's insert at the front and warns, falsely, that its
// copy overlaps (-Wrestrict, GCC bug 105651).
std::string PointedValue(const double* value) {
  if (value == nullptr) return "null";
  std::string text = "&";
  text += FormatDouble(*value);
  return text;
}

// A function-local static, built on first use, so the observer can be set or read even during
// static initialisation. The reference lets the setter assign to it.
std::function<void()>& CallStartObserver() {
  static std::function<void()> observer;
  return observer;
}

// An empty std::function throws when called, hence the test.
void CallStarts() {
  const std::function<void()>& observer = CallStartObserver();
  if (observer) observer();
}

}  // namespace

// Replaces the observer for all modules; passing an empty function switches it off.
void SetCallStartObserver(std::function<void()> observer) { CallStartObserver() = std::move(observer); }

std::optional<ModuleApi> ModuleApi::Load(const std::filesystem::path& path, CallLog* log, std::string& error) {
  std::optional<ModuleLibrary> library = ModuleLibrary::Open(path, error);
  if (!library) return std::nullopt;
  ModuleApi api;
  std::vector<std::string> missing;
  api.getVersionNumber_ = Resolve<GetVersionNumberFunction>(*library, "GetVersionNumber", missing);
  api.udcModelOpt_ = Resolve<UDCmodelOptFunction>(*library, "UDCmodelOpt", missing);
  api.udmInit_ = Resolve<UDMInitFunction>(*library, "UDMInit", missing);
  api.listNodeInfo2_ = Resolve<ListNodeInfo2Function>(*library, "ListNodeInfo2", missing);
  api.udmMain64_ = Resolve<UDMMain64Function>(*library, "UDMMain64", missing);
  // With UDMInit and UDMMain64 absent, the text reads "is a library but lacks the entry points
  // UDMInit and UDMMain64". Returning here unloads the library, which the local `library` still
  // owns.
  if (!missing.empty()) {
    error = "is a library but lacks the entry point" + std::string(missing.size() > 1 ? "s " : " ") +
            Join(missing, ", ", " and ") +
            (missing.size() == std::size(kEntryPointNames) ? " (is it a module of this interface?)" : "");
    return std::nullopt;
  }
  // The move passes on the handle without unloading, so the pointers resolved above stay valid for
  // as long as `library_` lives. The log is kept as a pointer and must outlive this object.
  api.library_ = std::move(*library);
  api.log_ = log;
  return api;
}

std::int32_t ModuleApi::GetVersionNumber() const {
  if (log_ != nullptr) log_->BeginCall("GetVersionNumber()");
  CallStarts();
  const std::int32_t result = getVersionNumber_();
  if (log_ != nullptr) log_->EndCall("= " + std::to_string(result));
  return result;
}

std::int32_t ModuleApi::UDCmodelOpt() const {
  if (log_ != nullptr) log_->BeginCall("UDCmodelOpt()");
  CallStarts();
  const std::int32_t result = udcModelOpt_();
  if (log_ != nullptr) log_->EndCall("= " + std::to_string(result));
  return result;
}

std::int32_t ModuleApi::UDMInit(MessageCallback message, QueryCallback query, void* record) const {
  if (log_ != nullptr) {
    log_->BeginCall("UDMInit(message=" + FormatHandle(reinterpret_cast<const void*>(message)) + ", query=" +
                    FormatHandle(reinterpret_cast<const void*>(query)) + ", record=" + FormatHandle(record) + ")");
  }
  CallStarts();
  const std::int32_t result = udmInit_(message, query, record);
  if (log_ != nullptr) {
    std::string outcome = "= " + std::to_string(result);
    // Read after the call, so the log shows what the module left in the record. With a log, a
    // non-null `record` must have at least kCapabilityRecordSize readable bytes.
    if (record != nullptr) {
      outcome += ", record holds " + FormatBytes(static_cast<const unsigned char*>(record), kCapabilityRecordSize);
    }
    log_->EndCall(outcome);
  }
  return result;
}

// The module's own pointer is returned without a copy, null included; only the log text looks
// inside the record.
const unsigned char* ModuleApi::ListNodeInfo2(std::int32_t index) const {
  if (log_ != nullptr) log_->BeginCall("ListNodeInfo2(index=" + std::to_string(index) + ")");
  CallStarts();
  const auto* record = static_cast<const unsigned char*>(listNodeInfo2_(index));
  if (log_ != nullptr) {
    std::string outcome = "= " + FormatHandle(record);
    if (record != nullptr) {
      std::int32_t kind = 0;
      // Copied byte by byte because the record is raw bytes, with no promise that the field is
      // aligned for a 32-bit integer.
      std::memcpy(&kind, record + kNodeKindOffset, sizeof kind);
      outcome += ": name " + QuoteText(reinterpret_cast<const char*>(record + kNodeNameOffset), kNodeNameSize) +
                 ", kind " + std::to_string(kind);
    }
    log_->EndCall(outcome);
  }
  return record;
}

std::int32_t ModuleApi::UDMMain64(std::int32_t callType, const char* name, const double* argument, double* result,
                                  ModuleMemoryHandle instance, ModuleMemoryHandle simulator) const {
  // Lives until the function returns, so its scope covers the module's call and both log entries.
  const InstanceCall call(instance);
  if (log_ != nullptr) {
    // A non-null `argument` is read here whatever the call type, so it must point to a valid
    // double when a log is set. The name is cut after 64 bytes in the log only; the module gets
    // the whole string.
    log_->BeginCall("UDMMain64(callType=" + std::to_string(callType) + ", name=" + QuoteText(name, 64) +
                    ", argument=" + PointedValue(argument) + ", result=" + FormatHandle(result) +
                    ", instance=" + FormatHandle(instance) + ", simulator=" + FormatHandle(simulator) + ")");
  }
  CallStarts();
  const std::int32_t code = udmMain64_(callType, name, argument, result, instance, simulator);
  if (log_ != nullptr) {
    std::string outcome = "= " + std::to_string(code);
    // The value behind `result` is read for these two call types alone; for the others the log
    // shows just the address.
    if (result != nullptr && (callType == kCallMatchOutputName || callType == kCallOutputValue)) {
      outcome += ", *result = " + FormatDouble(*result);
    }
    log_->EndCall(outcome);
  }
  return code;
}

// Goes to the same entry point with no log entries and no InstanceCall; the observer is still
// told.
std::int32_t ModuleApi::UDMMain64Unlogged(std::int32_t callType, const char* name, const double* argument,
                                          double* result, ModuleMemoryHandle instance,
                                          ModuleMemoryHandle simulator) const {
  CallStarts();
  return udmMain64_(callType, name, argument, result, instance, simulator);
}

// A number outside the known call types is described as "no action" and not treated as an error.
std::string CallTypeName(std::int32_t callType) {
  switch (callType) {
    case kCallInitialise: return "initialise";
    case kCallStampMatrix: return "matrix entries";
    case kCallEvaluate: return "evaluate";
    case kCallCheckBlocks: return "block check";
    case kCallMatchOutputName: return "output name";
    case kCallOutputValue: return "output value";
    default: return "no action";
  }
}

std::string ResultCodeMeaning(std::int32_t result) {
  switch (result) {
    case kResultOk: return "done";
    case kResultLockFailed: return "a memory block failed to lock";
    case kResultBadOutputIndex: return "no output with that index";
    case kResultMissingHandle: return "a memory handle is missing";
    default: return "an unknown result code";
  }
}

}  // namespace rg::host
