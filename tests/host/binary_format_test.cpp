// The loader's first look at a module file: which format, width and machine
// its header names, and the one phrase the checker prints when this platform
// cannot load it.
#include "kit/binary_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rg::host {
namespace {

using Bytes = std::vector<unsigned char>;

void PutU16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<unsigned char>(value & 0xff);
  bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
}

// An ELF header as far as the sniffer reads it.
Bytes Elf(unsigned char elfClass, std::uint16_t type, std::uint16_t machine) {
  Bytes bytes(64, 0);
  bytes[0] = 0x7f, bytes[1] = 'E', bytes[2] = 'L', bytes[3] = 'F';
  bytes[4] = elfClass;         // 1: 32-bit, 2: 64-bit
  bytes[5] = 1;                // little-endian
  bytes[6] = 1;                // version
  PutU16(bytes, 16, type);     // e_type: 2 executable, 3 shared object
  PutU16(bytes, 18, machine);  // e_machine: 3 i386, 62 x86-64, 183 AArch64
  return bytes;
}

// A DOS stub whose e_lfanew (0x3C) points to a PE header at 0x80.
Bytes Pe(std::uint16_t machine, std::uint16_t characteristics) {
  Bytes bytes(0x100, 0);
  bytes[0] = 'M', bytes[1] = 'Z';
  bytes[0x3c] = 0x80;                         // e_lfanew
  bytes[0x80] = 'P', bytes[0x81] = 'E';       // "PE\0\0"
  PutU16(bytes, 0x84, machine);               // 0x8664 x86-64, 0x014c i386
  PutU16(bytes, 0x80 + 22, characteristics);  // 0x2000: a DLL
  return bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct SniffCase {
  const char* label;
  Bytes head;
  BinaryFormat format;
  int bits;
  const char* machine;
  bool isLibrary;
  bool truncated;
};

TEST(SniffBinary, TellsFormatWidthMachineAndKindFromTheHeader) {
  Bytes dosOnly = Pe(0x8664, 0x2022);
  dosOnly[0x80] = 'X';  // e_lfanew points at no PE signature
  Bytes peCut = Pe(0x8664, 0x2022);
  peCut.resize(0x88);  // the PE header starts but its fields are missing
  const SniffCase cases[] = {
      {"ELF 64-bit x86-64 shared object", Elf(2, 3, 62), BinaryFormat::kElf, 64, "x86-64", true, false},
      {"ELF 64-bit x86-64 executable", Elf(2, 2, 62), BinaryFormat::kElf, 64, "x86-64", false, false},
      {"ELF 32-bit i386 shared object", Elf(1, 3, 3), BinaryFormat::kElf, 32, "i386", true, false},
      {"ELF 64-bit AArch64 shared object", Elf(2, 3, 183), BinaryFormat::kElf, 64, "AArch64", true, false},
      {"ELF cut after its magic", Bytes{0x7f, 'E', 'L', 'F', 2, 1}, BinaryFormat::kElf, 0, "", false, true},
      {"PE 64-bit x86-64 DLL", Pe(0x8664, 0x2022), BinaryFormat::kPe, 64, "x86-64", true, false},
      {"PE 64-bit x86-64 program", Pe(0x8664, 0x0022), BinaryFormat::kPe, 64, "x86-64", false, false},
      {"PE 32-bit i386 DLL", Pe(0x014c, 0x2102), BinaryFormat::kPe, 32, "i386", true, false},
      {"DOS stub without a PE header", dosOnly, BinaryFormat::kUnknown, 0, "", false, false},
      {"PE header cut short", peCut, BinaryFormat::kPe, 0, "", false, true},
      {"Mach-O 64-bit", Bytes{0xcf, 0xfa, 0xed, 0xfe, 7, 0, 0, 1}, BinaryFormat::kMachO, 64, "", false, false},
      {"text", Text("#!/bin/sh\necho hello\n"), BinaryFormat::kUnknown, 0, "", false, false},
      {"empty", Bytes{}, BinaryFormat::kUnknown, 0, "", false, false},
  };
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(c.label);
    const BinaryInfo info = SniffBinary(c.head);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.bits, c.bits);
    EXPECT_EQ(info.machine, c.machine);
    EXPECT_EQ(info.isLibrary, c.isLibrary);
    EXPECT_EQ(info.truncated, c.truncated);
  }
}

TEST(PlatformMismatch, NamesWhatIsWrongWithAFileThisPlatformCannotLoad) {
  const bool onWindows = NativeBinary().format == BinaryFormat::kPe;
  const Bytes native = onWindows ? Pe(0x8664, 0x2022) : Elf(2, 3, 62);
  const Bytes foreign = onWindows ? Elf(2, 3, 62) : Pe(0x8664, 0x2022);
  const Bytes nativeProgram = onWindows ? Pe(0x8664, 0x0022) : Elf(2, 2, 62);
  const Bytes native32 = onWindows ? Pe(0x014c, 0x2102) : Elf(1, 3, 3);
  Bytes nativeCut = native;
  nativeCut.resize(onWindows ? 0x88 : 12);
  struct Case {
    const char* label;
    Bytes head;
    const char* phrase;  // empty: loadable
  };
  const Case cases[] = {
      {"a library of this platform", native, ""},
      {"a library of the other platform", foreign, "built for another platform"},
      {"a program", nativeProgram, "is a program, not a library"},
      {"a library for another machine", native32, "is built for another machine"},
      {"a cut header", nativeCut, "is cut short"},
      {"text", Text("not a library\n"), "is a text file"},
      {"binary garbage", Bytes{0x00, 0x01, 0x02, 0xff, 0xfe}, "is not a loadable library"},
      {"an empty file", Bytes{}, "is an empty file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string mismatch = PlatformMismatch(SniffBinary(c.head), c.head);
    if (std::string(c.phrase).empty()) {
      EXPECT_EQ(mismatch, "");
    } else {
      EXPECT_NE(mismatch.find(c.phrase), std::string::npos) << mismatch;
    }
  }
  // The other platform's library is named for what it is.
  const std::string foreignText = PlatformMismatch(SniffBinary(foreign), foreign);
  EXPECT_NE(foreignText.find(onWindows ? "Linux shared object" : "Windows DLL"), std::string::npos) << foreignText;
}

}  // namespace
}  // namespace rg::host
