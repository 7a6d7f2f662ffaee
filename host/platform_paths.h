// The few things about the running system the host needs beyond the standard
// library, one implementation per platform.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace rg::host {

// The folder that holds this program; empty when the system will not say.
std::filesystem::path ProgramDirectory();

// The full path of `program` ("gnuplot") found on PATH, with the platform's
// program suffix; nothing when it is not installed.
std::optional<std::filesystem::path> FindProgram(const std::string& program);

// A library file name for this platform: "rotational_ground" becomes
// "rotational_ground.so" or "rotational_ground.dll".
std::string LibraryFileName(const std::string& stem);
const char* LibrarySuffix();

// A pipe to a program's standard input (popen), closed by PipeClose, which
// returns the program's exit status.
std::FILE* PipeOpen(const std::string& command);
int PipeClose(std::FILE* pipe);

// The command-line form of `path`, quoted for the platform's shell.
std::string ShellQuote(const std::string& text);

}  // namespace rg::host
