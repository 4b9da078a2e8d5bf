#pragma once
// The styles of the command line's marks and words, on the console's styles.

#include "console/src/style.hpp"

namespace kiv::cli {

using console::Colour;
using console::colour_choice;
using console::ColourChoice;
using console::ColourInputs;
using console::kBold;
using console::kDimmed;
using console::paint;
using console::set_colour_choice;
using console::strip_styles;
using console::Style;
using console::styles_allowed;

inline constexpr Style kErrorStyle{.colour = Colour::kRed, .bold = true};
inline constexpr Style kOkStyle{.colour = Colour::kGreen, .bold = true};
inline constexpr Style kNextStyle{.colour = Colour::kCyan, .bold = true};
inline constexpr Style kWarningStyle{.colour = Colour::kYellow, .bold = true};

}  // namespace kiv::cli
