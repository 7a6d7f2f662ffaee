// A module library loaded by path, as a host loads one: dlopen on POSIX,
// LoadLibrary on Windows, behind one small class so that nothing else in the
// host knows the platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace rg::host {

// Any exported function, before the caller casts it to its real type.
using AnyFunction = void (*)();

class ModuleLibrary {
 public:
  ModuleLibrary() = default;
  ~ModuleLibrary();
  ModuleLibrary(ModuleLibrary&& other) noexcept;
  ModuleLibrary& operator=(ModuleLibrary&& other) noexcept;
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // Loads the library at `path`. On failure returns nothing and sets `error`
  // to a phrase that completes "PATH ...": "does not exist", "is a text
  // file, not a shared object for Linux", "could not be loaded: <loader's
  // reason>". The file's header is examined before the platform loader sees
  // it, so a library built for another platform is named as such.
  static std::optional<ModuleLibrary> Open(const std::filesystem::path& path, std::string& error);

  // The exported function `name`, or null when the library does not export it.
  AnyFunction Function(const char* name) const;

  // What the header says the file is, e.g. "ELF 64-bit x86-64 shared object".
  const std::string& description() const { return description_; }
  const std::filesystem::path& path() const { return path_; }
  // The platform's own handle of the loaded library (dlopen's or HMODULE).
  void* native() const { return handle_; }

 private:
  void* handle_ = nullptr;
  std::filesystem::path path_;
  std::string description_;
};

}  // namespace rg::host
