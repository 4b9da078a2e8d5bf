#include "console/src/replay_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::console {
namespace {

// Every query a terminal answers with input to the program: replayed, the answer would be
// typed into a program that never asked (a cursor report showing up in cat, htop's Sort menu).
const std::vector<std::string> kQueries = {
    "\x1b[6n",           "\x1b[5n",         "\x1b[?6n",       "\x1b[c",          "\x1b[0c",
    "\x1b[>c",           "\x1b[>0c",        "\x1b[=c",        "\x1b[?2004$p",    "\x1b[4$p",
    "\x1b]10;?\x07",     "\x1b]11;?\x1b\\", "\x1b]4;1;?\x07", "\x1b]52;c;?\x07", "\x1bP$qm\x1b\\",
    "\x1bP+q544e\x1b\\", "\x1b[14t",        "\x1b[18t",       "\x1b[14;2t",      "\x1b[21t",
    "\x1b[>q",           "\x1b[>0q",        "\x1b[?u",        "\x1bZ",
};

// Sequences that only change the screen, and sequences that end early: all kept as they are.
const std::vector<std::string> kKept = {
    "\x1b[?1049h",
    "\x1b[31m",
    "\x1b[2J\x1b[H",
    "\x1b]0;title\x07",
    "\x1b]8;;http://x/?a=1\x1b\\",
    "\x1b[22;0t",
    "\x1b[8;24;80t",
    "\x1b[?6c",                  // cursor shape on the Linux console
    "\x1bPq#0;2;0;0;0~-\x1b\\",  // a sixel image
    "\x1b[>4;1m",
    "\x1b[>1u",
    "\x1b(B\0337\0338",
    "h\xc3\xa9llo",
    "\x1b[6\x18n",         // cancelled by CAN: the n is text
    "\x1b\x1b[31m",        // a lone ESC before a sequence
    "\x1b]2;a;b\x1b[31m",  // an OSC cut short by a new sequence
};

std::string filtered(const std::string& data, bool replay = true) {
  ReplayFilter filter;
  return std::string(filter.take(data, replay));
}

TEST(ReplayFilter, QueriesLeaveReplayedOutputWholeAndStayInLiveOutput) {
  for (const auto& query : kQueries) {
    SCOPED_TRACE(testing::PrintToString(query));
    EXPECT_EQ(filtered("a" + query + "b"), "ab");
    EXPECT_EQ(filtered("a" + query + "b", false), "a" + query + "b");
  }
  // Some terminals answer an OSC that a new sequence cuts short.
  EXPECT_EQ(filtered("\x1b]11;?\x1b[31m"), "\x1b[31m");
}

TEST(ReplayFilter, OtherSequencesAreReplayedByteForByte) {
  for (const auto& kept : kKept) {
    SCOPED_TRACE(testing::PrintToString(kept));
    EXPECT_EQ(filtered("a" + kept + "b"), "a" + kept + "b");
  }
}

// Replay comes in pieces of at most 48 KiB: a query may be cut anywhere, and must still be
// dropped whole, never half sent.
TEST(ReplayFilter, ACutAnywhereGivesWhatTheWholeGives) {
  std::string all = "start ";
  for (std::size_t i = 0; i < kQueries.size(); ++i) all += kQueries[i] + kKept[i % kKept.size()];
  const std::string whole = filtered(all);
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    SCOPED_TRACE(cut);
    ReplayFilter filter;
    std::string shown(filter.take(std::string_view(all).substr(0, cut), true));
    shown += filter.take(std::string_view(all).substr(cut), true);
    ASSERT_EQ(shown, whole);
  }
}

TEST(ReplayFilter, ASequenceBegunInTheReplayIsJudgedWithItWhenItEndsLive) {
  struct Case {
    const char* replayed;
    const char* live;
    const char* shown;  // both takes together
  };
  const Case cases[] = {
      {"x\x1b[6", "nlive\x1b[6n", "xlive\x1b[6n"},           {"x\x1b[3", "1mok", "x\x1b[31mok"},
      {"x\x1b]11;", "?\x07\x1b]11;?\x07", "x\x1b]11;?\x07"}, {"x\x1bP$q", "m\x1b\\y", "xy"},
      {"x\x1bP$qm\x1b", "\\y\x1b[6n", "xy\x1b[6n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.replayed)));
    ReplayFilter filter;
    std::string shown(filter.take(c.replayed, true));
    shown += filter.take(c.live, false);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(ReplayFilter, OverlongSequencesNeitherGrowWithoutBoundNorHideQueries) {
  // A long OSC (a clipboard copy) cannot be a query: it passes, in order, whatever the pieces.
  const std::string copy = "\x1b]52;c;" + std::string(10'000, 'Q') + "\x07" + "after";
  ReplayFilter filter;
  std::string shown;
  for (std::size_t at = 0; at < copy.size(); at += 1000)
    shown += filter.take(std::string_view(copy).substr(at, 1000), true);
  EXPECT_EQ(shown, copy);

  // A control sequence that never ends in time is noise: dropped up to its final byte.
  EXPECT_EQ(filtered("a\x1b[" + std::string(1000, '1') + "nb\x1b[6n"), "ab");
}

}  // namespace
}  // namespace kiv::console
