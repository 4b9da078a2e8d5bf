// `kiv term new` inside a real terminal emulator's window: tmux on a private socket.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "cli/tests/term_sandbox.hpp"

namespace kiv::cli {
namespace {

/// One tmux server of the sandbox's own, killed at the end.
class TmuxWindow {
 public:
  // TMUX_TMPDIR points tmux's socket directory into the sandbox's tmp, so the private server keeps
  // its socket inside the sandbox rather than in the shared default place.
  explicit TmuxWindow(TermSandbox& box) : box_(box), env_{"TMUX_TMPDIR=" + box.dir() + "/tmp"} {}
  // Killing the server when the window is destroyed also ends the shell and the sleep 60 left
  // running in the window.
  ~TmuxWindow() { (void)tmux({"kill-server"}); }

  ProcessRun tmux(std::vector<std::string> words) {
    // "-L kiv-test" names the socket, so each call reaches the same server that new-session
    // started.
    words.insert(words.begin(), {"tmux", "-L", "kiv-test"});
    return box_.run(words, env_);
  }

  /// Polls the visible screen until it holds `text`; the last screen either way.
  std::string wait_for(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kConsoleDeadline;
    std::string screen;
    while (std::chrono::steady_clock::now() < deadline) {
      // capture-pane -p prints the visible pane to stdout. It is polled every 50 ms until the text
      // appears or kConsoleDeadline passes.
      screen = tmux({"capture-pane", "-p", "-t", "main"}).out;
      if (screen.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    return screen;
  }

 private:
  TermSandbox& box_;
  std::vector<std::string> env_;
};

TEST(TermTmux, NewAttachesInAWindowAndLeavesTheTerminalRunning) {
  TermSandbox box;
  if (box.run({"/bin/sh", "-c", "command -v tmux"}).status != 0)
    GTEST_SKIP() << "tmux is not installed";
  TmuxWindow window(box);
  // --home ties the kiv run in the window to the sandbox's home, so the terminal it opens is the
  // one box.terms() later lists.
  const std::string kiv = std::string(KIV_BINARY) + " --home " + box.home();
  // The trailing echo shows kiv's exit status on screen, and sleep 60 keeps the window open so the
  // closing lines can still be captured.
  ASSERT_EQ(window
                .tmux({"new-session", "-d", "-s", "main", "-x", "100", "-y", "30",
                       kiv + " term new -t tmuxed -- /bin/sh; echo kiv-status-$?; sleep 60"})
                .status,
            0);
  std::string screen = window.wait_for("Ctrl+] leaves it running");
  ASSERT_NE(screen.find("attached to t_"), std::string::npos) << screen;

  window.tmux({"send-keys", "-t", "main", "stty size; echo tmux-$((3*4))", "Enter"});
  screen = window.wait_for("tmux-12");
  // stty size prints rows then columns, so "30 100" shows that the 100x30 window size reached the
  // program inside the terminal.
  EXPECT_NE(screen.find("30 100"), std::string::npos) << screen;

  // Ctrl+] leaves the terminal: kiv exits with status 0 while the terminal stays running, as the
  // list below checks.
  window.tmux({"send-keys", "-t", "main", "C-]"});
  screen = window.wait_for("kiv-status-0");
  EXPECT_NE(screen.find("left t_"), std::string::npos) << screen;
  EXPECT_NE(screen.find("come back: kiv term attach t_"), std::string::npos) << screen;

  const auto terms = box.terms();
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0]["title"], "tmuxed");
  EXPECT_EQ(terms[0]["state"], "TERM_STATE_RUNNING");
}

}  // namespace
}  // namespace kiv::cli
