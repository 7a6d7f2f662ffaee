/*
 * Gives a module plain functions to call back and answers them from process-wide state. Each entry
 * function opens a scope that pauses the installed hooks, forwards to the single HostServices
 * object and stops any exception there. Name requests are answered by the instance handle that the
 * request carries, while requests 1 to 3 carry none and rely on the thread's current InstanceCall.
 * One mutex guards the answers and the recorded traffic, which callers collect with the Take
 * methods. Answers must be registered before the module asks, or the request fails with 1.
 */
#include "kit/host_services.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kit/callback_hooks.h"
#include "kit/text.h"
#include "rotational_ground/global_memory.h"

namespace rg::host {
namespace {

// The instance of the UDMMain64 call running on this thread, if any.
thread_local ModuleMemoryHandle callingInstance = nullptr;

// 0, 1 or 2 for requests 1, 2 and 3; past them for any other request.
std::size_t HostRequestIndex(const QueryRecord& record) {
  // Without values the code is still its default 0.0, so it is not compared at all. SIZE_MAX then
  // fails the caller's range test.
  if (record.valuesMissing) return SIZE_MAX;
  for (std::size_t index = 0; index < 3; ++index) {
    if (record.code == static_cast<double>(kRequestCodeHost1 + static_cast<std::int32_t>(index))) return index;
  }
  return SIZE_MAX;
}

CallbackHooks hooks;

// The host's work inside one callback, which is none of the module's.
class CallbackScope {
 public:
  // With no pause hook installed this stores false, and the destructor hands the stored value back
  // so that an inner scope does not end an outer pause.
  CallbackScope() : wasPaused_(hooks.pause != nullptr && hooks.pause()) {}
  ~CallbackScope() {
    if (hooks.resume != nullptr) hooks.resume(wasPaused_);
  }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  bool wasPaused_;
};

std::int32_t MessageEntry(std::int32_t level, const char* text) {
  // The host's own locks here are none of the module's.
  const CallbackScope scope;
  // Nothing may unwind into the module's frames.
  try {
    HostServices::Get().Message(level, text);
  } catch (...) {
  }
  return 0;
}

// The scope stands outside the try block, so resume runs last, after the mutex and the host's own
// block lock are released, even when an exception was caught. A caught exception reaches the
// module as result 1.
std::int32_t QueryEntry(std::int32_t request, void* target, void* values, std::int64_t size) {
  const CallbackScope scope;
  try {
    return HostServices::Get().Query(request, target, values, size);
  } catch (...) {
    return 1;
  }
}

// Where `pointer` lies in the block behind `handle`, if it does. The module
// holds its own lock during the callback, so the block cannot move while the
// host takes and drops one more.
bool OffsetInBlock(ModuleMemoryHandle handle, std::size_t blockSize, const void* pointer, std::size_t& offset) {
  // The module may have been handed the block's bytes elsewhere.
  unsigned char* base = hooks.blockView != nullptr ? hooks.blockView(handle) : nullptr;
  if (base == nullptr) {
    base = static_cast<unsigned char*>(GlobalLock(handle));
    if (base == nullptr) return false;
    GlobalUnlock(handle);
  }
  const auto address = reinterpret_cast<std::uintptr_t>(pointer);
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  // The lower bound is tested first because the unsigned subtraction would wrap for an address
  // below the block. With start 1000 and size 64, address 1063 gives offset 63 and 1064 is
  // refused.
  if (address < start || address - start >= blockSize) return false;
  offset = static_cast<std::size_t>(address - start);
  return true;
}

}  // namespace

void InstallCallbackHooks(const CallbackHooks& installed) { hooks = installed; }

HostServices& HostServices::Get() {
  static HostServices services;
  return services;
}

MessageCallback HostServices::messageCallback() const { return &MessageEntry; }
QueryCallback HostServices::queryCallback() const { return &QueryEntry; }

void HostServices::SetInstance(ModuleMemoryHandle instance, InstanceAnswer answer) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A second call for the same handle replaces the whole earlier answer.
  instances_[instance] = std::move(answer);
}

void HostServices::SetAnswersForAll(HostRequestAnswers answers) {
  const std::lock_guard<std::mutex> lock(mutex_);
  answersForAll_ = std::move(answers);
}

// The previous instance is saved before it is overwritten, so nested calls on one thread each
// restore their outer one.
InstanceCall::InstanceCall(ModuleMemoryHandle instance) : previous_(callingInstance) { callingInstance = instance; }
InstanceCall::~InstanceCall() { callingInstance = previous_; }

void HostServices::ForgetInstance(ModuleMemoryHandle instance) {
  const std::lock_guard<std::mutex> lock(mutex_);
  instances_.erase(instance);
}

std::vector<MessageRecord> HostServices::TakeMessages() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The exchange leaves an empty list behind under the lock, so no record is returned twice or
  // lost between two takes.
  return std::exchange(messages_, {});
}

std::vector<QueryRecord> HostServices::TakeQueries() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(queries_, {});
}

