#include "console/src/style.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kiv::console {
namespace {

TEST(Styles, OneSequencePerEffectThenReset) {
  EXPECT_EQ(paint({.colour = Colour::kRed, .bold = true}, "error:"),
            "\x1b[1m\x1b[31merror:\x1b[0m");
  EXPECT_EQ(paint(kDimmed, "hint:"), "\x1b[2mhint:\x1b[0m");
  EXPECT_EQ(paint({.colour = Colour::kCyan, .bold = true, .dimmed = true}, "x"),
            "\x1b[1m\x1b[2m\x1b[36mx\x1b[0m");
  EXPECT_EQ(paint(Style{}, "plain"), "plain");
}

// Regression: stripping took every escape sequence to end at the next "m", so a line that
// erased itself before its styles lost the erase (and a progress bar without colours left the
// longer line's tail behind), and text after a sequence without an "m" was lost.
TEST(Styles, StrippingTakesOutStylesAndOnlyThem) {
  struct Case {
    std::string text;
    std::string stripped;
  };
  const Case cases[] = {
      {paint({.colour = Colour::kGreen, .bold = true}, "✓") + " done", "✓ done"},
      {"\x1b[m\x1b[1;31mred\x1b[0m", "red"},
      {"\r\x1b[2K" + paint({.colour = Colour::kCyan}, "━━") + " 1 B", "\r\x1b[2K━━ 1 B"},
      {"\x1b[?25lhidden cursor", "\x1b[?25lhidden cursor"},
      {"\x1b]0;title\x07text", "\x1b]0;title\x07text"},
      {"\x1b[>4;1mkeys", "\x1b[>4;1mkeys"},  // not a style: the keyboard's mode
      {"cut \x1b[3", "cut \x1b[3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(strip_styles(c.text), c.stripped);
  }
}

TEST(Styles, ColourDecision) {
  struct Case {
    std::string_view name;
    ColourInputs inputs;
    bool allowed;
  };
  const Case cases[] = {
      {"console", {.is_console = true}, true},
      {"pipe", {.is_console = false}, false},
      {"choice never",
       {.choice = ColourChoice::kNever, .clicolor_force = "1", .is_console = true},
       false},
      {"NO_COLOR=0 still off", {.no_color = "0", .is_console = true}, false},
      {"NO_COLOR empty is unset", {.no_color = "", .is_console = true}, true},
      {"CLICOLOR_FORCE through a pipe", {.clicolor_force = "1", .is_console = false}, true},
      {"CLICOLOR_FORCE empty is unset", {.clicolor_force = "", .is_console = false}, false},
      {"NO_COLOR beats CLICOLOR_FORCE", {.no_color = "1", .clicolor_force = "1"}, false},
      {"CLICOLOR=0 on a console", {.clicolor = "0", .is_console = true}, false},
      {"dumb terminal", {.term = "dumb", .is_console = true}, false},
      {"dumb terminal with CLICOLOR", {.clicolor = "1", .term = "dumb", .is_console = true}, true},
      {"dumb terminal on CI", {.ci = "true", .term = "dumb", .is_console = true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(styles_allowed(c.inputs), c.allowed);
  }
}

}  // namespace
}  // namespace kiv::console
