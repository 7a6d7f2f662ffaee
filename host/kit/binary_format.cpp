/*
 * Recognises ELF, PE and Mach-O files from their first bytes and explains why one cannot be loaded
 * on this host. SniffBinary picks the format by its magic number and fills a BinaryInfo with what
 * the header tells. PlatformMismatch compares that with NativeBinary, the description of the
 * running host, and returns the first difference as a phrase, or an empty string when there is
 * none. Fields that could not be determined stay empty or 0 and are left out of the descriptions.
 */
#include "kit/binary_format.h"

#include <algorithm>
#include <cstring>

namespace rg::host {
namespace {

// Little-endian: the bytes 64 86 give 0x8664. The bounds are not checked, so callers must first
// make sure that offset + 1 lies inside `bytes`.
std::uint16_t ReadU16(std::span<const unsigned char> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t ReadU32(std::span<const unsigned char> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // The cast comes before the shift, because a byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

// Names the e_machine numbers of the ELF format. Others keep their number, so 8 reads "machine 8"
// in a message.
std::string ElfMachine(std::uint16_t machine) {
  switch (machine) {
    case 3: return "i386";
    case 40: return "ARM";
    case 62: return "x86-64";
    case 183: return "AArch64";
    case 243: return "RISC-V";
    default: return "machine " + std::to_string(machine);
  }
}

std::string PeMachine(std::uint16_t machine) {
  switch (machine) {
    case 0x014c: return "i386";
    case 0x8664: return "x86-64";
    case 0xaa64: return "AArch64";
    case 0x01c4: return "ARM";
    default: return "machine " + std::to_string(machine);
  }
}

BinaryInfo SniffElf(std::span<const unsigned char> head) {
  BinaryInfo info;
  info.format = BinaryFormat::kElf;
  // e_ident (16 bytes), e_type at 16, e_machine at 18; little-endian only.
  if (head.size() < 20) {
    info.truncated = true;
    return info;
  }
  // Byte 4 is the ELF class, 1 for 32 bits and 2 for 64. Byte 5 is the byte order, 1 for
  // little-endian. In a big-endian file the two words below would come out with their bytes
  // swapped, so they are not read.
  info.bits = head[4] == 2 ? 64 : head[4] == 1 ? 32 : 0;
  if (head[5] == 1) {
    const std::uint16_t type = ReadU16(head, 16);
    info.isLibrary = type == 3;  // ET_DYN: shared objects (and position-independent programs)
    info.machine = ElfMachine(ReadU16(head, 18));
  } else {
    info.machine = "big-endian";
  }
  return info;
}

BinaryInfo SniffPe(std::span<const unsigned char> head) {
  BinaryInfo info;
  info.format = BinaryFormat::kPe;
  // The DOS header's e_lfanew at 0x3C points to "PE\0\0", the machine word
  // and, 18 bytes further, the characteristics with the DLL bit.
  if (head.size() < 0x40) {
    info.truncated = true;
    return info;
  }
  const std::uint32_t peOffset = ReadU32(head, 0x3C);
  // The first test keeps the subtraction from wrapping around. The 24 bytes are the signature (4)
  // and the COFF header (20), which covers the last read at peOffset + 22. With 256 bytes of head
  // and peOffset 240, 16 are left and the header counts as truncated.
  if (peOffset > head.size() || head.size() - peOffset < 24) {
    info.truncated = true;
    return info;
  }
  if (std::memcmp(head.data() + peOffset, "PE\0\0", 4) != 0) {
    info.format = BinaryFormat::kUnknown;  // a DOS program, or no executable at all
    return info;
  }
  const std::uint16_t machine = ReadU16(head, peOffset + 4);
  const std::uint16_t characteristics = ReadU16(head, peOffset + 22);
  info.machine = PeMachine(machine);
  // The width follows from the machine word, as the optional header is not read. An unlisted
  // machine gets 0, meaning unknown.
  info.bits = machine == 0x8664 || machine == 0xaa64 ? 64 : machine == 0x014c || machine == 0x01c4 ? 32 : 0;
  info.isLibrary = (characteristics & 0x2000) != 0;
  return info;
}

bool StartsWith(std::span<const unsigned char> head, const char* magic, std::size_t length) {
  return head.size() >= length && std::memcmp(head.data(), magic, length) == 0;
}

const char* PlatformName(BinaryFormat format) {
  switch (format) {
    case BinaryFormat::kElf: return "Linux";
    case BinaryFormat::kPe: return "Windows";
    case BinaryFormat::kMachO: return "macOS";
    default: return "this platform";
  }
}

const char* LibraryName(BinaryFormat format) {
  switch (format) {
    case BinaryFormat::kElf: return "shared object";
    case BinaryFormat::kPe: return "DLL";
    case BinaryFormat::kMachO: return "dynamic library";
    default: return "library";
  }
}

// Leaves out what is unknown: "64-bit x86-64", "64-bit", "x86-64" or an empty string.
std::string WidthAndMachine(const BinaryInfo& info) {
  std::string text;
  if (info.bits != 0) text = std::to_string(info.bits) + "-bit";
  if (!info.machine.empty()) text += (text.empty() ? "" : " ") + info.machine;
  return text;
}

// Whether the bytes look like text: what a renamed script or note holds.
bool LooksLikeText(std::span<const unsigned char> head) {
  const std::size_t n = std::min<std::size_t>(head.size(), 256);
  if (n == 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = head[i];
    // Tab to carriage return pass, other control bytes do not. Bytes from 0x80 up pass too, so
    // UTF-8 counts as text, while a zero byte ends the matter.
    if (c < 0x09 || (c > 0x0d && c < 0x20)) return false;
  }
  return true;
}

}  // namespace

BinaryInfo SniffBinary(std::span<const unsigned char> head) {
  // The literal is split because a hex escape takes in all hex digits that follow, and the E of
  // ELF is one.
  if (StartsWith(head,
                 "\x7f"
                 "ELF",
                 4))
    return SniffElf(head);
  if (StartsWith(head, "MZ", 2)) return SniffPe(head);
  // Mach-O thin (both byte orders, 32 and 64 bits) and universal binaries.
  if (head.size() >= 4) {
    // Read as little-endian, the file bytes CF FA ED FE give 0xfeedfacf. The byte-swapped
    // constants match big-endian files, and 0xbebafeca matches the bytes CA FE BA BE of a
    // universal binary. That one holds several architectures, so its width stays 0.
    const std::uint32_t magic = ReadU32(head, 0);
    if (magic == 0xfeedfacfu || magic == 0xfeedfaceu || magic == 0xcffaedfeu || magic == 0xcefaedfeu ||
        magic == 0xbebafecau) {
      BinaryInfo info;
      info.format = BinaryFormat::kMachO;
      info.bits = magic == 0xfeedfacfu || magic == 0xcffaedfeu ? 64 : 0;
      return info;
    }
  }
  return {};
}

// Describes what this host can load, from the macros of its own build. On an architecture not
// listed `machine` stays empty, which switches off the machine comparison in PlatformMismatch.
BinaryInfo NativeBinary() {
  BinaryInfo info;
#if defined(_WIN32)
  info.format = BinaryFormat::kPe;
#elif defined(__APPLE__)
  info.format = BinaryFormat::kMachO;
#else
  info.format = BinaryFormat::kElf;
#endif
  info.bits = static_cast<int>(sizeof(void*) * 8);
#if defined(__x86_64__) || defined(_M_X64)
  info.machine = "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
  info.machine = "i386";
#elif defined(__aarch64__) || defined(_M_ARM64)
  info.machine = "AArch64";
#endif
  info.isLibrary = true;
  return info;
}

// Gives texts such as "PE 32-bit i386 DLL". Mach-O gets no closing word, because SniffBinary does
// not read its file type.
std::string DescribeBinary(const BinaryInfo& info) {
  std::string kind;
  switch (info.format) {
    case BinaryFormat::kElf: kind = "ELF"; break;
    case BinaryFormat::kPe: kind = "PE"; break;
    case BinaryFormat::kMachO: kind = "Mach-O"; break;
    default: return "unknown format";
  }
  const std::string width = WidthAndMachine(info);
  if (!width.empty()) kind += " " + width;
  if (info.format == BinaryFormat::kElf) kind += info.isLibrary ? " shared object" : " executable";
  if (info.format == BinaryFormat::kPe) kind += info.isLibrary ? " DLL" : " program";
  return kind;
}

// The phrase starts with a verb, so the caller puts the file's name in front. The order of the
// tests matters: the later ones rely on fields that an empty, unknown or truncated header does not
// supply.
std::string PlatformMismatch(const BinaryInfo& info, std::span<const unsigned char> head) {
  const BinaryInfo native = NativeBinary();
  const std::string wanted = std::string("a ") + LibraryName(native.format) + " for " + PlatformName(native.format);
  if (head.empty()) return "is an empty file, not " + wanted;
  if (info.format == BinaryFormat::kUnknown) {
    if (LooksLikeText(head)) return "is a text file, not " + wanted;
    return "is not a loadable library (no ELF, PE or Mach-O header), not " + wanted;
  }
  if (info.truncated) return "is cut short: its " + DescribeBinary(info) + " header is incomplete";
  if (info.format != native.format) {
    std::string what = std::string(PlatformName(info.format)) + " " + LibraryName(info.format);
    if (!info.isLibrary && info.format == BinaryFormat::kElf) what = "Linux executable";
    if (!info.isLibrary && info.format == BinaryFormat::kPe) what = "Windows program";
    return "is a " + what + " (" + DescribeBinary(info) + "), built for another platform, not " + wanted;
  }
  if (!info.isLibrary) return "is a program, not a library (" + DescribeBinary(info) + ")";
  // An i386 DLL on 64-bit Windows stops here, with 32 bits against 64. A width of 0 is not held
  // against the file.
  if ((info.bits != 0 && info.bits != native.bits) || (!native.machine.empty() && info.machine != native.machine)) {
    return "is built for another machine (" + DescribeBinary(info) + "), this host is " + WidthAndMachine(native);
  }
  return {};
}

}  // namespace rg::host
