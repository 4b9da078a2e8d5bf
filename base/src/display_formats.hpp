#pragma once
// Cell formats shared by the command tables and the dashboard: ages and sizes.

#include <cstdint>
#include <string>

namespace kiv::base {

/// "{}s", "{}m", "{}h" or "{}d" for the time from `then_ms` to `now_ms` (Unix ms); the future
/// counts as 0.
std::string format_age(std::int64_t then_ms, std::int64_t now_ms);

/// "{} B" below 1 KiB, else one decimal and "KB", "MB" or "GB" (never beyond GB).
std::string format_size(std::uint64_t bytes);

}  // namespace kiv::base
