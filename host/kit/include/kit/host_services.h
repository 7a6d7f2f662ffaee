// The host's side of the two callbacks. A module gets one MessageCallback and
// one QueryCallback for all its instances and no context pointer with them,
// so the host keeps what they need in one process-wide record: the instance
// names it hands out (by InstanceBlock handle) and what the module sent.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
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

// What this host answers to requests 1, 2 and 3 of an instance, by code
// less one: a text, or none, and the request fails. What these requests mean
// is the host's own: this one hands out the texts its user gives.
using HostRequestAnswers = std::array<std::optional<std::string>, 3>;

// How the host answers the requests of one instance.
struct InstanceAnswer {
  std::string name;
  std::size_t blockSize = 0;  // bytes of the InstanceBlock the name goes into
  // Non-zero: the request fails with this result, after the name has been
  // written all the same (a host that fails halfway).
  std::int32_t failWith = 0;
  // False: the name fills the whole room the request gives, with no
  // terminator (a host that breaks its side, to see what a module reads).
  bool terminated = true;
  // Requests 1-3 made during a UDMMain64 call on this instance.
  HostRequestAnswers requests = {};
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
  // Answers to requests 1-3 for every instance whose own answer gives none
  // (check --answer); none of them at first.
  void SetAnswersForAll(HostRequestAnswers answers);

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
  HostRequestAnswers answersForAll_ = {};
  std::vector<MessageRecord> messages_;
  std::vector<QueryRecord> queries_;
};

// The UDMMain64 call on `instance` that runs on this thread while in scope:
// a request 1-3 carries no handle, so it is credited to this instance. Every
// caller of UDMMain64 holds one around the call; a request made outside any
// fails.
class InstanceCall {
 public:
  explicit InstanceCall(ModuleMemoryHandle instance);
  ~InstanceCall();
  InstanceCall(const InstanceCall&) = delete;
  InstanceCall& operator=(const InstanceCall&) = delete;

 private:
  ModuleMemoryHandle previous_;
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
