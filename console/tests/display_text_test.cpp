#include "console/src/display_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kiv::console {
namespace {

TEST(DisplayText, DropsControlsReplacesBidiAndStopsAt256Characters) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a\x1b[31mred\x1b[0m\tb\r\n", "a[31mred[0mb"},
      {"del\x7f and c1 \xc2\x9b end", "del and c1  end"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
      // Direction overrides, isolates and marks, and the line and paragraph separators, are
      // replaced as the dashboard draws them: "evil\u202Etxt.exe" would read "evilexe.txt".
      {"evil\xe2\x80\xaetxt.exe", "evil\xef\xbf\xbdtxt.exe"},
      {"a\xe2\x81\xa6"
       "b\xe2\x81\xa9"
       "c\xe2\x80\x8f",
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd"
       "c\xef\xbf\xbd"},
      {"one\xe2\x80\xa8two\xe2\x80\xa9", "one\xef\xbf\xbdtwo\xef\xbf\xbd"},
      {"no\xef\xbf\xbe char", "no\xef\xbf\xbd char"},
      {std::string(300, 'x'), std::string(256, 'x')},
      {std::string(300, '\x01').append("ok"), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(display_text(c.text), c.shown);
  }
  // 256 characters, not bytes: multi-byte characters are kept whole.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(display_text(wide).size(), 512u);
  EXPECT_EQ(strip_controls(std::string(300, 'y').append("\x07")), std::string(300, 'y'));
}

}  // namespace
}  // namespace kiv::console
