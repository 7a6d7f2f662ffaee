#include "child_process.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include <cstdint>

#include "kit/platform_paths.h"
#include "kit/process.h"
#else
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace rg::host {
namespace {

using Clock = std::chrono::steady_clock;

void Finish(ChildOutcome& outcome, const std::string& stream) {
  outcome.records = ParseRecords(stream);
  for (const WireRecord& record : outcome.records) {
    if (record.kind == 'E') outcome.ended = true;
  }
}

}  // namespace

#if defined(_WIN32)

void ChildChannel::Send(char kind, const std::string& payload) {
  const std::string record = std::string(1, kind) + " " + (kind == 'L' || kind == 'F' ? payload : HexEncode(payload)) +
                             "\n";
  DWORD written = 0;
  (void)WriteFile(reinterpret_cast<HANDLE>(descriptor_), record.data(), static_cast<DWORD>(record.size()), &written,
                  nullptr);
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
  start.output = ProcessStream::kPipe;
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

  // One loop reads what has arrived and watches the clock: nothing that
  // holds the pipe besides the child (a process it started) can keep the
  // check waiting once the child has ended or been stopped.
  std::string stream;
  auto lastProgress = Clock::now();
  const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.timeLimit));
  char buffer[4096];
  bool open = true;
  for (;;) {
    const std::ptrdiff_t got = open ? process.ReadAvailable(buffer, sizeof buffer) : -1;
    if (got > 0) {
      stream.append(buffer, static_cast<std::size_t>(got));
      lastProgress = Clock::now();
      continue;
    }
    open = got == 0;
    if (process.WaitFor(std::chrono::milliseconds(10))) {
      // What it wrote before it ended is still in the pipe.
      for (std::ptrdiff_t rest = 0; open && (rest = process.ReadAvailable(buffer, sizeof buffer)) > 0;) {
        stream.append(buffer, static_cast<std::size_t>(rest));
      }
      break;
    }
    if (Clock::now() - lastProgress > limit) {
      outcome.timedOut = true;
      process.Kill();
      break;
    }
  }
  const auto status = static_cast<unsigned long>(static_cast<std::uint32_t>(process.Wait()));
  Finish(outcome, stream);
  for (const WireRecord& record : outcome.records) {
    if (record.kind == 'X') {
      const unsigned long code = std::strtoul(record.payload.c_str(), nullptr, 16);
      outcome.how = std::string(ExceptionName(code)) + " (exception " + record.payload + ")";
    }
  }
  if (outcome.how.empty() && !outcome.ended) {
    char text[80];
    (void)std::snprintf(text, sizeof text, "exit status 0x%08lx", static_cast<unsigned long>(status));
    outcome.how = text;
  }
  return outcome;
}

#else

void ChildChannel::Send(char kind, const std::string& payload) {
  const std::string record = std::string(1, kind) + " " + (kind == 'L' || kind == 'F' ? payload : HexEncode(payload)) +
                             "\n";
  const char* data = record.data();
  std::size_t left = record.size();
  while (left > 0) {
    const ssize_t wrote = write(static_cast<int>(descriptor_), data, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    data += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
}

void ContainCrashes(ChildChannel*) {}

bool ChildrenAvailable(const std::string&) { return true; }

ChildOutcome RunChild(const ChildRequest& request) {
  ChildOutcome outcome;
  int ends[2];
  if (pipe(ends) != 0) {
    outcome.started = false;
    outcome.how = "no pipe for the child process";
    return outcome;
  }
  (void)std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    outcome.started = false;
    outcome.how = "no child process could be started";
    return outcome;
  }
  if (pid == 0) {
    close(ends[0]);
    // A crash is reported by the parent; no core file is wanted.
    const rlimit noCore{0, 0};
    (void)setrlimit(RLIMIT_CORE, &noCore);
    ChildChannel channel(ends[1]);
    int status = 0;
    try {
      request.job(channel);
      channel.Send('E', "");
    } catch (...) {
      status = 3;
    }
    _exit(status);
  }
  close(ends[1]);
  std::string stream;
  auto lastProgress = Clock::now();
  const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.timeLimit));
  for (;;) {
    pollfd wait{ends[0], POLLIN, 0};
    const int ready = poll(&wait, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      char buffer[4096];
      const ssize_t got = read(ends[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      stream.append(buffer, static_cast<std::size_t>(got));
      lastProgress = Clock::now();
    } else if (Clock::now() - lastProgress > limit) {
      outcome.timedOut = true;
      (void)kill(pid, SIGKILL);
      break;
    }
  }
  close(ends[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Finish(outcome, stream);
  if (!outcome.timedOut && !outcome.ended) {
    if (WIFSIGNALED(status)) {
      const int signal = WTERMSIG(status);
      const char* name = strsignal(signal);
      outcome.how = "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
    } else {
      outcome.how = "exit status " + std::to_string(WEXITSTATUS(status)) + " before the group's end";
    }
  }
  return outcome;
}

#endif

}  // namespace rg::host
