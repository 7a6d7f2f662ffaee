// The process layer on Windows, on the wide API alone.
#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "kit/platform_paths.h"
#include "kit/process.h"
#include "kit/windows_text.h"

namespace rg::host {

namespace {

void CloseIfOpen(void*& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// A pipe with the child's end inheritable and ours not, so that the child
// never holds our end (its input would then never end, or our reads never).
bool MakePipe(bool childReads, HANDLE& childEnd, HANDLE& ownEnd, std::string& error) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (CreatePipe(&readEnd, &writeEnd, &inheritable, static_cast<DWORD>(kProcessPipeBytes)) == 0) {
    error = "no pipe: " + WindowsErrorText(GetLastError());
    return false;
  }
  childEnd = childReads ? readEnd : writeEnd;
  ownEnd = childReads ? writeEnd : readEnd;
  if (SetHandleInformation(ownEnd, HANDLE_FLAG_INHERIT, 0) == 0) {
    error = "no pipe: " + WindowsErrorText(GetLastError());
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return false;
  }
  return true;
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

HANDLE NullDevice(bool forWriting) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE device = CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return device == INVALID_HANDLE_VALUE ? nullptr : device;
}

// The child's handle for one of its standard streams, and ours for a pipe.
bool ConnectStream(ProcessStream stream, DWORD which, bool childReads, HANDLE& childEnd, HANDLE& ownEnd,
                   std::string& error) {
  switch (stream) {
    case ProcessStream::kInherited: childEnd = InheritableStandardHandle(which); return true;
    case ProcessStream::kNowhere: childEnd = NullDevice(!childReads); return true;
    case ProcessStream::kPipe: return MakePipe(childReads, childEnd, ownEnd, error);
  }
  return true;
}

bool SameName(std::wstring_view entry, const std::wstring& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  // Windows' variable names do not tell case apart.
  return std::equal(name.begin(), name.end(), entry.begin(),
                    [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); });
}

// Our environment with `changes` made, as the block CreateProcessW takes;
// empty when there are none, so that the child gets ours.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes) {
  if (changes.empty()) return {};
  std::vector<std::wstring> entries;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.emplace_back(entry);
  }
  if (own != nullptr) FreeEnvironmentStringsW(own);
  for (const auto& [name, value] : changes) {
    const std::wstring wideName = WideFromUtf8(name);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::wstring& entry) { return SameName(entry, wideName); }),
                  entries.end());
    entries.push_back(wideName + L"=" + WideFromUtf8(value));
  }
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  return block + L'\0';
}

// A job that ends every process in it once its last handle closes; null,
// with `problem` saying why, when the system gives none.
HANDLE KillingJob(std::string& problem) {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    problem = "no job object: " + WindowsErrorText(GetLastError());
    return nullptr;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) == 0) {
    problem = "a job object that would not end its processes: " + WindowsErrorText(GetLastError());
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

bool Process::Start(const ProcessStart& start, std::string& error) {
  if (process_ != nullptr) {
    error = "a program already runs here";
    return false;
  }
  HANDLE childInput = nullptr;
  HANDLE childOutput = nullptr;
  HANDLE childError = nullptr;
  HANDLE ownInput = nullptr;
  HANDLE ownOutput = nullptr;
  HANDLE ownError = nullptr;
  HANDLE childChannel = nullptr;
  HANDLE ownChannel = nullptr;
  const bool streams = ConnectStream(start.input, STD_INPUT_HANDLE, true, childInput, ownInput, error) &&
                       ConnectStream(start.output, STD_OUTPUT_HANDLE, false, childOutput, ownOutput, error) &&
                       ConnectStream(start.error, STD_ERROR_HANDLE, false, childError, ownError, error) &&
                       (start.channelVariable.empty() || MakePipe(false, childChannel, ownChannel, error));
  jobProblem_.clear();
  HANDLE job = start.job ? KillingJob(jobProblem_) : nullptr;
  BOOL created = FALSE;
  DWORD createError = 0;
  PROCESS_INFORMATION started{};
  if (streams) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childError;
    const std::wstring path = start.program.wstring();
    std::wstring commandLine = WideFromUtf8(WindowsCommandLine(Utf8FromWide(path), start.arguments));
    std::vector<std::pair<std::string, std::string>> changes = start.environment;
    if (childChannel != nullptr) {
      changes.emplace_back(start.channelVariable, std::to_string(reinterpret_cast<std::uintptr_t>(childChannel)));
    }
    std::wstring environment = EnvironmentBlock(changes);
    // The program shares our console: a console of its own would be one more
    // process (under Wine one that outlives a program that was stopped, and
    // holds the pipes it was given). It starts suspended when it is to run in
    // a job, so that nothing it starts can run outside the job.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (job != nullptr ? CREATE_SUSPENDED : 0);
    created = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                             environment.empty() ? nullptr : environment.data(), nullptr, &startup, &started);
    createError = GetLastError();
  }
  // The child holds its own copies now.
  for (HANDLE* handle : {&childInput, &childOutput, &childError, &childChannel}) CloseIfOpen(*handle);
  if (created == 0) {
    for (HANDLE* handle : {&ownInput, &ownOutput, &ownError, &ownChannel}) CloseIfOpen(*handle);
    CloseIfOpen(job);
    if (streams) error = "cannot start " + Utf8FromWide(start.program.wstring()) + ": " + WindowsErrorText(createError);
    return false;
  }
  if (job != nullptr) {
    // A system that keeps a process in a job of its own and allows no other
    // (or no nested one) still runs the program, without the job.
    if (AssignProcessToJobObject(job, started.hProcess) == 0) {
      jobProblem_ = "the program could not join its job object: " + WindowsErrorText(GetLastError());
      CloseIfOpen(job);
    }
    (void)ResumeThread(started.hThread);
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  input_ = ownInput;
  output_ = ownOutput;
  error_ = ownError;
  channel_ = ownChannel;
  job_ = job;
  return true;
}

