#include "child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>

#include "kit/platform_paths.h"
#include "kit/process.h"
#include "kit/windows_text.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "group_keeper.h"
#include "leftover_processes.h"
#endif

namespace rg::host {
namespace {

using Clock = std::chrono::steady_clock;

// The environment variable that hands a check-group child its channel: the
// number of the pipe's write end, inherited.
constexpr const char* kChannelVariable = "RG_CHECK_CHANNEL";

// The exit status of a child whose channel has gone: the module closed it,
// so nothing more it finds can be told.
constexpr int kChannelLost = 125;

Clock::duration Limit(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string Record(char kind, const std::string& payload) {
  return std::string(1, kind) + " " + (kind == 'L' || kind == 'F' ? payload : HexEncode(payload)) + "\n";
}

// Records from several threads (progress of calls made at once) go out one
// whole record at a time.
std::mutex& SendLock() {
  static std::mutex lock;
  return lock;
}

// The first kCapturedBytes of a stream, and its length.
void Capture(std::string& kept, std::size_t& bytes, const char* data, std::size_t count) {
  bytes += count;
  if (kept.size() < kCapturedBytes) kept.append(data, std::min(count, kCapturedBytes - kept.size()));
}

void Finish(ChildOutcome& outcome, const std::string& stream) {
  ParsedRecords parsed = ParseRecords(stream);
  outcome.records = std::move(parsed.records);
  outcome.recordFault = std::move(parsed.fault);
  for (const WireRecord& record : outcome.records) {
    if (record.kind == 'E') outcome.ended = true;
  }
}

}  // namespace

#if defined(_WIN32)

ChildChannel::ChildChannel(std::intptr_t descriptor)
    : descriptor_(descriptor), owner_(static_cast<unsigned long>(GetCurrentProcessId())) {}

void ChildChannel::Send(char kind, const std::string& payload) {
  const std::string record = Record(kind, payload);
  const std::lock_guard<std::mutex> hold(SendLock());
  DWORD written = 0;
  if (WriteFile(reinterpret_cast<HANDLE>(descriptor_), record.data(), static_cast<DWORD>(record.size()), &written,
                nullptr) == 0) {
    TerminateProcess(GetCurrentProcess(), kChannelLost);
  }
}

std::optional<ChildChannel> ChildChannel::FromParent() {
  const std::wstring name = WideFromUtf8(kChannelVariable);
  wchar_t text[32] = {};
  const DWORD length = GetEnvironmentVariableW(name.c_str(), text, static_cast<DWORD>(std::size(text)));
  // Gone before the module is loaded: nothing it starts hears of the channel.
  (void)_wputenv((name + L"=").c_str());
  (void)SetEnvironmentVariableW(name.c_str(), nullptr);
  if (length == 0 || length >= std::size(text)) return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long long number = std::wcstoull(text, &end, 10);
  if (end == text || *end != L'\0') return std::nullopt;
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
  if (GetFileType(handle) != FILE_TYPE_PIPE || SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0) == 0) {
    return std::nullopt;
  }
  return ChildChannel(reinterpret_cast<std::intptr_t>(handle));
}

namespace {

ChildChannel* crashChannel = nullptr;

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  if (crashChannel != nullptr) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
    crashChannel->Send('X', text);
  }
  // The code itself as the exit status: never 0, whatever a debugger would do.
  TerminateProcess(GetCurrentProcess(), code == 0 ? 1u : code);
  return EXCEPTION_EXECUTE_HANDLER;
}

const char* ExceptionName(unsigned long code) {
  switch (code) {
    case 0xC0000005ul: return "access violation";
    case 0xC0000094ul: return "integer division by zero";
    case 0xC00000FDul: return "stack overflow";
    case 0xC000001Dul: return "illegal instruction";
    case 0x80000003ul: return "breakpoint";
    case 0xC0000409ul: return "stack buffer overrun or fast fail";
    default: return "exception";
  }
}

}  // namespace

void ContainCrashes(ChildChannel* channel) {
  crashChannel = channel;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&OnUnhandled);
}

bool ChildrenAvailable(const std::string& program) { return !program.empty(); }

