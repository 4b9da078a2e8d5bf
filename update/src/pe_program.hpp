#pragma once
// Whether a file is a whole 64-bit Windows program (PE32+), the form Windows runs.

#include <cstdint>

#include "update/src/file_bytes.hpp"

namespace kiv::update {

/// The PE machine numbers of the processors builds are made for.
inline constexpr std::uint16_t kPeAmd64 = 0x8664;
inline constexpr std::uint16_t kPeArm64 = 0xaa64;

/// True when `file` is a PE32+ executable image (not a DLL) for `machine` whose headers (DOS
/// header, signature, COFF and optional header, section table, the size they declare) and
/// every section's raw data lie inside the file: a download cut anywhere fails.
bool is_pe_program(const FileBytes& file, std::uint16_t machine);

}  // namespace kiv::update
