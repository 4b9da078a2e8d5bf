#pragma once
// Whether a file's first bytes are those of a program this machine can run.

#include <cstddef>
#include <string_view>

namespace kiv::update {

/// How many leading bytes is_native_executable looks at.
inline constexpr std::size_t kExecutableHeadSize = 64;

/// True when `head` (the file's first bytes) starts an executable of this build's platform:
/// here a 64-bit little-endian ELF program or shared object for this processor.
bool is_native_executable(std::string_view head);

}  // namespace kiv::update
