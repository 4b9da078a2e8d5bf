#pragma once
// Cell formats of the command tables: ages, sizes and text safe to show.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/src/display_formats.hpp"

namespace kiv::cli {

using base::display_text;
using base::format_age;
using base::format_size;
using base::strip_controls;

/// format_age against the current clock.
std::string format_age(std::int64_t then_ms);

/// Characters of `text` (code points), escape sequences (ESC up to "m") not counted.
std::size_t visible_width(std::string_view text);

}  // namespace kiv::cli
