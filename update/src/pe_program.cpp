/*
 * Decides whether a file is a complete PE32+ program for a given machine, reading only the regions
 * it needs through FileBytes. It reads the DOS header, then the signature, COFF header and fixed
 * optional header at the offset the DOS header names, then the section table. Every offset taken
 * from the file is checked against the file size with lies_inside before it is read or trusted.
 */
#include "update/src/pe_program.hpp"

#include <string_view>

#include "update/src/little_endian.hpp"

namespace kiv::update {

namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeHeaderOffsetAt = 0x3c;  // e_lfanew
constexpr std::size_t kSignatureSize = 4;        // "PE\0\0"
constexpr std::size_t kCoffHeaderSize = 20;
// The optional header's fixed fields, up to its data directories; the system needs them all.
constexpr std::size_t kOptionalFixedSize = 112;
constexpr std::size_t kSizeOfHeadersAt = 60;        // in the optional header
constexpr std::uint64_t kPeSectionEntrySize = 40;   // IMAGE_SECTION_HEADER
constexpr std::uint16_t kExecutableImage = 0x0002;  // IMAGE_FILE_EXECUTABLE_IMAGE
constexpr std::uint16_t kDll = 0x2000;              // IMAGE_FILE_DLL
constexpr std::uint16_t kPe32Plus = 0x20b;          // the optional header of a 64-bit image

/// Whether the signature, COFF header and optional header name a PE32+ program for `machine`.
bool names_pe_program_for(std::string_view headers, std::uint16_t machine) {
  // `headers` holds the 136 fixed bytes, so the COFF offsets 0, 18 and 20 read here all lie inside
  // it.
  if (headers.substr(0, kSignatureSize) != std::string_view("PE\0\0", kSignatureSize)) return false;
  const std::string_view coff = headers.substr(kSignatureSize);
  if (little_endian_u16(coff, 0) != machine) return false;
  const std::uint16_t characteristics = little_endian_u16(coff, 18);
  if ((characteristics & kExecutableImage) == 0 || (characteristics & kDll) != 0) return false;
  // The optional header begins right after the 20-byte COFF header; its first two bytes tell PE32+
  // apart from PE32.
  return little_endian_u16(coff, kCoffHeaderSize) == kPe32Plus;
}

}  // namespace

bool is_pe_program(const FileBytes& file, std::uint16_t machine) {
  const std::uint64_t size = file.size();
  if (size < kDosHeaderSize) return false;
  const auto dos = file.read(0, kDosHeaderSize);
  if (!dos || dos->substr(0, 2) != "MZ") return false;

  // The offset is widened to 64 bits so the sums below cannot overflow. Offsets below 64 are
  // refused, so these headers never overlap the DOS header.
  const std::uint64_t pe = little_endian_u32(*dos, kPeHeaderOffsetAt);
  // 4 + 20 + 112 = 136 bytes: the signature, the COFF header and the optional header's fixed
  // fields.
  constexpr std::size_t kFixedHeadersSize = kSignatureSize + kCoffHeaderSize + kOptionalFixedSize;
  if (pe < kDosHeaderSize || !lies_inside(pe, kFixedHeadersSize, size)) return false;
  const auto headers = file.read(pe, kFixedHeadersSize);
  if (!headers || !names_pe_program_for(*headers, machine)) return false;

  const std::string_view coff = std::string_view(*headers).substr(kSignatureSize);
  const std::uint16_t section_count = little_endian_u16(coff, 2);
  const std::uint16_t optional_size = little_endian_u16(coff, 16);
  const std::uint64_t optional_at = pe + kSignatureSize + kCoffHeaderSize;
  // The section table follows the optional header at whatever size the COFF header declares, which
  // must be at least 112 so that the fixed fields just read belong to it.
  const std::uint64_t sections_at = optional_at + optional_size;
  // At most 65535 × 40 = 2,621,400 bytes, computed in 64 bits.
  const std::uint64_t sections_size = section_count * kPeSectionEntrySize;
  if (optional_size < kOptionalFixedSize || !lies_inside(sections_at, sections_size, size))
    return false;
  // SizeOfHeaders sits 60 bytes into the optional header, which is offset 80 within `coff`.
  const std::uint32_t headers_size = little_endian_u32(coff, kCoffHeaderSize + kSizeOfHeadersAt);
  if (headers_size > size) return false;

  const auto sections = file.read(sections_at, sections_size);
  if (!sections) return false;
  for (std::uint64_t at = 0; at < sections_size; at += kPeSectionEntrySize) {
    const std::uint32_t raw_size = little_endian_u32(*sections, at + 16);
    const std::uint32_t raw_at = little_endian_u32(*sections, at + 20);
    // A section with no raw size has no data in the file, so its offset is not checked. For
    // example, a section at 0x400 with 0x200 raw bytes must end within the file.
    if (raw_size != 0 && !lies_inside(raw_at, raw_size, size)) return false;
  }
  return true;
}

}  // namespace kiv::update