void HostServices::Message(std::int32_t level, const char* text) {
  MessageRecord record;
  record.level = level;
  if (text == nullptr) {
    record.terminated = false;
  } else {
    // The search stops at the first terminator, so a short text is not read past its end. Without
    // one in range, the record keeps exactly kMessageReadLimit bytes.
    const void* end = std::memchr(text, '\0', kMessageReadLimit);
    record.terminated = end != nullptr;
    record.text.assign(text, end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text)
                                            : kMessageReadLimit);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (log_ != nullptr) {
    log_->Callback("MessageCallback(level=" + std::to_string(level) + ", text=" + QuoteText(text) + ")");
  }
  messages_.push_back(std::move(record));
}

std::int32_t HostServices::Query(std::int32_t request, void* target, void* values, std::int64_t size) {
  QueryRecord record;
  record.request = request;
  record.target = target;
  record.size = size;
  // Failure is the starting result; only a branch below that writes an answer changes it.
  record.result = 1;
  record.valuesMissing = values == nullptr;
  std::string wrote;
  bool written = false;
  if (values != nullptr) {
    std::memcpy(&record.code, values, sizeof record.code);
    std::memcpy(&record.operandBits, static_cast<unsigned char*>(values) + 8, sizeof record.operandBits);
  }
  ModuleMemoryHandle instance = nullptr;
  // The operand's bytes are taken as the handle itself, which serves purely as a map key until it
  // is found among the registered instances.
  std::memcpy(&instance, &record.operandBits, sizeof instance);
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = values != nullptr ? instances_.find(instance) : instances_.end();
  if (found != instances_.end()) {
    // This runs with mutex_ held, and so does a blockView hook called from it; such a hook must
    // not call back into a HostServices method that locks.
    record.targetInInstance = OffsetInBlock(instance, found->second.blockSize, target, record.targetOffset);
  }

  // Only the instance-name request is known here, and the name is written
  // only where it fits in the InstanceBlock the request names.
  if (request == kQueryRequest && record.code == static_cast<double>(kRequestCodeInstanceName) &&
      found != instances_.end() && record.targetInInstance && size > 0) {
    const InstanceAnswer& answer = found->second;
    // The target lies inside the block and size is positive, so room is at least 1 and room - 1
    // cannot wrap. With a block of 100 bytes, offset 90 and size 32, room is 10: nine characters
    // and the terminator.
    const std::size_t room = std::min(static_cast<std::size_t>(size), answer.blockSize - record.targetOffset);
    if (answer.terminated) {
      const std::size_t length = std::min(answer.name.size(), room - 1);
      std::memcpy(target, answer.name.data(), length);
      static_cast<char*>(target)[length] = '\0';
      wrote = answer.name.substr(0, length);
    } else {
      // Repeats the name until it covers the room: "G1" with room 5 grows to "G1G1G1", of which
      // five bytes are copied. An empty name is replaced by "x", since appending nothing would
      // loop forever.
      std::string filled = answer.name;
      while (filled.size() < room) filled += answer.name.empty() ? std::string("x") : answer.name;
      std::memcpy(target, filled.data(), room);
      wrote = filled.substr(0, room) + " (no terminator)";
    }
    written = true;
    record.result = answer.failWith;
  }

  // Requests 1-3: the text of the instance whose call runs on this thread,
  // whole with its terminator or not at all.
  const std::size_t hostRequest = HostRequestIndex(record);
  if (request == kQueryRequest && hostRequest < answersForAll_.size() && callingInstance != nullptr) {
    const auto calling = instances_.find(callingInstance);
    // The instance's own text wins over the one for all, request by request. A calling instance
    // that was never registered still gets the common answer.
    const std::optional<std::string>& own = calling != instances_.end() ? calling->second.requests[hostRequest]
                                                                        : std::optional<std::string>();
    const std::optional<std::string>& text = own ? own : answersForAll_[hostRequest];
    // The strict comparison leaves space for the terminator: a text of 7 characters needs a size
    // of at least 8. Otherwise the target stays untouched and the result remains 1.
    if (text && size > 0 && text->size() < static_cast<std::size_t>(size)) {
      std::memcpy(target, text->c_str(), text->size() + 1);
      wrote = *text;
      written = true;
      record.result = 0;
    }
  }

  // Logging under the mutex keeps lines from different threads apart and in the same order as the
  // stored records.
  if (log_ != nullptr) {
    std::string line = "QueryCallback(request=" + std::to_string(request) + ", target=" + FormatHandle(target) +
                       ", values=" +
                       (values == nullptr
                            ? std::string("null")
                            : "{" + FormatDouble(record.code) + ", " + FormatHex(record.operandBits) + "}") +
                       ", size=" + std::to_string(size) + ") = " + std::to_string(record.result);
    if (written) line += ", wrote " + QuoteText(wrote.c_str());
    log_->Callback(line);
  }
  const std::int32_t result = record.result;
  queries_.push_back(record);
  return result;
}

}  // namespace rg::host
