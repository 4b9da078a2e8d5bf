// `kiv term new` inside a real terminal emulator's window: tmux on a private socket.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cli/tests/term_sandbox.hpp"
#include "cli/tests/tmux_window.hpp"

namespace kiv::cli {
namespace {

TEST(TermTmux, NewAttachesInAWindowAndLeavesTheTerminalRunning) {
  TermSandbox box;
  if (!has_tmux(box)) GTEST_SKIP() << "tmux is not installed";
  TmuxWindow window(box);
  ASSERT_TRUE(window.open("term new -t tmuxed -- /bin/sh; echo kiv-status-$?; sleep 60"));
  std::string screen = window.wait_for("Ctrl+] leaves it running");
  ASSERT_NE(screen.find("attached to t_"), std::string::npos) << screen;

  window.tmux({"send-keys", "-t", "main", "stty size; echo tmux-$((3*4))", "Enter"});
  screen = window.wait_for("tmux-12");
  EXPECT_NE(screen.find("30 100"), std::string::npos) << screen;

  window.tmux({"send-keys", "-t", "main", "C-]"});
  screen = window.wait_for("kiv-status-0");
  EXPECT_NE(screen.find("left t_"), std::string::npos) << screen;
  EXPECT_NE(screen.find("come back: kiv term attach t_"), std::string::npos) << screen;

  const auto terms = box.terms();
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0]["title"], "tmuxed");
  EXPECT_EQ(terms[0]["state"], "TERM_STATE_RUNNING");
}

// Regression: after Ctrl+] or the program's end the window stayed on the program's alternate
// screen, with the closing lines drawn over it and the scrollback hidden.
TEST(TermTmux, LeavingAFullScreenProgramGivesTheWindowItsScreenBack) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {{"Ctrl+]", "C-]"}, {"the program exits", "Enter"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermSandbox box;
    if (!has_tmux(box)) GTEST_SKIP() << "tmux is not installed";
    TmuxWindow window(box);
    ASSERT_TRUE(window.open(
        "term new -- /bin/sh -c 'printf \"\\033[?1049h\"; echo on-alt-$((1+1)); read x';"
        " echo kiv-status-$?; sleep 60"));
    std::string screen = window.wait_for("on-alt-2");
    ASSERT_NE(screen.find("on-alt-2"), std::string::npos) << screen;
    EXPECT_EQ(window.format("#{alternate_on}"), "1");

    window.tmux({"send-keys", "-t", "main", c.key});
    screen = window.wait_for("kiv-status-0");
    EXPECT_NE(screen.find("kiv-status-0"), std::string::npos) << screen;
    EXPECT_EQ(window.format("#{alternate_on}"), "0") << screen;
  }
}

// Regression: re-attaching replayed old queries, tmux answered them, and the answers reached
// the program as typed input. The one query asked live is answered, and is the only answer.
TEST(TermTmux, AReplayTypesNoAnswersIntoTheProgram) {
  TermSandbox box;
  if (!has_tmux(box)) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(box.open_asking_terminal("asks", kAnsweredQueries, "printf '\\033[6n'; exec cat -v"));

  TmuxWindow window(box);
  ASSERT_TRUE(window.open("term attach asks; echo kiv-status-$?; sleep 60"));
  std::string screen = window.wait_for("replayed-3");
  ASSERT_NE(screen.find("replayed-3"), std::string::npos) << screen;
  // Enter ends the program's read; its live query is answered, and the terminal echoes the
  // answer as typed input (^[[row;colR), after any answer to the replay.
  window.tmux({"send-keys", "-t", "main", "Enter"});
  const std::regex live_answer(R"(\^\[\[[0-9]+;[0-9]+R)");
  screen = window.wait_until(
      [&](const std::string& shown) { return std::regex_search(shown, live_answer); });
  ASSERT_TRUE(std::regex_search(screen, live_answer)) << screen;
  std::size_t answers = 0;
  for (auto at = screen.find("^["); at != std::string::npos; at = screen.find("^[", at + 1))
    ++answers;
  EXPECT_EQ(answers, 1u) << screen;
  window.tmux({"send-keys", "-t", "main", "C-]"});
  EXPECT_NE(window.wait_for("kiv-status-0").find("kiv-status-0"), std::string::npos);
}

}  // namespace
}  // namespace kiv::cli
