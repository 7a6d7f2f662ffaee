#include "leftover_processes.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace rg::host {
namespace {

struct ProcessEntry {
  pid_t pid = 0;
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
  long long start = -1;
};

// /proc/PID/stat: the command's name in parentheses may hold anything, so
// the fields are counted from the last closing parenthesis.
bool ReadEntry(pid_t pid, ProcessEntry& entry) {
  // Read with the system's calls: a process that ends meanwhile fails the
  // read, which is no error here.
  const int file = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char buffer[1024];
  ssize_t got = -1;
  do {
    got = read(file, buffer, sizeof buffer - 1);
  } while (got < 0 && errno == EINTR);
  (void)close(file);
  if (got <= 0) return false;
  const std::string text(buffer, static_cast<std::size_t>(got));
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt
  // utime stime cutime cstime priority nice num_threads itrealvalue starttime
  std::string skipped;
  if (!(fields >> entry.state >> entry.parent >> entry.group)) return false;
  for (int field = 0; field < 16; ++field) fields >> skipped;
  if (!(fields >> entry.start)) return false;
  entry.pid = pid;
  return true;
}

std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> entries;
  DIR* folder = opendir("/proc");
  if (folder == nullptr) return entries;
  while (const dirent* item = readdir(folder)) {
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (end == item->d_name || *end != '\0' || pid <= 0) continue;
    ProcessEntry entry;
    if (ReadEntry(static_cast<pid_t>(pid), entry)) entries.push_back(entry);
  }
  (void)closedir(folder);
  return entries;
}

}  // namespace

bool BecomeSubreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

bool HasEnded(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

long long StartTime(pid_t process) {
  ProcessEntry entry;
  return ReadEntry(process, entry) ? entry.start : -1;
}

int EndLeftovers(pid_t group, long long since) {
  // The group's own process is the caller's to reap, after this: until then
  // its number cannot name a process group of anyone else.
  const pid_t self = getpid();
  const auto leftBehind = [&] {
    std::vector<ProcessEntry> left;
    for (const ProcessEntry& entry : Processes()) {
      const bool ours = entry.parent == self && since >= 0 && entry.start >= since;
      if (entry.pid != self && entry.pid != group && (entry.group == group || ours)) left.push_back(entry);
    }
    return left;
  };
  // A helper that ends once the group has (a sanitizer's symbolizer, fed by
  // a pipe from the group's process) is given a moment to; what has ended
  // by then is reaped and not counted.
  const auto now = std::chrono::steady_clock::now;
  const auto graceEnds = now() + std::chrono::milliseconds(250);
  std::vector<ProcessEntry> left = leftBehind();
  for (;;) {
    bool running = false;
    for (const ProcessEntry& entry : left) {
      if (entry.state != 'Z') running = true;
      if (entry.state == 'Z' && entry.parent == self) (void)waitpid(entry.pid, nullptr, WNOHANG);
    }
    if (!running || now() > graceEnds) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = leftBehind();
  }
  std::set<pid_t> stillRunning;
  // Each round ends what is there; what those had started becomes this
  // process's child as they end, for the next round. A module that starts
  // processes faster than they are ended is given up on after a while.
  const auto giveUp = now() + std::chrono::seconds(5);
  while (!left.empty()) {
    for (const ProcessEntry& entry : left) {
      if (entry.state != 'Z') stillRunning.insert(entry.pid);
      (void)kill(entry.pid, SIGKILL);
      if (entry.parent == self) {
        // Ended by SIGKILL, unless it already had: no status to keep.
        while (waitpid(entry.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
    (void)kill(-group, SIGKILL);
    if (now() > giveUp) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    left = leftBehind();
  }
  return static_cast<int>(stillRunning.size());
}

void EndDescendants() {
  const pid_t self = getpid();
  const auto now = std::chrono::steady_clock::now;
  const auto giveUp = now() + std::chrono::seconds(10);
  for (;;) {
    pid_t reaped = 0;
    do {
      reaped = waitpid(-1, nullptr, WNOHANG);
    } while (reaped > 0 || (reaped < 0 && errno == EINTR));
    if (reaped < 0 || now() > giveUp) return;
    // Every process below this one, however far: a process whose parent
    // ended meanwhile is this one's child by the next round.
    const std::vector<ProcessEntry> entries = Processes();
    std::set<pid_t> below{self};
    for (std::size_t found = 0; found != below.size();) {
      found = below.size();
      for (const ProcessEntry& entry : entries) {
        if (below.count(entry.parent) != 0) below.insert(entry.pid);
      }
    }
    for (const pid_t pid : below) {
      if (pid != self) (void)kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace rg::host
#endif
