#include "kit/output_file.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#endif

#include "kit/platform_paths.h"
#include "kit/windows_text.h"

namespace rg::host {
namespace {

constexpr int kTemporaryNameTries = 100;

#if !defined(_WIN32)
// The temporary files alive now, so that a run stopped by a signal (Ctrl-C,
// kill, a closed terminal) leaves no half-written file behind. A handler may
// not allocate, so the paths sit in a fixed table.
constexpr std::size_t kMaxLiveTemporaries = 4;
constexpr std::size_t kMaxTemporaryPathBytes = 4096;
struct LiveTemporary {
  std::atomic<bool> used{false};
  std::array<char, kMaxTemporaryPathBytes> path{};
};
std::array<LiveTemporary, kMaxLiveTemporaries> liveTemporaries;

extern "C" void RemoveTemporariesAndStop(int signalNumber) {
  for (LiveTemporary& live : liveTemporaries) {
    if (live.used.load()) (void)unlink(live.path.data());
  }
  (void)signal(signalNumber, SIG_DFL);
  (void)raise(signalNumber);
}

void HandleStopSignals() {
  static const bool installed = [] {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      // A signal the caller chose to ignore stays ignored.
      if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      struct sigaction stop {};
      stop.sa_handler = RemoveTemporariesAndStop;
      sigemptyset(&stop.sa_mask);
      (void)sigaction(signalNumber, &stop, nullptr);
    }
    // Past a file size limit the write fails with EFBIG and the run stops
    // through its own error path, which removes the temporary file, instead
    // of the process being killed with the file left behind.
    (void)signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)installed;
}

// The slot that names `path` until Forget, or -1 when the table is full or
// the path too long (the file is then only removed on the ordinary paths).
int Remember(const std::filesystem::path& path) {
  HandleStopSignals();
  const std::string text = Utf8FromPath(path);
  if (text.size() >= kMaxTemporaryPathBytes) return -1;
  for (std::size_t slot = 0; slot < liveTemporaries.size(); ++slot) {
    LiveTemporary& live = liveTemporaries[slot];
    if (live.used.load()) continue;
    std::memcpy(live.path.data(), text.c_str(), text.size() + 1);
    live.used.store(true);
    return static_cast<int>(slot);
  }
  return -1;
}

void Forget(int slot) {
  if (slot >= 0) liveTemporaries[static_cast<std::size_t>(slot)].used.store(false);
}
#else
// Windows ends a program on Ctrl-C without running handlers of this kind;
// the temporary file's name marks it as one.
int Remember(const std::filesystem::path&) { return -1; }
void Forget(int) {}
#endif

std::string SystemText(int error) { return std::generic_category().message(error); }

class FileWriter final : public ByteWriter {
 public:
  explicit FileWriter(std::FILE* file) : file_(file) {}
  ~FileWriter() override {
    if (file_ != nullptr) (void)std::fclose(file_);
  }

  bool Write(std::string_view bytes) override {
    if (error_ != 0 || file_ == nullptr) return false;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Record();
    return error_ == 0;
  }

  bool Finish() override {
    if (file_ == nullptr) return error_ == 0;
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) Record();
    errno = 0;
    if (std::fclose(file_) != 0) Record();
    file_ = nullptr;
    return error_ == 0;
  }

  std::string Failure() const override { return error_ == 0 ? "" : SystemText(error_); }

 private:
  void Record() {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  }

  std::FILE* file_;
  int error_ = 0;
};

// A stream says only that it failed; the system's reason, when the write
// underneath it set one (a closed standard output, a pipe whose reader has
// gone), is taken from errno as the failure happens.
class OstreamWriter final : public ByteWriter {
 public:
  explicit OstreamWriter(std::ostream& out) : out_(out) {}
  bool Write(std::string_view bytes) override {
    errno = 0;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Record();
  }
  bool Finish() override {
    errno = 0;
    out_.flush();
    return Record();
  }
  std::string Failure() const override { return error_ == 0 ? "" : SystemText(error_); }

 private:
  bool Record() {
    if (out_) return true;
    if (error_ == 0) error_ = errno;
    return false;
  }

  std::ostream& out_;
  int error_ = 0;
};

