#pragma once
// Little-endian integers read out of a file's bytes, for telling executable formats apart.

#include <cstdint>
#include <string_view>

namespace kiv::update {

/// The 16-bit little-endian number at `at`; the caller has checked that two bytes are there.
inline std::uint16_t little_endian_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

/// The 32-bit little-endian number at `at`; the caller has checked that four bytes are there.
inline std::uint32_t little_endian_u32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(little_endian_u16(bytes, at)) |
         (static_cast<std::uint32_t>(little_endian_u16(bytes, at + 2)) << 16);
}

/// The 64-bit little-endian number at `at`; the caller has checked that eight bytes are there.
inline std::uint64_t little_endian_u64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(little_endian_u32(bytes, at)) |
         (static_cast<std::uint64_t>(little_endian_u32(bytes, at + 4)) << 32);
}

}  // namespace kiv::update
