// The few things about the running system the host needs beyond the standard
// library, one implementation per platform. The host's text is UTF-8 on
// every platform; paths are made from it and shown as it here, never
// through a narrow std::filesystem::path conversion, which on Windows goes
// through the ANSI code page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rg::host {

// The path named by UTF-8 text, and a path as UTF-8 text.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

// This program's own path; empty when the system will not say.
std::filesystem::path ProgramPath();

// The folder that holds this program; empty when the system will not say.
std::filesystem::path ProgramDirectory();

// The folders where a module named by its bare name is looked for after the
// netlist's own: this program's folder, where the build puts the modules,
// and on Linux the module folder of an installed tree, lib/rotational-ground/
// beside its bin/. Empty when the system will not say where this program is.
std::vector<std::filesystem::path> ProgramModuleFolders();

// The module library that a netlist's module line or the command line names
// as `written` (UTF-8): a path from the root as it stands; any other from
// `base` (the netlist's folder, or the current one); a bare name also in
// ProgramModuleFolders(). In each place it is looked for as written and
// with LibrarySuffix() appended, unless it already ends in it. Nothing when
// it is nowhere; `tried` gets each candidate looked at, as UTF-8.
std::optional<std::filesystem::path> FindModuleLibrary(const std::string& written, const std::filesystem::path& base,
                                                       std::vector<std::string>& tried);

// The full path of `program` ("gnuplot") found on PATH, with the platform's
// program suffix; nothing when it is not installed.
std::optional<std::filesystem::path> FindProgram(const std::string& program);

// The file name suffix of a library on this platform: ".so" or ".dll".
const char* LibrarySuffix();

}  // namespace rg::host