ChildOutcome RunChild(const ChildRequest& request) {
  ChildOutcome outcome;
  ProcessStart start;
  start.program = PathFromUtf8(request.program);
  start.arguments = request.arguments;
  start.input = ProcessStream::kNowhere;
  start.output = ProcessStream::kPipe;
  start.error = ProcessStream::kPipe;
  start.job = true;
  start.channelVariable = kChannelVariable;
  // Under Wine the child's crash is its own to report (ContainCrashes), with
  // none of Wine's debugging output in between.
  start.environment = {{"WINEDEBUG", "-all"}};
  Process process;
  // A system short of resources for a moment (many checks at once) may
  // refuse one start; a few tries tell that from a program that cannot run.
  std::string error;
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt != 0) Sleep(200);
    started = process.Start(start, error);
  }
  if (!started) {
    outcome.started = false;
    outcome.how = "the host program could not be started again (" + error + ")";
    return outcome;
  }
  outcome.containment = process.jobProblem();

  // One loop reads what has arrived and watches the clock: nothing that
  // holds a pipe besides the child (a process it started) can keep the
  // check waiting once the child has ended or been stopped.
  std::string stream;
  auto lastProgress = Clock::now();
  const Clock::duration limit = Limit(request.timeLimit);
  char buffer[4096];
  // Reads each pipe once; true when any had something.
  const auto readAll = [&] {
    bool any = false;
    if (const std::ptrdiff_t got = process.ReadAvailableChannel(buffer, sizeof buffer); got > 0) {
      stream.append(buffer, static_cast<std::size_t>(got));
      lastProgress = Clock::now();
      any = true;
    }
    if (const std::ptrdiff_t got = process.ReadAvailable(buffer, sizeof buffer); got > 0) {
      Capture(outcome.output, outcome.outputBytes, buffer, static_cast<std::size_t>(got));
      any = true;
    }
    if (const std::ptrdiff_t got = process.ReadAvailableError(buffer, sizeof buffer); got > 0) {
      Capture(outcome.errorOutput, outcome.errorBytes, buffer, static_cast<std::size_t>(got));
      any = true;
    }
    return any;
  };
  for (;;) {
    if (readAll()) continue;
    if (process.WaitFor(std::chrono::milliseconds(10))) break;
    if (Clock::now() - lastProgress > limit) {
      outcome.timedOut = true;
      process.Kill();
      break;
    }
  }
  // What the group left running ends before the rest is read, so that none
  // of it can keep writing; what the child wrote before it ended is still
  // in the pipes.
  outcome.leftovers = outcome.timedOut ? 0 : process.EndOthers();
  for (std::size_t round = 0; round < kProcessPipeBytes / sizeof buffer && readAll(); ++round) {
  }
  const auto status = static_cast<unsigned long>(static_cast<std::uint32_t>(process.Wait()));
  Finish(outcome, stream);
  for (const WireRecord& record : outcome.records) {
    if (record.kind == 'X') {
      const unsigned long code = std::strtoul(record.payload.c_str(), nullptr, 16);
      outcome.how = std::string(ExceptionName(code)) + " (exception " + record.payload + ")";
    }
  }
  outcome.channelLost = !outcome.ended && status == kChannelLost;
  if (outcome.how.empty() && !outcome.ended) {
    char text[80];
    (void)std::snprintf(text, sizeof text, "exit status 0x%08lx", static_cast<unsigned long>(status));
    outcome.how = text;
  }
  return outcome;
}

#else

ChildChannel::ChildChannel(std::intptr_t descriptor)
    : descriptor_(descriptor), owner_(static_cast<unsigned long>(getpid())) {}

