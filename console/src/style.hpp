#pragma once
// Styles as SGR sequences, their removal, and the decision whether a stream may show them.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::console {

/// The eight basic ANSI foreground colours, in SGR order (30 + value).
enum class Colour { kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite };

/// A foreground colour and effects; a default Style writes no sequence at all.
struct Style {
  std::optional<Colour> colour{};
  bool bold = false;
  bool dimmed = false;
};

inline constexpr Style kBold{.bold = true};
inline constexpr Style kDimmed{.dimmed = true};

/// The sequences that start `style`, one per effect; none for the default style.
std::string style_start(Style style);

/// `text` between the style's start sequence and ESC[0m.
std::string paint(Style style, std::string_view text);

/// `text` without its style (SGR) sequences, such as `paint` writes; every other byte, other
/// escape sequences included, stays.
std::string strip_styles(std::string_view text);

/// Process-wide colour choice: automatic (each stream decides) or never.
enum class ColourChoice { kAuto, kNever };

/// Set once by main before anything is printed.
void set_colour_choice(ColourChoice choice);
ColourChoice colour_choice();

/// What the colour decision of one stream looks at.
struct ColourInputs {
  ColourChoice choice = ColourChoice::kAuto;
  std::optional<std::string> no_color{}, clicolor{}, clicolor_force{}, ci{}, term{};
  bool is_console = false;
};

/// Whether styles may be shown: NO_COLOR, CLICOLOR_FORCE, CLICOLOR, then the console test.
bool styles_allowed(const ColourInputs& inputs);

}  // namespace kiv::console
