#pragma once
// Small but whole programs of each format, built byte by byte for the structure checks, and
// StringBytes to hand them over as files.

#include <cstdint>
#include <optional>
#include <string>

#include "update/src/elf_program.hpp"
#include "update/src/file_bytes.hpp"
#include "update/src/pe_program.hpp"

namespace kiv::update {

/// A file held in memory.
class StringBytes : public FileBytes {
 public:
  explicit StringBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::optional<std::string> read(std::uint64_t offset, std::size_t length) const override {
    if (!lies_inside(offset, length, bytes_.size())) return std::nullopt;
    return bytes_.substr(offset, length);
  }

 private:
  std::string bytes_;
};

inline void put_le(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

/// Where the parts of elf_image lie.
namespace elf_layout {
inline constexpr std::size_t kSegments = 64;  // three program headers of 56 bytes
inline constexpr std::size_t kSegmentEntry = 56;
inline constexpr std::size_t kSectionEntry = 64;
inline constexpr std::size_t kSectionCount = 3;  // the section header table closes the file
}  // namespace elf_layout

/// An x86-64 ELF executable of `size` bytes (at least 1024): the header, three program
/// headers (the headers' segment, the code segment, a stack note), code, and three section
/// headers at the very end, as a linker lays a program out.
inline std::string elf_image(std::size_t size, std::uint16_t machine = kElfX86_64) {
  using namespace elf_layout;
  std::string bytes(size, '\0');
  for (std::size_t at = 0x100; at < size; ++at) bytes[at] = static_cast<char>(0x90);  // code
  const std::size_t sections = size - kSectionCount * kSectionEntry;
  bytes.replace(0, 4, "\177ELF");
  bytes[4] = 2;             // 64-bit
  bytes[5] = 1;             // little-endian
  bytes[6] = 1;             // the ELF version
  put_le(bytes, 16, 2, 2);  // an executable
  put_le(bytes, 18, machine, 2);
  put_le(bytes, 32, kSegments, 8);  // program headers
  put_le(bytes, 40, sections, 8);   // section headers
  put_le(bytes, 52, 64, 2);
  put_le(bytes, 54, kSegmentEntry, 2);
  put_le(bytes, 56, 3, 2);
  put_le(bytes, 58, kSectionEntry, 2);
  put_le(bytes, 60, kSectionCount, 2);
  auto segment = [&](std::size_t index, std::uint32_t type, std::uint64_t offset,
                     std::uint64_t length) {
    const std::size_t at = kSegments + index * kSegmentEntry;
    put_le(bytes, at, type, 4);
    put_le(bytes, at + 8, offset, 8);
    put_le(bytes, at + 32, length, 8);  // in the file
    put_le(bytes, at + 40, length, 8);  // in memory
  };
  segment(0, 1, 0, 0x100);                 // loadable: the headers
  segment(1, 1, 0x100, sections - 0x100);  // loadable: the code
  segment(2, 0x6474e551, 0, 0);            // the stack's flags, nothing in the file
  return bytes;
}

/// Where the parts of pe_image lie.
namespace pe_layout {
inline constexpr std::size_t kPe = 0x80;  // "PE\0\0", as linkers place it
inline constexpr std::size_t kCoff = kPe + 4;
inline constexpr std::size_t kOptional = kCoff + 20;
inline constexpr std::size_t kOptionalSize = 240;
inline constexpr std::size_t kSections = kOptional + kOptionalSize;
inline constexpr std::size_t kSectionEntry = 40;
inline constexpr std::size_t kHeadersSize = 0x200;
}  // namespace pe_layout

/// A PE32+ AMD64 program of `size` bytes (at least 0x600): headers up to 0x200, a code
/// section from there to 0x400, a data section from there to the end, and an uninitialized
/// section with no bytes in the file.
inline std::string pe_image(std::size_t size, std::uint16_t machine = kPeAmd64) {
  using namespace pe_layout;
  std::string bytes(size, '\0');
  for (std::size_t at = kHeadersSize; at < size; ++at) bytes[at] = static_cast<char>(0xcc);
  bytes.replace(0, 2, "MZ");
  put_le(bytes, 0x3c, kPe, 4);
  bytes.replace(kPe, 4, std::string("PE\0\0", 4));
  put_le(bytes, kCoff, machine, 2);
  put_le(bytes, kCoff + 2, 3, 2);  // sections
  put_le(bytes, kCoff + 16, kOptionalSize, 2);
  put_le(bytes, kCoff + 18, 0x0022, 2);  // an executable image, large-address aware
  put_le(bytes, kOptional, 0x20b, 2);    // PE32+
  put_le(bytes, kOptional + 60, kHeadersSize, 4);
  auto section = [&](std::size_t index, std::uint32_t raw_at, std::uint32_t raw_size) {
    const std::size_t at = kSections + index * kSectionEntry;
    put_le(bytes, at + 16, raw_size, 4);
    put_le(bytes, at + 20, raw_at, 4);
  };
  section(0, kHeadersSize, 0x200);
  section(1, 0x400, static_cast<std::uint32_t>(size - 0x400));
  section(2, 0, 0);
  return bytes;
}

}  // namespace kiv::update
