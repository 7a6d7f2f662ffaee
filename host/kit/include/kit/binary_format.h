// What kind of file a module path names, told from its first bytes, so that a
// host can say "a Windows DLL, not a library for Linux" instead of passing on
// a loader's terse complaint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rg::host {

enum class BinaryFormat { kUnknown, kElf, kPe, kMachO };

struct BinaryInfo {
  BinaryFormat format = BinaryFormat::kUnknown;
  int bits = 0;            // 32 or 64; 0 when not known
  std::string machine;     // "x86-64", "i386", "AArch64", ...; empty when not known
  bool isLibrary = false;  // an ELF shared object or a PE DLL
  bool truncated = false;  // the header ends before the fields it names
};

// Bytes a caller should read from the start of a file for SniffBinary: enough
// for the DOS stub's pointer and a PE header right behind a typical stub.
inline constexpr std::size_t kSniffBytes = 4096;

BinaryInfo SniffBinary(std::span<const unsigned char> head);

// The binary format, width and machine of this program's own platform.
BinaryInfo NativeBinary();

// Empty when `info` describes a library this platform can load; otherwise
// what is wrong, as a phrase such as "is a Windows DLL (PE, 64-bit x86-64),
// not a shared object for Linux".
std::string PlatformMismatch(const BinaryInfo& info, std::span<const unsigned char> head);

// "ELF 64-bit x86-64 shared object" and the like.
std::string DescribeBinary(const BinaryInfo& info);

}  // namespace rg::host
