#pragma once
// TmuxWindow: kiv inside a real terminal emulator's window, a tmux server on a private socket.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/term_sandbox.hpp"

namespace kiv::cli {

/// One tmux server of the sandbox's own, killed at the end.
class TmuxWindow {
 public:
  explicit TmuxWindow(TermSandbox& box)
      : box_(box),
        env_{"TMUX_TMPDIR=" + box.dir() + "/tmp"},
        kiv_(kiv_program() + " --home " + box.home()) {}
  ~TmuxWindow() { (void)tmux({"kill-server"}); }

  ProcessRun tmux(std::vector<std::string> words) {
    words.insert(words.begin(), {"tmux", "-L", "kiv-test"});
    return box_.run(words, env_);
  }

  /// Opens the 100x30 window "main" running the shell command `kiv_words` (kiv's words,
  /// then anything more for the shell); false when tmux refused.
  bool open(const std::string& kiv_words) {
    return tmux(
               {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", kiv_ + " " + kiv_words})
               .status == 0;
  }

  /// Polls the visible screen until `done` holds for it; the last screen either way.
  std::string wait_until(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kConsoleDeadline;
    std::string screen;
    while (std::chrono::steady_clock::now() < deadline) {
      screen = tmux({"capture-pane", "-p", "-t", "main"}).out;
      if (done(screen)) break;
      std::this_thread::sleep_for(50ms);
    }
    return screen;
  }

  /// Polls the visible screen until it holds `text`; the last screen either way.
  std::string wait_for(const std::string& text) {
    return wait_until(
        [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
  }

  /// What tmux makes of `format` (such as "#{alternate_on}") for the window.
  std::string format(const std::string& format) {
    std::string out = tmux({"display-message", "-p", "-t", "main", format}).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

 private:
  TermSandbox& box_;
  std::vector<std::string> env_;
  std::string kiv_;  // the kiv command line of the box's home
};

/// Whether tmux is there to run the window tests.
inline bool has_tmux(TermSandbox& box) {
  return box.run({"/bin/sh", "-c", "command -v tmux"}).status == 0;
}

}  // namespace kiv::cli
