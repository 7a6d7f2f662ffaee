/*
 * Loads a module's shared library and owns the system's handle to it until the object is
 * destroyed. Open goes from cheap checks to the real load: the path exists, is no directory, can
 * be read, and its first bytes fit this platform; only then does the loader see it. Addresses from
 * Function are usable only while the object holding the handle lives.
 */
#include "kit/module_library.h"

#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/binary_format.h"
#include "kit/windows_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace rg::host {
namespace {

// Failure shows in `error`, not in the result: an empty file also gives an empty vector, but no
// error.
std::vector<unsigned char> ReadHead(const std::filesystem::path& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot be read";
    return {};
  }
  std::vector<unsigned char> head(kSniffBytes);
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than kSniffBytes ends the read early; gcount() says how many bytes are real,
  // and the zero padding is dropped.
  head.resize(static_cast<std::size_t>(file.gcount()));
  return head;
}

}  // namespace

ModuleLibrary::~ModuleLibrary() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

// The source is left with a null handle, so its destructor unloads nothing.
ModuleLibrary::ModuleLibrary(ModuleLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      description_(std::move(other.description_)) {}

ModuleLibrary& ModuleLibrary::operator=(ModuleLibrary&& other) noexcept {
  if (this != &other) {
    // `old` takes the library held so far and unloads it at the end of this block. Without the
    // self-assignment test, that would unload the very library being kept.
    ModuleLibrary old(std::move(*this));
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    description_ = std::move(other.description_);
  }
  return *this;
}

std::optional<ModuleLibrary> ModuleLibrary::Open(const std::filesystem::path& path, std::string& error) {
  std::error_code status;
  const std::filesystem::file_status kind = std::filesystem::status(path, status);
  if (!std::filesystem::exists(kind)) {
    error = "does not exist";
    return std::nullopt;
  }
  if (std::filesystem::is_directory(kind)) {
    error = "is a directory, not a library";
    return std::nullopt;
  }
  const std::vector<unsigned char> head = ReadHead(path, error);
  // ReadHead sets `error` only on failure, so the caller must pass it in empty; text left from
  // before would count as a failed read.
  if (!error.empty()) return std::nullopt;
  const BinaryInfo info = SniffBinary(head);
  error = PlatformMismatch(info, head);
  if (!error.empty()) return std::nullopt;

  // A bare file name would send the loader searching its own paths; an
  // absolute path loads exactly this file.
  const std::filesystem::path absolute = std::filesystem::absolute(path, status);
  // Its handle stays null until the load succeeds, so returning early unloads nothing.
  ModuleLibrary library;
  library.path_ = path;
  library.description_ = DescribeBinary(info);
#if defined(_WIN32)
  // No dialog box for a failed load; the module's own dependencies are looked
  // for beside it first.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // The error mode belongs to the whole process, so it is restored whether or not the load worked.
  SetErrorMode(previousMode);
  if (module == nullptr) {
    error = "could not be loaded: " + WindowsErrorText(GetLastError());
    return std::nullopt;
  }
  library.handle_ = module;
#else
  // Clears any earlier error, so the reason read below belongs to this load.
  dlerror();
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call;
  // RTLD_LOCAL keeps modules that export the same names apart.
  void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = std::string("could not be loaded: ") + (reason != nullptr ? reason : "unknown reason");
    return std::nullopt;
  }
  library.handle_ = handle;
#endif
  return library;
}

// Null when no library is held or the name is not exported.
AnyFunction ModuleLibrary::Function(const char* name) const {
  if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
  // void (*)() is the generic function type: every function type converts to
  // it without a cast-function-type warning.
  return reinterpret_cast<AnyFunction>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return reinterpret_cast<AnyFunction>(dlsym(handle_, name));
#endif
}

}  // namespace rg::host
