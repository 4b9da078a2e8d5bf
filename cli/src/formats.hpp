#pragma once
// Cell formats of the command tables: ages, sizes, text safe to show and its width.

#include <cstdint>
#include <string>

#include "base/src/display_formats.hpp"
#include "console/src/char_width.hpp"
#include "console/src/display_text.hpp"

namespace kiv::cli {

using base::format_age;
using base::format_size;
using console::display_text;
using console::strip_controls;
using console::visible_width;

/// format_age against the current clock.
std::string format_age(std::int64_t then_ms);

}  // namespace kiv::cli