#if defined(_WIN32)
// NUL is Windows' device that swallows everything, in any folder and case.
bool IsNullDevice(const std::filesystem::path& path) {
  std::wstring name = path.filename().wstring();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return name == L"nul";
}
#endif

// Creates `path` only when nothing stands there yet; nullptr with errno set
// otherwise.
std::FILE* CreateNew(const std::filesystem::path& path) {
#if defined(_WIN32)
  const int descriptor = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
#else
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) close(descriptor);
#endif
  return file;
}

std::FILE* OpenDirect(const std::filesystem::path& path) {
#if defined(_WIN32)
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

// Moves `from` over `to` in one step, replacing a file that stands there.
bool Replace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) {
#if defined(_WIN32)
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
  why = WindowsErrorText(GetLastError());
  return false;
#else
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (!error) return true;
  why = error.message();
  return false;
#endif
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& target, std::string role)
    : role_(std::move(role)), shown_(Utf8FromPath(target)), target_(target) {
  const auto fail = [this](const std::string& cause) { throw OutputError(Prefix() + cause); };
#if defined(_WIN32)
  if (IsNullDevice(target)) {
    direct_ = true;
    return;
  }
#endif
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(target, error);  // through links
  if (std::filesystem::exists(status)) {
    if (std::filesystem::is_directory(status)) fail("is a directory; name a file to write");
    if (!std::filesystem::is_regular_file(status)) {
      direct_ = true;  // a device, a pipe or a socket
      return;
    }
    // A link stays a link: the file it names is the one replaced.
    std::filesystem::path resolved = std::filesystem::canonical(target, error);
    if (!error) target_ = std::move(resolved);
  } else if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) {
    fail("is a symbolic link to nothing; name the file itself");
  }

  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  if (!std::filesystem::is_directory(folder, error)) fail("the folder " + Utf8FromPath(folder) + " does not exist");
  if (target_.filename().empty()) fail("names a folder, not a file");

  std::random_device seed;
  std::mt19937_64 random(seed());
  int why = 0;
  for (int attempt = 0; attempt < kTemporaryNameTries && created_ == nullptr; ++attempt) {
    const std::filesystem::path candidate = folder / PathFromUtf8("." + Utf8FromPath(target_.filename()) + "." +
                                                                  std::to_string(random() % 1000000000u) + ".tmp");
    errno = 0;
    created_ = CreateNew(candidate);
    if (created_ != nullptr) {
      temporary_ = candidate;
      liveSlot_ = Remember(temporary_);
    } else {
      why = errno;
      if (why != EEXIST) break;
    }
  }
  if (created_ == nullptr) {
    fail("cannot create a file in " + Utf8FromPath(folder) + " (" + SystemText(why == 0 ? EIO : why) + ")");
  }
  // The file keeps the permissions it had.
  if (std::filesystem::exists(status)) {
    std::filesystem::permissions(temporary_, status.permissions(), error);
  }
}

OutputFile::~OutputFile() {
  if (created_ != nullptr) (void)std::fclose(created_);
  if (!temporary_.empty() && !committed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
  Forget(liveSlot_);
}

std::unique_ptr<ByteWriter> OutputFile::OpenWriter() {
  if (!direct_) {
    if (created_ == nullptr) throw OutputError(Prefix() + "is already being written");
    std::FILE* file = created_;
    created_ = nullptr;
    return std::make_unique<FileWriter>(file);
  }
  errno = 0;
  std::FILE* file = OpenDirect(target_);
  if (file == nullptr) throw OutputError(Prefix() + "cannot be opened (" + SystemText(errno == 0 ? EIO : errno) + ")");
  return std::make_unique<FileWriter>(file);
}

const std::filesystem::path& OutputFile::HandOver() {
  if (created_ != nullptr) (void)std::fclose(created_);
  created_ = nullptr;
  return writePath();
}

void OutputFile::Commit() {
  if (direct_ || committed_) return;
  HandOver();
  std::string why;
  if (!Replace(temporary_, target_, why)) throw OutputError(Prefix() + "cannot be put in place (" + why + ")");
  committed_ = true;
}

std::unique_ptr<ByteWriter> StreamWriter(std::ostream& out) { return std::make_unique<OstreamWriter>(out); }

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace rg::host
