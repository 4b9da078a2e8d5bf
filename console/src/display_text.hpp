#pragma once
// Outside text made safe to show on a console: the one rule of plain output and the dashboard.

#include <string>
#include <string_view>

namespace kiv::console {

/// `text` without control characters (U+0000-U+001F, U+007F-U+009F) and with the other
/// unprintable characters (is_unprintable) as U+FFFD, at most 256 characters.
std::string display_text(std::string_view text);

/// `text` as display_text makes it, whole; for outside text shown in plain mode.
std::string strip_controls(std::string_view text);

}  // namespace kiv::console
