#include "kit/platform_paths.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <type_traits>
#endif

namespace rg::host {

std::filesystem::path ProgramDirectory() {
#if defined(_WIN32)
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path();
#endif
}

// Where the modules lie from an installed program's folder: set by the build
// from the install layout (host/CMakeLists.txt), which alone knows it.
#ifndef RG_HOST_INSTALLED_MODULE_FOLDER
#error "RG_HOST_INSTALLED_MODULE_FOLDER is set by the build"
#endif

std::vector<std::filesystem::path> ProgramModuleFolders() {
  const std::filesystem::path program = ProgramDirectory();
  if (program.empty()) return {};
  std::vector<std::filesystem::path> folders{program};
#if !defined(_WIN32)
  // On Windows an installation puts the modules beside the programs.
  folders.push_back((program / RG_HOST_INSTALLED_MODULE_FOLDER).lexically_normal());
#endif
  return folders;
}

std::optional<std::filesystem::path> FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
#if defined(_WIN32)
  constexpr char kSeparator = ';';
  const std::string file = program + ".exe";
#else
  constexpr char kSeparator = ':';
  const std::string& file = program;
#endif
  const std::string entries = path;
  std::size_t start = 0;
  while (start <= entries.size()) {
    std::size_t end = entries.find(kSeparator, start);
    if (end == std::string::npos) end = entries.size();
    const std::string directory = entries.substr(start, end - start);
    if (!directory.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(directory) / file;
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error)) {
#if defined(_WIN32)
        return candidate;
#else
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
#endif
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

const char* LibrarySuffix() {
#if defined(_WIN32)
  return ".dll";
#elif defined(__APPLE__)
  return ".dylib";
#else
  return ".so";
#endif
}

#if defined(_WIN32)

namespace {

std::string SystemErrorText(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

// Arguments arrive narrow, in the code page the C runtime gave them to us.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (size > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// One argument of a command line, written so that the C runtime's splitting
// gives it back unchanged: in quotes, a quote inside escaped with a
// backslash, and the backslashes before a quote (or before the closing one)
// doubled. Backslashes elsewhere stand for themselves.
void AppendArgument(std::wstring& line, const std::wstring& argument) {
  line += L" \"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// An inheritable copy of one of our standard handles for the child; null
// when we have none.
HANDLE InheritableStandardHandle(DWORD which) {
  const HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  const HANDLE self = GetCurrentProcess();
  if (DuplicateHandle(self, own, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS) == 0) return nullptr;
  return copy;
}

void CloseIfOpen(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

}  // namespace

bool ProgramPipe::Open(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string& error) {
  if (process_ != nullptr) {
    error = "a program already runs on this pipe";
    return false;
  }
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (CreatePipe(&readEnd, &writeEnd, &inheritable, 0) == 0) {
    error = "no pipe: " + SystemErrorText(GetLastError());
    return false;
  }
  // The child must not hold the write end, or its input would never end.
  if (SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0) == 0) {
    error = "no pipe: " + SystemErrorText(GetLastError());
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return false;
  }
  const HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE errors = InheritableStandardHandle(STD_ERROR_HANDLE);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = nowhere == INVALID_HANDLE_VALUE ? nullptr : nowhere;
  startup.hStdError = errors;
  // The program's own name comes first, in quotes and as it stands: a
  // Windows path holds no quote, and the C runtime reads the first word
  // without escapes.
  const std::wstring path = program.wstring();
  std::wstring commandLine = L"\"" + path + L"\"";
  for (const std::string& argument : arguments) AppendArgument(commandLine, Widen(argument));
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &started);
  const DWORD createError = GetLastError();
  CloseHandle(readEnd);
  CloseIfOpen(nowhere);
  CloseIfOpen(errors);
  if (created == 0) {
    CloseHandle(writeEnd);
    error = "cannot start " + program.string() + ": " + SystemErrorText(createError);
    return false;
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  input_ = writeEnd;
  return true;
}

bool ProgramPipe::Write(std::string_view text) {
  if (input_ == nullptr) return false;
  while (!text.empty()) {
    // WriteFile takes at most a DWORD's worth at once.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (WriteFile(input_, text.data(), chunk, &written, nullptr) == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

int ProgramPipe::Close() {
  if (input_ != nullptr) {
    CloseHandle(input_);
    input_ = nullptr;
  }
  if (process_ == nullptr) return -1;
  DWORD code = 0;
  const bool waited = WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 &&
                      GetExitCodeProcess(process_, &code) != 0;
  CloseHandle(process_);
  process_ = nullptr;
  return waited ? static_cast<int>(code) : -1;
}

#else

namespace {

static_assert(std::is_same_v<pid_t, int>, "a process id is kept as an int");

std::string ErrnoText(int code) { return std::generic_category().message(code); }

}  // namespace

bool ProgramPipe::Open(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string& error) {
  if (process_ != -1) {
    error = "a program already runs on this pipe";
    return false;
  }
  // Both ends close on exec: the read end reaches the child as its standard
  // input through dup2, which clears the flag, and the child must not hold
  // the write end, or its input would never end.
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = "no pipe: " + ErrnoText(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  int result = posix_spawn_file_actions_init(&actions);
  if (result == 0) {
    result = posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    if (result == 0) result = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The program's own name comes first, as the path it was found under.
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program.string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t process = -1;
    if (result == 0) result = posix_spawn(&process, words.front().c_str(), &actions, nullptr, argv.data(), environ);
    if (result == 0) process_ = process;
    (void)posix_spawn_file_actions_destroy(&actions);  // fails only for actions never set up
  }
  (void)close(ends[0]);  // the child's end, nothing written through it: nothing to lose
  if (result != 0) {
    (void)close(ends[1]);
    error = "cannot start " + program.string() + ": " + ErrnoText(result);
    return false;
  }
  input_ = ends[1];
  return true;
}

bool ProgramPipe::Write(std::string_view text) {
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

int ProgramPipe::Close() {
  if (input_ != -1) {
    (void)close(input_);  // the program sees its input end either way
    input_ = -1;
  }
  if (process_ == -1) return -1;
  int status = 0;
  pid_t waited = -1;
  do {
    waited = waitpid(process_, &status, 0);
  } while (waited == -1 && errno == EINTR);
  process_ = -1;
  if (waited == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

#endif

ProgramPipe::~ProgramPipe() { (void)Close(); }  // no one is left to hear the status

}  // namespace rg::host
