#include "update/src/elf_program.hpp"

#include <string_view>

#include "update/src/little_endian.hpp"

namespace kiv::update {

namespace {

constexpr std::size_t kHeaderSize = 64;             // Elf64_Ehdr
constexpr std::uint64_t kSegmentEntrySize = 56;     // Elf64_Phdr
constexpr std::uint64_t kElfSectionEntrySize = 64;  // Elf64_Shdr

// Where the header's fields lie (Elf64_Ehdr).
constexpr std::string_view kMagic = "\177ELF";
constexpr std::size_t kClassAt = 4;                 // e_ident[EI_CLASS]
constexpr std::size_t kDataAt = 5;                  // e_ident[EI_DATA]
constexpr std::size_t kTypeAt = 16;                 // e_type
constexpr std::size_t kMachineAt = 18;              // e_machine
constexpr std::size_t kSegmentsAt = 32;             // e_phoff
constexpr std::size_t kSectionsAt = 40;             // e_shoff
constexpr std::size_t kSegmentEntrySizeAt = 54;     // e_phentsize
constexpr std::size_t kSegmentCountAt = 56;         // e_phnum
constexpr std::size_t kElfSectionEntrySizeAt = 58;  // e_shentsize
constexpr std::size_t kSectionCountAt = 60;         // e_shnum

// Where a segment's fields lie within its entry (Elf64_Phdr).
constexpr std::size_t kSegmentTypeAt = 0;       // p_type
constexpr std::size_t kSegmentOffsetAt = 8;     // p_offset
constexpr std::size_t kSegmentFileSizeAt = 32;  // p_filesz

// The values the checks look for.
constexpr char kClass64 = 2;                // ELFCLASS64
constexpr char kLittleEndian = 1;           // ELFDATA2LSB
constexpr std::uint16_t kExecutable = 2;    // ET_EXEC
constexpr std::uint16_t kPositionFree = 3;  // ET_DYN: a position-independent executable
constexpr std::uint32_t kLoadable = 1;      // PT_LOAD

/// Whether the header names an ELF64 little-endian executable for `machine`.
bool names_elf_program_for(std::string_view header, std::uint16_t machine) {
  if (header.substr(0, kMagic.size()) != kMagic) return false;
  if (header[kClassAt] != kClass64 || header[kDataAt] != kLittleEndian) return false;
  const std::uint16_t type = little_endian_u16(header, kTypeAt);
  if (type != kExecutable && type != kPositionFree) return false;
  return little_endian_u16(header, kMachineAt) == machine;
}

}  // namespace

bool is_elf_program(const FileBytes& file, std::uint16_t machine) {
  const std::uint64_t size = file.size();
  if (size < kHeaderSize) return false;
  const auto header = file.read(0, kHeaderSize);
  if (!header || !names_elf_program_for(*header, machine)) return false;

  const std::uint64_t segments_at = little_endian_u64(*header, kSegmentsAt);
  const std::uint64_t sections_at = little_endian_u64(*header, kSectionsAt);
  const std::uint16_t segment_entry = little_endian_u16(*header, kSegmentEntrySizeAt);
  const std::uint16_t segment_count = little_endian_u16(*header, kSegmentCountAt);
  const std::uint16_t section_entry = little_endian_u16(*header, kElfSectionEntrySizeAt);
  const std::uint16_t section_count = little_endian_u16(*header, kSectionCountAt);

  // The system maps a program by its segments: without their whole table there is nothing to run.
  const std::uint64_t segments_size = segment_count * kSegmentEntrySize;
  if (segment_count == 0 || segment_entry != kSegmentEntrySize) return false;
  if (!lies_inside(segments_at, segments_size, size)) return false;
  if (section_count != 0 &&
      (section_entry != kElfSectionEntrySize ||
       !lies_inside(sections_at, section_count * kElfSectionEntrySize, size))) {
    return false;
  }

  const auto segments = file.read(segments_at, segments_size);
  if (!segments) return false;
  for (std::uint64_t at = 0; at < segments_size; at += kSegmentEntrySize) {
    if (little_endian_u32(*segments, at + kSegmentTypeAt) != kLoadable) continue;
    const std::uint64_t offset = little_endian_u64(*segments, at + kSegmentOffsetAt);
    const std::uint64_t file_size = little_endian_u64(*segments, at + kSegmentFileSizeAt);
    if (!lies_inside(offset, file_size, size)) return false;
  }
  return true;
}

}  // namespace kiv::update
