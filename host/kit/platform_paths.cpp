/*
 * Converts paths to and from UTF-8, finds the running program on disk, and searches for module
 * libraries and executables. The program's path yields its directory, which yields the folders
 * that the module search falls back on for bare names. Nothing is cached, so each call asks the
 * system afresh. A failed search comes back as an empty path, list or optional, not as an
 * exception carrying the system's error.
 */
#include "kit/platform_paths.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace rg::host {

std::filesystem::path PathFromUtf8(std::string_view text) {
  // The char8_t string tells the path that the bytes are UTF-8; a plain char string would be read
  // in the native narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path ProgramPath() {
#if defined(_WIN32)
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A result equal to the buffer's size means the path was cut, so the loop doubles the buffer,
    // from 260 to 520 and so on, until there is room to spare.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self;
#endif
}

std::filesystem::path ProgramDirectory() { return ProgramPath().parent_path(); }

// Where the modules lie from an installed program's folder: set by the build
// from the install layout (host/CMakeLists.txt), which alone knows it.
#ifndef RG_HOST_INSTALLED_MODULE_FOLDER
#error "RG_HOST_INSTALLED_MODULE_FOLDER is set by the build"
#endif

std::vector<std::filesystem::path> ProgramModuleFolders() {
  const std::filesystem::path program = ProgramDirectory();
  // An empty folder joined with a name would give a relative path, and the search would then look
  // in the current directory.
  if (program.empty()) return {};
  std::vector<std::filesystem::path> folders{program};
#if !defined(_WIN32)
  // On Windows an installation puts the modules beside the programs.
  folders.push_back((program / RG_HOST_INSTALLED_MODULE_FOLDER).lexically_normal());
#endif
  return folders;
}

// The order decides which file wins: base comes before the program's folders, and in each folder
// the name as written before the name with the suffix. On Linux "gfx" tries base/gfx, then
// base/gfx.so, then the same pair beside the program. Misses are appended to tried, which isn't
// cleared first.
std::optional<std::filesystem::path> FindModuleLibrary(const std::string& written, const std::filesystem::path& base,
                                                       std::vector<std::string>& tried) {
  const std::filesystem::path path = PathFromUtf8(written);
  std::vector<std::filesystem::path> folders;
  // A path from the root names its place on its own; on Windows one without a
  // drive (\dir\x.dll, or /dir/x.dll under Wine) is on the current drive.
  if (path.is_absolute() || path.has_root_directory()) {
    // One empty folder gives the loop below a single round, with the name used as it stands.
    folders.emplace_back();
  } else {
    folders.push_back(base);
    // Only a bare name reaches the program's folders; "sub/gfx" is looked up under base alone.
    if (!path.has_parent_path()) {
      for (const std::filesystem::path& folder : ProgramModuleFolders()) folders.push_back(folder);
    }
  }
  const bool suffixed = path.has_extension() && path.extension() == LibrarySuffix();
  for (const std::filesystem::path& folder : folders) {
    for (const std::filesystem::path& name : {path, PathFromUtf8(written + LibrarySuffix())}) {
      const std::filesystem::path candidate = folder.empty() ? name : folder / name;
      std::error_code error;
      if (std::filesystem::exists(candidate, error)) return candidate;
      tried.push_back(Utf8FromPath(candidate));
      // The name already ends in the suffix, so a doubled one such as gfx.so.so isn't tried.
      if (suffixed) break;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> FindProgram(const std::string& program) {
#if defined(_WIN32)
  const wchar_t* path = _wgetenv(L"PATH");
  if (path == nullptr) return std::nullopt;
  constexpr wchar_t kSeparator = L';';
  const std::filesystem::path file = PathFromUtf8(program + ".exe");
  const std::wstring entries = path;
#else
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  constexpr char kSeparator = ':';
  const std::filesystem::path file = program;
  const std::string entries = path;
#endif
  std::size_t start = 0;
  while (start <= entries.size()) {
    std::size_t end = entries.find(kSeparator, start);
    if (end == entries.npos) end = entries.size();
    const auto directory = entries.substr(start, end - start);
    // An empty entry, as in "/bin::/usr/bin", is skipped and doesn't stand for the current
    // directory.
    if (!directory.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(directory) / file;
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error)) {
#if defined(_WIN32)
        return candidate;
#else
        // A regular file that we may not execute doesn't end the search; a later directory can
        // still supply the program.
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

}  // namespace rg::host
