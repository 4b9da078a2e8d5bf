/*
 * Styles text with ANSI escape codes and strips them again, keeps the process-wide colour choice,
 * and decides from its inputs whether styles may be shown.
 */
#include "cli/src/style.hpp"

#include <atomic>

namespace kiv::cli {
namespace {

std::atomic<ColourChoice> g_choice{ColourChoice::kAuto};

bool set_and_not_empty(const std::optional<std::string>& value) {
  return value && !value->empty();
}

}  // namespace

std::string paint(Style style, std::string_view text) {
  std::string start;
  if (style.bold) start += "\x1b[1m";
  if (style.dimmed) start += "\x1b[2m";
  // Colour codes add the colour's enum value to 30, so a value of 1 gives ESC[31m.
  if (style.colour) start += "\x1b[" + std::to_string(30 + static_cast<int>(*style.colour)) + "m";
  if (start.empty()) return std::string(text);
  return start + std::string(text) + "\x1b[0m";
}

std::string strip_styles(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_escape = false;
  for (char c : text) {
    if (in_escape) {
      // An escape is skipped up to and including the next m, which ends every code paint writes.
      in_escape = c != 'm';
    } else if (c == '\x1b') {
      in_escape = true;
    } else {
      out += c;
    }
  }
  return out;
}

void set_colour_choice(ColourChoice choice) { g_choice.store(choice); }

ColourChoice colour_choice() { return g_choice.load(); }

bool styles_allowed(const ColourInputs& in) {
  // Checks run in priority order: never and no_color refuse, clicolor_force forces, clicolor "0"
  // refuses, then a console is needed; a dumb term gets styles only with clicolor or ci set.
  if (in.choice == ColourChoice::kNever) return false;
  if (set_and_not_empty(in.no_color)) return false;
  if (set_and_not_empty(in.clicolor_force)) return true;
  if (in.clicolor && *in.clicolor == "0") return false;
  if (!in.is_console) return false;
  if (in.term && *in.term == "dumb") return in.clicolor.has_value() || in.ci.has_value();
  return true;
}

}  // namespace kiv::cli
