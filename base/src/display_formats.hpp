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

/// Whether `c` must not reach a console as it is: controls (U+0000-U+001F, U+007F-U+009F),
/// direction marks, embeddings, overrides and isolates, line and paragraph separators,
/// surrogates and non-characters. The one rule of plain output and the dashboard.
bool is_unprintable(char32_t c);

/// `text` without control characters (U+0000-U+001F, U+007F-U+009F) and with the other
/// unprintable characters as U+FFFD, at most 256 characters.
std::string display_text(std::string_view text);

/// `text` as display_text makes it, whole; for outside text shown in plain mode.
std::string strip_controls(std::string_view text);

}  // namespace kiv::base
