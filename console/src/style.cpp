/*
 * Builds SGR start sequences from a Style and wraps text between them and a reset. It strips SGR
 * sequences by the pieces of the shared sequence scanner. It also keeps the process-wide colour
 * choice in an atomic and decides whether one stream may show styles.
 */
#include "console/src/style.hpp"

#include <atomic>

#include "console/src/sequence_scanner.hpp"
#include "console/src/vt.hpp"

namespace kiv::console {
namespace {

constexpr int kBoldEffect = 1;
constexpr int kDimEffect = 2;
constexpr int kFirstForeground = 30;

std::atomic<ColourChoice> g_choice{ColourChoice::kAuto};

bool set_and_not_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::string style_start(Style style) {
  std::string start;
  if (style.bold) start += sgr(kBoldEffect);
  if (style.dimmed) start += sgr(kDimEffect);
  // Colour is in SGR order: kRed (1) gives sgr(31), ESC[31m.
  if (style.colour) start += sgr(kFirstForeground + static_cast<int>(*style.colour));
  return start;
}

std::string paint(Style style, std::string_view text) {
  const std::string start = style_start(style);
  // The default style writes no reset either.
  if (start.empty()) return std::string(text);
  return start + std::string(text) + std::string(kResetStyle);
}

std::string strip_styles(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Piece piece = first_piece(text);
    // Only whole SGR sequences are dropped; cut or unfinished ones stay with the text.
    if (!is_style_sequence(piece)) out += piece.bytes;
    text.remove_prefix(piece.bytes.size());
  }
  return out;
}

void set_colour_choice(ColourChoice choice) { g_choice.store(choice); }

ColourChoice colour_choice() { return g_choice.load(); }

bool styles_allowed(const ColourInputs& in) {
  if (in.choice == ColourChoice::kNever) return false;
  // A NO_COLOR that is set but empty counts as unset; a non-empty one wins even over
  // CLICOLOR_FORCE.
  if (set_and_not_empty(in.no_color)) return false;
  if (set_and_not_empty(in.clicolor_force)) return true;
  if (in.clicolor && *in.clicolor == "0") return false;
  if (!in.is_console) return false;
  // A dumb terminal shows styles only when CLICOLOR or CI is set, even to an empty value.
  if (in.term && *in.term == "dumb") return in.clicolor.has_value() || in.ci.has_value();
  return true;
}

}  // namespace kiv::console
