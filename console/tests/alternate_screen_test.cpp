#include "console/src/alternate_screen.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kiv::console {
namespace {

TEST(AlternateScreenWatch, FollowsTheSwitchesAndTheReset) {
  struct Case {
    const char* written;
    bool on;
  };
  const Case cases[] = {
      {"\x1b[?1049h", true},
      {"\x1b[?1049h text \x1b[?1049l", false},
      {"\x1b[?47h", true},
      {"\x1b[?1047h", true},
      {"\x1b[?1;1049h\x1b[?25l", true},
      {"\x1b[?1049h\033c", false},
      {"\x1b[1049h", false},  // an ANSI mode, not the private one
      {"\x1b[?10490h", false},
      {"\x1b[?1049h\x1b[?1049", true},      // the switch back is not complete yet
      {"\x1b]0;a\x1b[?1049h", true},        // a title cut short by the switch
      {"\x1b]0;\x1b\\[?1049h\x07", false},  // the title ended: the rest is text
      {"\x1b]0;[?1049h\x07", false},        // inside a title
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.written)));
    AlternateScreenWatch watch;
    watch.see(c.written);
    EXPECT_EQ(watch.on(), c.on);
  }
}

TEST(AlternateScreenWatch, ASwitchCutAnywhereIsSeen) {
  const std::string written = "ab\x1b[?1049hcd";
  for (std::size_t cut = 0; cut <= written.size(); ++cut) {
    SCOPED_TRACE(cut);
    AlternateScreenWatch watch;
    watch.see(std::string_view(written).substr(0, cut));
    watch.see(std::string_view(written).substr(cut));
    EXPECT_TRUE(watch.on());
  }
}

}  // namespace
}  // namespace kiv::console
