// The process layer elsewhere: posix_spawn, pipes and waitpid.
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <type_traits>

#include "kit/platform_paths.h"
#include "kit/process.h"

namespace rg::host {

namespace {

static_assert(std::is_same_v<pid_t, int>, "a process id is kept as an int");

std::string ErrnoText(int code) { return std::generic_category().message(code); }

void CloseIfOpen(int& descriptor) {
  if (descriptor != -1) (void)close(descriptor);  // nothing written through it is lost: nothing to report
  descriptor = -1;
}

// Our environment with `changes` made; the strings stay in `storage`.
std::vector<char*> Environment(const std::vector<std::pair<std::string, std::string>>& changes,
                               std::vector<std::string>& storage) {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool changed = false;
    for (const auto& change : changes) changed = changed || text.rfind(change.first + "=", 0) == 0;
    if (!changed) storage.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    std::string entry = name;
    entry += '=';
    entry += value;
    storage.push_back(std::move(entry));
  }
  std::vector<char*> pointers;
  pointers.reserve(storage.size() + 1);
  for (std::string& entry : storage) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

// One standard stream of the child: a pipe's end (whose other end is ours),
// the null device, or ours as it is.
int AddStream(posix_spawn_file_actions_t& actions, ProcessStream stream, int which, int& ownEnd, int& childEnd) {
  switch (stream) {
    case ProcessStream::kInherited: return 0;
    case ProcessStream::kNowhere:
      return posix_spawn_file_actions_addopen(&actions, which, "/dev/null", which == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                              0);
    case ProcessStream::kPipe: {
      // Both ends close on exec: the child's reaches it through dup2, which
      // clears the flag, and it must not hold ours.
      int ends[2] = {-1, -1};
      if (pipe2(ends, O_CLOEXEC) != 0) return errno;
      childEnd = which == STDIN_FILENO ? ends[0] : ends[1];
      ownEnd = which == STDIN_FILENO ? ends[1] : ends[0];
      return posix_spawn_file_actions_adddup2(&actions, childEnd, which);
    }
  }
  return 0;
}

}  // namespace

bool Process::Start(const ProcessStart& start, std::string& error) {
  if (process_ != -1) {
    error = "a program already runs here";
    return false;
  }
  int childInput = -1;
  int childOutput = -1;
  int childError = -1;
  int ownInput = -1;
  int ownOutput = -1;
  int ownError = -1;
  posix_spawn_file_actions_t actions;
  int result = posix_spawn_file_actions_init(&actions);
  if (result == 0) {
    result = AddStream(actions, start.input, STDIN_FILENO, ownInput, childInput);
    if (result == 0) result = AddStream(actions, start.output, STDOUT_FILENO, ownOutput, childOutput);
    if (result == 0) result = AddStream(actions, start.error, STDERR_FILENO, ownError, childError);
    // The program's own name comes first, as the path it was found under.
    std::vector<std::string> words;
    words.reserve(start.arguments.size() + 1);
    words.push_back(Utf8FromPath(start.program));
    words.insert(words.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> storage;
    std::vector<char*> environment = start.environment.empty() ? std::vector<char*>()
                                                               : Environment(start.environment, storage);
    pid_t process = -1;
    if (result == 0) {
      result = posix_spawn(&process, words.front().c_str(), &actions, nullptr, argv.data(),
                           environment.empty() ? environ : environment.data());
    }
    if (result == 0) process_ = process;
    (void)posix_spawn_file_actions_destroy(&actions);  // fails only for actions never set up
  }
  CloseIfOpen(childInput);
  CloseIfOpen(childOutput);
  CloseIfOpen(childError);
  if (result != 0) {
    CloseIfOpen(ownInput);
    CloseIfOpen(ownOutput);
    CloseIfOpen(ownError);
    error = "cannot start " + Utf8FromPath(start.program) + ": " + ErrnoText(result);
    return false;
  }
  status_ = -1;
  input_ = ownInput;
  output_ = ownOutput;
  error_ = ownError;
  return true;
}

bool Process::Write(std::string_view text) {
  if (input_ == -1) return false;
  // A write after the program has stopped reading raises SIGPIPE, which
  // would end this program. The signal is held for this thread while
  // writing, and one that a write raised is taken back before it is let
  // through again; one that was pending before stays pending.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  const bool wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  sigset_t previous;
  const bool blocked = pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) == 0;
  bool written = true;
  bool broken = false;
  while (!text.empty()) {
    const ssize_t count = write(input_, text.data(), text.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      broken = errno == EPIPE;
      written = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  if (blocked) {
    if (broken && !wasPending) {
      const timespec immediately{};
      while (sigtimedwait(&pipeSignal, nullptr, &immediately) == -1 && errno == EINTR) {
      }
    }
    (void)pthread_sigmask(SIG_SETMASK, &previous, nullptr);  // restores a mask it has just read: cannot fail
  }
  return written;
}

void Process::CloseInput() { CloseIfOpen(input_); }

void Process::CloseOutput() {
  CloseIfOpen(output_);
  CloseIfOpen(error_);
}

namespace {

std::ptrdiff_t ReadWaiting(int pipe, char* buffer, std::size_t size) {
  if (pipe == -1) return -1;
  for (;;) {
    const ssize_t got = read(pipe, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

std::ptrdiff_t ReadWithoutWaiting(int pipe, char* buffer, std::size_t size) {
  if (pipe == -1) return -1;
  pollfd ready{pipe, POLLIN, 0};
  int count = 0;
  do {
    count = poll(&ready, 1, 0);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return -1;
  if (count == 0) return 0;
  const std::ptrdiff_t got = ReadWaiting(pipe, buffer, size);
  return got == 0 ? -1 : got;  // an end, not "nothing yet"
}

}  // namespace

std::ptrdiff_t Process::Read(char* buffer, std::size_t size) { return ReadWaiting(output_, buffer, size); }

std::ptrdiff_t Process::ReadAvailable(char* buffer, std::size_t size) {
  return ReadWithoutWaiting(output_, buffer, size);
}

std::ptrdiff_t Process::ReadAvailableError(char* buffer, std::size_t size) {
  return ReadWithoutWaiting(error_, buffer, size);
}

std::ptrdiff_t Process::ReadAvailableChannel(char*, std::size_t) { return -1; }

bool Process::WaitFor(std::chrono::milliseconds limit) {
  if (process_ == -1) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t waited = waitpid(process_, &status, WNOHANG);
    if (waited == process_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      process_ = -1;
      return true;
    }
    if (waited == -1 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Process::Kill() {
  if (process_ != -1) (void)kill(process_, SIGKILL);
}

int Process::EndOthers() { return -1; }

int Process::Wait() {
  CloseInput();
  if (process_ == -1) {
    const int status = status_;
    status_ = -1;
    return status;
  }
  int status = 0;
  pid_t waited = -1;
  do {
    waited = waitpid(process_, &status, 0);
  } while (waited == -1 && errno == EINTR);
  process_ = -1;
  status_ = -1;
  if (waited == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

Process::~Process() {
  // The output first: a program blocked writing to a full pipe then ends.
  CloseOutput();
  (void)Wait();  // no one is left to hear the status
}

}  // namespace rg::host
#endif
