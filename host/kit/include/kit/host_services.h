// The host's side of the two callbacks. A module gets one MessageCallback and
// one QueryCallback for all its instances and no context pointer with them,
// so the host keeps what they need in one process-wide record: the instance
// names it hands out (by InstanceBlock handle) and what the module sent.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kit/call_log.h"
#include "rotational_ground/module_interface.h"

namespace rg::host {

struct MessageRecord {
  std::int32_t level = 0;
  std::string text;        // up to the terminator, or kMessageReadLimit bytes
  bool terminated = true;  // false when no terminator came within the limit
};

struct QueryRecord {
  std::int32_t request = 0;
  void* target = nullptr;
  double code = 0.0;              // slot 0
  std::uint64_t operandBits = 0;  // slot 1, as its 64-bit pattern
  std::int64_t size = 0;
  std::int32_t result = 0;     // what the host answered
  bool valuesMissing = false;  // `values` was null
  // Where `target` lies in the InstanceBlock that slot 1 names, when it does.
  bool targetInInstance = false;
  std::size_t targetOffset = 0;
};

// How the host answers the instance-name request of one instance.
struct InstanceAnswer {
  std::string name;
  std::size_t blockSize = 0;  // bytes of the InstanceBlock the name goes into
  // Non-zero: the request fails with this result, after the name has been
  // written all the same (a host that fails halfway).
  std::int32_t failWith = 0;
  // False: the name fills the whole room the request gives, with no
  // terminator (a host that breaks its side, to see what a module reads).
  bool terminated = true;
};

// Bytes of a message text the host reads at most while looking for its end.
inline constexpr std::size_t kMessageReadLimit = 4096;

class HostServices {
 public:
  static HostServices& Get();

  MessageCallback messageCallback() const;
  QueryCallback queryCallback() const;

  void SetLog(CallLog* log) { log_ = log; }
  CallLog* log() const { return log_; }

  void SetInstance(ModuleMemoryHandle instance, InstanceAnswer answer);
  void ForgetInstance(ModuleMemoryHandle instance);

  // What arrived since the last take.
  std::vector<MessageRecord> TakeMessages();
  std::vector<QueryRecord> TakeQueries();

  // For the callbacks only.
  void Message(std::int32_t level, const char* text);
  std::int32_t Query(std::int32_t request, void* target, void* values, std::int64_t size);

 private:
  HostServices() = default;

  CallLog* log_ = nullptr;
  // Instances may call back from several threads at once.
  mutable std::mutex mutex_;
  std::map<ModuleMemoryHandle, InstanceAnswer> instances_;
  std::vector<MessageRecord> messages_;
  std::vector<QueryRecord> queries_;
};

// Installs a log for the services while in scope.
class ScopedServiceLog {
 public:
  explicit ScopedServiceLog(CallLog* log) : previous_(HostServices::Get().log()) { HostServices::Get().SetLog(log); }
  ~ScopedServiceLog() { HostServices::Get().SetLog(previous_); }
  ScopedServiceLog(const ScopedServiceLog&) = delete;
  ScopedServiceLog& operator=(const ScopedServiceLog&) = delete;

 private:
  CallLog* previous_;
};

}  // namespace rg::host