bool Process::Write(std::string_view text) {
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

void Process::CloseInput() { CloseIfOpen(input_); }

void Process::CloseOutput() {
  CloseIfOpen(output_);
  CloseIfOpen(error_);
  CloseIfOpen(channel_);
}

std::ptrdiff_t Process::Read(char* buffer, std::size_t size) {
  if (output_ == nullptr) return -1;
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (ReadFile(output_, buffer, chunk, &got, nullptr) == 0) {
    // The write end closed: the end of what the program writes.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

namespace {

std::ptrdiff_t ReadWithoutWaiting(HANDLE pipe, char* buffer, std::size_t size) {
  if (pipe == nullptr) return -1;
  DWORD available = 0;
  if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) return -1;
  if (available == 0) return 0;
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, available));
  if (ReadFile(pipe, buffer, chunk, &got, nullptr) == 0) return -1;
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace

std::ptrdiff_t Process::ReadAvailable(char* buffer, std::size_t size) {
  return ReadWithoutWaiting(output_, buffer, size);
}

std::ptrdiff_t Process::ReadAvailableError(char* buffer, std::size_t size) {
  return ReadWithoutWaiting(error_, buffer, size);
}

std::ptrdiff_t Process::ReadAvailableChannel(char* buffer, std::size_t size) {
  return ReadWithoutWaiting(channel_, buffer, size);
}

bool Process::WaitFor(std::chrono::milliseconds limit) {
  if (process_ == nullptr) return true;
  return WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

void Process::Kill() {
  if (process_ == nullptr) return;
  if (job_ != nullptr) (void)TerminateJobObject(job_, 0xFFFFFFFFu);
  // A process still starting may not take the first request (Wine); it is
  // asked again until it has ended.
  while (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    (void)TerminateProcess(process_, 0xFFFFFFFFu);
    if (WaitForSingleObject(process_, 100) != WAIT_TIMEOUT) break;
  }
}

int Process::EndOthers() {
  if (job_ == nullptr) return -1;
  // The job's list of processes, not its count: a process that has just
  // ended may still be counted (Wine).
  const DWORD own = process_ != nullptr ? GetProcessId(process_) : 0;
  const auto others = [this, own] {
    struct {
      JOBOBJECT_BASIC_PROCESS_ID_LIST list;
      ULONG_PTR more[255];
    } ids{};
    ids.list.NumberOfAssignedProcesses = 256;
    if (QueryInformationJobObject(job_, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr) == 0) return -1;
    int count = 0;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 256; ++i) {
      if ((i == 0 ? ids.list.ProcessIdList[0] : ids.more[i - 1]) != own) ++count;
    }
    return count;
  };
  // A helper that ends once the program has is given a moment to.
  int count = others();
  for (int wait = 0; count > 0 && wait < 25; ++wait) {
    Sleep(10);
    count = others();
  }
  // Termination only starts here; the job is closed once what it held has
  // ended, so that nothing of the program outlives this call.
  (void)TerminateJobObject(job_, 0xFFFFFFFFu);
  for (int wait = 1; count > 0 && wait <= 500 && others() > 0; ++wait) {
    Sleep(10);
    if (wait % 10 == 0) (void)TerminateJobObject(job_, 0xFFFFFFFFu);
  }
  CloseIfOpen(job_);
  return count;
}

int Process::Wait() {
  CloseInput();
  if (process_ == nullptr) return -1;
  DWORD code = 0;
  const bool waited = WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 &&
                      GetExitCodeProcess(process_, &code) != 0;
  CloseHandle(process_);
  process_ = nullptr;
  return waited ? static_cast<int>(code) : -1;
}

Process::~Process() {
  // The output first: a program blocked writing to a full pipe then ends.
  CloseOutput();
  (void)Wait();       // no one is left to hear the status
  CloseIfOpen(job_);  // ends what the program left running
}

}  // namespace rg::host
#endif
