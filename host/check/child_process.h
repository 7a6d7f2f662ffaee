// Runs one group of checks in a child process, so that a crash, an abort or
// a hang of the module ends that group alone. Linux: fork, the module loaded
// afresh in the child. Windows: the host program started again for the one
// group, with its standard output as the pipe back.
//
// The child reports through a ChildChannel (records of wire.h); the parent
// gets the records that arrived and how the child ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wire.h"

namespace rg::host {

class ChildChannel {
 public:
  // The channel to the parent: a pipe's write end on Linux; the standard
  // output on Windows.
  explicit ChildChannel(std::intptr_t descriptor) : descriptor_(descriptor) {}
  // Sends one record; `payload` is hex-encoded unless it is a line or facts
  // record, which come encoded.
  void Send(char kind, const std::string& payload);

 private:
  std::intptr_t descriptor_;
};

struct ChildOutcome {
  bool started = true;  // false: no child process could be started at all
  std::vector<WireRecord> records;
  bool ended = false;     // the child sent its end record
  bool timedOut = false;  // stopped after no sign of progress for the time limit
  std::string how;        // how the child ended when it did not end well
};

struct ChildRequest {
  std::function<void(ChildChannel&)> job;  // Linux: run in the forked child
  std::string program;                     // Windows: the host program to start
  std::vector<std::string> arguments;      // Windows: its arguments
  double timeLimit = 5.0;                  // seconds without a record before the child is stopped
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
