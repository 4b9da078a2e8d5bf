#pragma once
// Cell formats shared by the command tables and the dashboard: ages, sizes and text safe to show.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::base {

/// "{}s", "{}m", "{}h" or "{}d" for the time from `then_ms` to `now_ms` (Unix ms); the future
/// counts as 0.
std::string format_age(std::int64_t then_ms, std::int64_t now_ms);

/// "{} B" below 1 KiB, else one decimal and "KB", "MB" or "GB" (never beyond GB).
std::string format_size(std::uint64_t bytes);

/// `text` without control characters (U+0000-U+001F, U+007F-U+009F), at most 256 characters.
std::string display_text(std::string_view text);

/// `text` without control characters, whole; for outside text shown in plain mode.
std::string strip_controls(std::string_view text);

}  // namespace kiv::base
