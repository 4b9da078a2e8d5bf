#pragma once
// Whether a file is a whole 64-bit little-endian ELF program, the form Linux runs.

#include <cstdint>

#include "update/src/file_bytes.hpp"

namespace kiv::update {

/// The ELF machine numbers of the processors builds are made for.
inline constexpr std::uint16_t kElfX86_64 = 62;
inline constexpr std::uint16_t kElfAarch64 = 183;

/// True when `file` is a 64-bit little-endian ELF executable (or position-independent one) for
/// `machine` whose program header table, every loadable segment and section header table lie
/// inside the file: a download cut anywhere fails, even when its header came whole.
bool is_elf_program(const FileBytes& file, std::uint16_t machine);

}  // namespace kiv::update
