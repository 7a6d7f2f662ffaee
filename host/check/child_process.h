// Runs one group of checks in a child process, so that a crash, an abort, a
// hang or a fork of the module ends that group alone. Linux: fork, the
// module loaded afresh in the child, under a keeper that ends all of the
// group once the checker has gone (group_keeper.h). Windows: the host
// program started again for the one group, in a job object that ends all it
// starts.
//
// The child reports through a ChildChannel (records of wire.h), a pipe of
// its own that the child's standard output and error never reach: those go
// to pipes of their own, and the parent keeps what arrives on them as the
// module's output. The parent gets the records that arrived, that output,
// how the child ended, and how many processes it left running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wire.h"

namespace rg::host {

class ChildChannel {
 public:
  // The channel to the parent: a pipe's write end (Linux: its descriptor;
  // Windows: its handle). It belongs to the process that makes it.
  explicit ChildChannel(std::intptr_t descriptor);
  // Sends one record; `payload` is hex-encoded unless it is a line or facts
  // record, which come encoded. Safe from several threads at once. Called
  // in any process but the channel's own (a copy the module forked off),
  // it ends that process instead, so that records come from the group's
  // process alone.
  void Send(char kind, const std::string& payload);

  // The channel the parent handed this process (Windows: the check-group
  // child), made its own: no process it starts inherits it or learns of
  // it. Nothing when it was handed none.
  static std::optional<ChildChannel> FromParent();

 private:
  std::intptr_t descriptor_;
  unsigned long owner_;  // the process id of the channel's own process
};

struct ChildOutcome {
  bool started = true;  // false: no child process could be started at all
  std::vector<WireRecord> records;
  std::string recordFault;   // what was wrong with the record stream (wire.h), or empty
  bool ended = false;        // the child sent its end record
  bool timedOut = false;     // stopped after a call ran for the time limit
  bool channelLost = false;  // the child ended because its channel was gone (the module closed it)
  std::string how;           // how the child ended when it did not end well
  // What the child wrote on its standard output and error, the first
  // kCapturedBytes of each, and how many bytes it wrote in all.
  std::string output;
  std::string errorOutput;
  std::size_t outputBytes = 0;
  std::size_t errorBytes = 0;
  // Processes of the group still running once its own process had ended,
  // all ended by the parent: 0 when none, -1 when the platform cannot tell.
  int leftovers = 0;
  // Why the group could not be kept from leaving processes behind (Windows:
  // no job object), or empty.
  std::string containment;
};

// The bytes of each output stream kept for the report.
inline constexpr std::size_t kCapturedBytes = 4096;

struct ChildRequest {
  std::function<void(ChildChannel&)> job;  // Linux: run in the forked child
  std::string program;                     // Windows: the host program to start
  std::vector<std::string> arguments;      // Windows: its arguments
  // Seconds a call may run, counted from its progress record (any record),
  // before the child and all it started are stopped.
  double timeLimit = 5.0;
};

ChildOutcome RunChild(const ChildRequest& request);

// Windows: makes an unhandled exception in this process end it with the
// exception code and an 'X' record on the channel, never with a debugger or
// a dialog, and never with status 0. Does nothing elsewhere.
void ContainCrashes(ChildChannel* channel);

// Whether groups can run in child processes here: always on Linux; on
// Windows when there is a program to start.
bool ChildrenAvailable(const std::string& program);

}  // namespace rg::host