void ChildChannel::Send(char kind, const std::string& payload) {
  // A copy of the group's process that the module forked off and that has
  // come back into the checker's code: not the group, so gone.
  if (static_cast<unsigned long>(getpid()) != owner_) _exit(0);
  const std::string record = Record(kind, payload);
  const std::lock_guard<std::mutex> hold(SendLock());
  const char* data = record.data();
  std::size_t left = record.size();
  while (left > 0) {
    const ssize_t wrote = write(static_cast<int>(descriptor_), data, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) _exit(kChannelLost);
    data += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
}

std::optional<ChildChannel> ChildChannel::FromParent() {
  const char* text = std::getenv(kChannelVariable);
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  const bool read = end != text && *end == '\0' && number >= 0 && number <= 65535;
  (void)unsetenv(kChannelVariable);
  const int descriptor = static_cast<int>(number);
  if (!read || fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) return std::nullopt;
  return ChildChannel(descriptor);
}

void ContainCrashes(ChildChannel*) {}

bool ChildrenAvailable(const std::string&) { return true; }

namespace {

// What is read of the pipes once every writer has gone, at the most: more
// than they hold.
constexpr std::size_t kDrainBytes = 1u << 20;

void CloseIfOpen(int& descriptor) {
  if (descriptor >= 0) (void)close(descriptor);
  descriptor = -1;
}

// The group's process proper, under its keeper: its standard streams on the
// capture pipes, the job, and its end.
[[noreturn]] void RunGroupProcess(const ChildRequest& request, int records, int output, int error) {
  const int nowhere = open("/dev/null", O_RDONLY);
  if (nowhere >= 0) {
    (void)dup2(nowhere, STDIN_FILENO);
    (void)close(nowhere);
  }
  (void)dup2(output, STDOUT_FILENO);
  (void)dup2(error, STDERR_FILENO);
  (void)close(output);
  (void)close(error);
  // What the module prints reaches the pipe as it prints it, even when it
  // crashes next.
  (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
  ChildChannel channel(records);
  int status = 0;
  try {
    request.job(channel);
    channel.Send('E', "");
  } catch (...) {
    status = 3;
  }
  _exit(status);
}

// The child's side, once forked: its own process group, so that it and all
// it starts end together, and the keeper of the group's process.
[[noreturn]] void RunForked(const ChildRequest& request, pid_t parent, int records, int output, int error) {
  (void)setpgid(0, 0);
  // A crash is reported by the parent; no core file is wanted.
  const rlimit noCore{0, 0};
  (void)setrlimit(RLIMIT_CORE, &noCore);
  RunKeeper(parent, {records, output, error}, [&] { RunGroupProcess(request, records, output, error); });
}

// Our ends of the child's three pipes (records, standard output, standard
// error), read as they fill, and a descriptor that turns readable once the
// child has ended (-1 where the system has none).
class ChildPipes {
 public:
  ChildPipes(int records, int output, int error, int ended) : ends_{records, output, error}, ended_(ended) {}
  ~ChildPipes() {
    for (int& end : ends_) CloseIfOpen(end);
    CloseIfOpen(ended_);
  }
  ChildPipes(const ChildPipes&) = delete;
  ChildPipes& operator=(const ChildPipes&) = delete;

  // Reads what is there on each pipe, waiting at most `wait` ms for any;
  // true when records came.
  bool Read(int wait, ChildOutcome& outcome);
  bool open() const { return ends_[0] >= 0 || ends_[1] >= 0 || ends_[2] >= 0; }
  // Whether a child without a descriptor of its own to wait on should be
  // looked at again soon.
  int wait() const { return ended_ >= 0 ? 50 : 5; }
  const std::string& records() const { return records_; }

 private:
  int ends_[3];
  int ended_;
  std::string records_;
};

bool ChildPipes::Read(int wait, ChildOutcome& outcome) {
  pollfd waits[4];
  std::size_t which[4] = {};
  nfds_t count = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (ends_[i] < 0) continue;
    waits[count] = {ends_[i], POLLIN, 0};
    which[count++] = i;
  }
  if (ended_ >= 0 && wait > 0) waits[count++] = {ended_, POLLIN, 0};
  if (poll(waits, count, wait) <= 0) return false;
  bool progress = false;
  char buffer[4096];
  for (nfds_t k = 0; k < count; ++k) {
    if (waits[k].fd == ended_ || (waits[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t got = read(waits[k].fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      CloseIfOpen(ends_[which[k]]);
      continue;
    }
    const auto size = static_cast<std::size_t>(got);
    if (which[k] == 0) {
      records_.append(buffer, size);
      progress = true;
    } else if (which[k] == 1) {
      Capture(outcome.output, outcome.outputBytes, buffer, size);
    } else {
      Capture(outcome.errorOutput, outcome.errorBytes, buffer, size);
    }
  }
  return progress;
}

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = strsignal(signal);
    return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
  }
  return "exit status " + std::to_string(WEXITSTATUS(status)) + " before the group's end";
}

}  // namespace

ChildOutcome RunChild(const ChildRequest& request) {
  ChildOutcome outcome;
  // Whatever a group leaves running becomes this process's child once its
  // parent ends, so that it can be found and ended.
  static const bool subreaper = BecomeSubreaper();
  if (!subreaper) outcome.containment = "this host could not become the subreaper of its groups";
  (void)PrepareKeepers();
  int records[2] = {-1, -1};
  int output[2] = {-1, -1};
  int error[2] = {-1, -1};
  const bool piped = pipe2(records, O_CLOEXEC) == 0 && pipe2(output, O_CLOEXEC) == 0 && pipe2(error, O_CLOEXEC) == 0;
  (void)std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = piped ? fork() : -1;
  if (pid == 0) {
    for (int* own : {&records[0], &output[0], &error[0]}) CloseIfOpen(*own);
    RunForked(request, parent, records[1], output[1], error[1]);
  }
  for (int* childs : {&records[1], &output[1], &error[1]}) CloseIfOpen(*childs);
  if (pid < 0) {
    for (int* own : {&records[0], &output[0], &error[0]}) CloseIfOpen(*own);
    outcome.started = false;
    outcome.how = piped ? "no child process could be started" : "no pipe for the child process";
    return outcome;
  }
  // Both sides set the group, so that it is set before either goes on.
  (void)setpgid(pid, pid);
  KeeperStarted(pid);
  const long long since = StartTime(pid);
  ChildPipes pipes(records[0], output[0], error[0], static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  // The clock runs from the last record, whatever the child did to its
  // descriptors: a child that closed them all and hangs is stopped too.
  auto lastProgress = Clock::now();
  const Clock::duration limit = Limit(request.timeLimit);
  for (;;) {
    if (pipes.Read(pipes.wait(), outcome)) lastProgress = Clock::now();
    if (HasEnded(pid)) break;
    if (Clock::now() - lastProgress > limit) {
      outcome.timedOut = true;
      StopKeeper(pid);
      break;
    }
  }
  // The child stays unreaped until what it left is ended, so that its
  // number still names its process group alone.
  outcome.leftovers = EndLeftovers(pid, since);
  KeeperDone(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Every writer has gone: what is left in the pipes is read to their ends.
  for (std::size_t round = 0; round < kDrainBytes / 4096 && pipes.open(); ++round) (void)pipes.Read(0, outcome);
  Finish(outcome, pipes.records());
  outcome.channelLost = !outcome.ended && WIFEXITED(status) && WEXITSTATUS(status) == kChannelLost;
  if (!outcome.timedOut && !outcome.ended) outcome.how = HowItEnded(status);
  return outcome;
}

#endif

}  // namespace rg::host
