#pragma once
// The per-file content rules: what counts as binary, and how lines are counted.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv::scan {

/// How much of the start of a file the binary test looks at.
inline constexpr std::size_t kBinaryProbeBytes = 8192;

/// True when a NUL byte occurs among the first kBinaryProbeBytes bytes of `content`.
bool looks_binary(std::string_view content);

/// Line-feed bytes, plus one when `content` is not empty and does not end in a line feed.
std::uint64_t count_lines(std::string_view content);

}  // namespace kiv::scan
