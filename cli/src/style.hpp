#pragma once
// Styles as ANSI SGR sequences, and the decision whether a stream may show them.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::cli {

/// The eight basic ANSI foreground colours, in SGR order (30 + value).
enum class Colour { kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite };

/// A foreground colour and effects; a default Style writes no sequence at all.
struct Style {
  std::optional<Colour> colour;
  bool bold = false;
  bool dimmed = false;
};

inline constexpr Style kBold{.bold = true};
inline constexpr Style kDimmed{.dimmed = true};
inline constexpr Style kErrorStyle{.colour = Colour::kRed, .bold = true};
inline constexpr Style kOkStyle{.colour = Colour::kGreen, .bold = true};
inline constexpr Style kNextStyle{.colour = Colour::kCyan, .bold = true};
inline constexpr Style kWarningStyle{.colour = Colour::kYellow, .bold = true};

/// `text` between the style's start sequence and ESC[0m (one sequence per effect).
std::string paint(Style style, std::string_view text);

/// `text` without the escape sequences that `paint` writes (ESC up to and including "m").
std::string strip_styles(std::string_view text);

/// Process-wide colour choice: automatic (each stream decides) or never.
enum class ColourChoice { kAuto, kNever };

/// Set once by main before anything is printed.
void set_colour_choice(ColourChoice choice);
ColourChoice colour_choice();

/// What the colour decision of one stream looks at.
struct ColourInputs {
  ColourChoice choice = ColourChoice::kAuto;
  std::optional<std::string> no_color, clicolor, clicolor_force, ci, term;
  bool is_console = false;
};

/// Whether styles may be shown: NO_COLOR, CLICOLOR_FORCE, CLICOLOR, then the console test.
bool styles_allowed(const ColourInputs& inputs);

}  // namespace kiv::cli
