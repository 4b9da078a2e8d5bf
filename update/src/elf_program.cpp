#include "update/src/elf_program.hpp"

#include <string_view>

#include "update/src/little_endian.hpp"

namespace kiv::update {

namespace {

constexpr std::size_t kHeaderSize = 64;          // Elf64_Ehdr
constexpr std::uint64_t kSegmentEntrySize = 56;  // Elf64_Phdr
constexpr std::uint64_t kSectionEntrySize = 64;  // Elf64_Shdr
constexpr std::uint32_t kLoadable = 1;           // PT_LOAD

/// Whether the header names an ELF64 little-endian executable for `machine`.
bool names_program_for(std::string_view header, std::uint16_t machine) {
  if (header.substr(0, 4) != "\177ELF") return false;
  if (header[4] != 2 || header[5] != 1) return false;  // 64-bit, little-endian
  const std::uint16_t type = little_endian_u16(header, 16);
  if (type != 2 && type != 3) return false;  // an executable, or a position-independent one
  return little_endian_u16(header, 18) == machine;
}

}  // namespace

bool is_elf_program(const FileBytes& file, std::uint16_t machine) {
  const std::uint64_t size = file.size();
  if (size < kHeaderSize) return false;
  const auto header = file.read(0, kHeaderSize);
  if (!header || !names_program_for(*header, machine)) return false;

  const std::uint64_t segments_at = little_endian_u64(*header, 32);
  const std::uint64_t sections_at = little_endian_u64(*header, 40);
  const std::uint16_t segment_entry = little_endian_u16(*header, 54);
  const std::uint16_t segment_count = little_endian_u16(*header, 56);
  const std::uint16_t section_entry = little_endian_u16(*header, 58);
  const std::uint16_t section_count = little_endian_u16(*header, 60);

  // The system maps a program by its segments: without their whole table there is nothing to run.
  const std::uint64_t segments_size = segment_count * kSegmentEntrySize;
  if (segment_count == 0 || segment_entry != kSegmentEntrySize) return false;
  if (!lies_inside(segments_at, segments_size, size)) return false;
  if (section_count != 0 && (section_entry != kSectionEntrySize ||
                             !lies_inside(sections_at, section_count * kSectionEntrySize, size))) {
    return false;
  }

  const auto segments = file.read(segments_at, segments_size);
  if (!segments) return false;
  for (std::uint64_t at = 0; at < segments_size; at += kSegmentEntrySize) {
    if (little_endian_u32(*segments, at) != kLoadable) continue;
    const std::uint64_t offset = little_endian_u64(*segments, at + 8);
    const std::uint64_t file_size = little_endian_u64(*segments, at + 32);
    if (!lies_inside(offset, file_size, size)) return false;
  }
  return true;
}

}  // namespace kiv::update
