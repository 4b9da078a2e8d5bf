// `kiv dashboard` end to end: one snapshot as lines or JSON, and the live screen on a console
// of its own and in a real terminal emulator's window.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tests/term_sandbox.hpp"
#include "cli/tests/tmux_window.hpp"
#include "ipc/tests/fake_daemon.hpp"
#include "platform/src/endpoint.hpp"

namespace kiv::cli {
namespace {

/// A daemon endpoint for the sandbox's home that takes connections and never answers.
class SilentDaemon {
 public:
  // Sets TMPDIR to the sandbox's own tmp directory so the endpoint is made where kiv run in this
  // sandbox looks, then lays down the home directories, a token file and the endpoint directory
  // before the listener binds; the listener is built last because it serves from all three.
  explicit SilentDaemon(TermSandbox& box) {
    env_.set("TMPDIR", box.dir() + "/tmp");
    const auto home = ipc::explicit_home(box.home());
    EXPECT_TRUE(ipc::ensure_home_dirs(home));
    EXPECT_TRUE(ipc::write_token_file(ipc::token_path(home), "kivd_silent"));
    EXPECT_TRUE(platform::prepare_endpoint_dir(ipc::daemon_endpoint(home)));
    daemon_.emplace(home, nullptr);
  }

 private:
  // Declared before daemon_, so it is destroyed after it: the listener goes away while TMPDIR
  // still points at the sandbox, and the variable is restored only afterwards.
  platform::EnvOverride env_;
  std::optional<ipc::FakeDaemon> daemon_;
};

// The ASSERTs here return from this helper only; a caller that must stop on a failed start has to
// check HasFatalFailure itself.
void start_daemon_with_terminal(TermSandbox& box, const std::string& title) {
  ASSERT_EQ(box.kiv({"daemon", "start"}).status, 0);
  ASSERT_EQ(box.kiv({"term", "new", "--detach", "--title", title, "--", "/bin/sh"}).status, 0);
}

TEST(DashboardOnce, LinesAndJsonOfOneSnapshot) {
  TermSandbox box;
  ASSERT_EQ(box.kiv({"daemon", "start"}).status, 0);
  // With zero terminals: the header line, the column headers alone, and how to open one.
  auto empty = box.kiv({"dashboard", "--once"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out,
            "kiv · Tarnwick | daemon 0.1.0 | hub not paired\n"
            "ID  TITLE  STATE  OUTPUT\n"
            "No terminals. Open one: kiv term new\n");

  // The title carries an ESC [2J sequence: the line output below must show it with the escape byte
  // dropped ("wor[2Jk"), while the JSON keeps the title byte for byte.
  ASSERT_EQ(box.kiv({"term", "new", "--detach", "--title", "wor\x1b[2Jk", "--", "/bin/sh"}).status,
            0);
  // --once, and the one-shot mode that stdin and stdout not being consoles choose.
  for (const auto& words :
       {std::vector<std::string>{"dashboard", "--once"}, std::vector<std::string>{"ui"}}) {
    SCOPED_TRACE(words.back());
    auto run = box.kiv(words);
    EXPECT_EQ(run.status, 0) << run.err;
    // Each column is as wide as its widest cell plus two spaces: TITLE widens to the 7 characters
    // of "wor[2Jk" (5 + 4 spaces = 9) and STATE to "running" (9), against two spaces each in the
    // empty table above.
    EXPECT_TRUE(
        run.out.starts_with("kiv · Tarnwick | daemon 0.1.0 | hub not paired\n"
                            "ID          TITLE    STATE    OUTPUT\nt_"))
        << run.out;
    EXPECT_NE(run.out.find("  wor[2Jk  running  "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("No terminals"), std::string::npos);
  }

  // Without --once the JSON form still prints a single document and exits.
  auto json = box.kiv({"--json", "dashboard"});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto document = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(document.is_object()) << json.out;
  EXPECT_EQ(document["module"], "harness/cli");
  EXPECT_EQ(document["status"]["pid"], box.daemon_pid());
  ASSERT_EQ(document["terms"].size(), 1u);
  EXPECT_EQ(document["terms"][0]["title"], "wor\x1b[2Jk");
  EXPECT_EQ(document["terms"][0]["state"], "TERM_STATE_RUNNING");
}

TEST(DashboardOnce, FailsWhenNoDaemonAnswers) {
  struct Case {
    const char* name;
    bool silent_listener;
    const char* message;
    const char* hint;
  };
  // Both cases end with exit status 3 and the JSON code "unavailable"; only the message and the
  // hint tell a missing endpoint from a listener that never answers.
  const Case cases[] = {
      {"no daemon", false, "the daemon is not running", "start it with `kiv daemon start`"},
      {"a daemon that never answers", true, "harness/cli: daemon did not answer in 2 seconds",
       "check kiv daemon status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermSandbox box;
    // Held in an optional so the listener exists only in the silent case; declared after box, it
    // is torn down before the sandbox is.
    std::optional<SilentDaemon> silent;
    if (c.silent_listener) silent.emplace(box);
    const auto start = std::chrono::steady_clock::now();
    auto plain = box.kiv({"dashboard", "--once"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(plain.status, 3);
    EXPECT_TRUE(plain.out.empty()) << plain.out;
    EXPECT_NE(plain.err.find(std::string("error: ") + c.message), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find(std::string("hint: ") + c.hint), std::string::npos) << plain.err;
    if (c.silent_listener) {
      // The run must really wait out the 2-second answer limit, 100 ms of slack allowed, yet not
      // hang far past it.
      EXPECT_GE(took, 1900ms);
      EXPECT_LT(took, 30s);
    }
    // Against the silent listener this second run waits out the same 2-second limit again.
    auto json = box.kiv({"--json", "dashboard"});
    EXPECT_EQ(json.status, 3);
    const auto error = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(error.is_object()) << json.out;
    EXPECT_EQ(error["error"]["code"], "unavailable");
    EXPECT_EQ(error["error"]["hint"], c.hint);
  }
}

TEST(DashboardConsole, QuitKeysGiveTheConsoleBack) {
  struct Case {
    const char* name;
    const char* keys;
  };
  // "Q" and "c" do nothing; the key after them quits.
  const Case cases[] = {{"q", "Qcq"}, {"Esc", "\x1b"}, {"Ctrl+C", "\x03"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermSandbox box;
    start_daemon_with_terminal(box, "first-term");
    // The console is 100 columns by 30 rows.
    auto console = box.console({"dashboard"}, {100, 30});
    ASSERT_TRUE(console->wait_for("first-term")) << console->screen();
    EXPECT_NE(console->screen().find("read-only live dashboard"), std::string::npos);
    // mark() is an offset into screen(), so the checks below search only what was printed from the
    // quit key on.
    const std::size_t before_quit = console->mark();
    console->type(c.keys);
    EXPECT_EQ(console->wait_exit(), 0) << console->screen();
    const std::string tail = console->screen().substr(before_quit);
    // ESC [?1049l leaves the alternate screen and ESC [?25h shows the cursor again; both must come
    // after the quit.
    EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos);
    EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);
    box.expect_modes_restored();
    // Read-only: the terminal is still there.
    EXPECT_EQ(box.terms().size(), 1u);
  }
}

TEST(DashboardConsole, FatalSignalGivesTheConsoleBack) {
  TermSandbox box;
  ASSERT_EQ(box.kiv({"daemon", "start"}).status, 0);
  auto console = box.console({"dashboard"});
  ASSERT_TRUE(console->wait_for("read-only live dashboard")) << console->screen();
  const std::size_t before = console->mark();
  box.send_signal("TERM", box.console_kiv_pid());
  // 143 is 128 plus 15, SIGTERM's number, the usual status of a process ended by that signal.
  EXPECT_EQ(console->wait_exit(), 128 + 15) << console->screen();
  EXPECT_NE(console->screen().substr(before).find("\x1b[?1049l"), std::string::npos);
  box.expect_modes_restored();
}

TEST(DashboardConsole, DumbConsoleGetsOneSnapshot) {
  TermSandbox box;
  ASSERT_EQ(box.kiv({"daemon", "start"}).status, 0);
  // env -i clears the environment, so TERM=dumb reaches kiv for certain, and TMPDIR must be passed
  // again for kiv to find the sandbox daemon's endpoint.
  PtyRunner console({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + box.dir(),
                     "TMPDIR=" + box.dir() + "/tmp", "TERM=dumb", kiv_program(), "--home",
                     box.home(), "dashboard"});
  EXPECT_EQ(console.wait_exit(), 0) << console.screen();
  EXPECT_NE(console.screen().find("No terminals. Open one: kiv term new"), std::string::npos)
      << console.screen();
  // No ESC [?1049h: a dumb console never enters the alternate screen.
  EXPECT_EQ(console.screen().find("\x1b[?1049h"), std::string::npos);
}

/// Starts the dashboard in the window; its console modes are saved before and after it runs.
void start_dashboard(TmuxWindow& window, TermSandbox& box) {
  const std::string modes = box.dir() + "/tmux-modes";
  const std::string kiv = kiv_program() + " --home " + box.home();
  // stty -g saves the console modes before and after kiv, echo prints kiv's exit status as a
  // marker, and sleep 60 keeps the pane open so its screen can still be read after kiv ends.
  ASSERT_EQ(
      window
          .tmux({"new-session", "-d", "-s", "main", "-x", "100", "-y", "30",
                 "stty -g > " + modes + ".before; " + kiv + " dashboard; echo kiv-status-$?; " +
                     "stty -g > " + modes + ".after; sleep 60"})
          .status,
      0);
}

/// Quits the dashboard with "q" and checks that the window is as it was before.
void quit_and_expect_console_back(TmuxWindow& window, TermSandbox& box) {
  window.tmux({"send-keys", "-t", "main", "q"});
  // "kiv-status-0" appears only once kiv has exited with status 0.
  const std::string screen = window.wait_for("kiv-status-0");
  EXPECT_NE(screen.find("kiv-status-0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("read-only live dashboard"), std::string::npos) << screen;
  // tmux's alternate_on 0 and cursor_flag 1 mean the pane is back on the normal screen with the
  // cursor shown.
  EXPECT_EQ(window.format("#{alternate_on} #{cursor_flag}"), "0 1");
  auto before = platform::read_file(box.dir() + "/tmux-modes.before");
  auto after = platform::read_file(box.dir() + "/tmux-modes.after");
  ASSERT_TRUE(before && after);
  // Identical stty -g output means every console mode kiv changed was put back.
  EXPECT_EQ(*before, *after);
}

TEST(DashboardTmux, ShowsWhyNoSnapshotCameAndRecovers) {
  struct Case {
    const char* name;
    bool silent_listener;
    const char* shown;
  };
  const Case cases[] = {
      {"no daemon", false, "the daemon is not running"},
      {"a daemon that never answers", true, "harness/cli: daemon did not answer in 2 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermSandbox box;
    // GTEST_SKIP here ends the whole test, not just this case.
    if (!has_tmux(box)) GTEST_SKIP() << "tmux is not installed";
    std::optional<SilentDaemon> silent;
    if (c.silent_listener) silent.emplace(box);
    TmuxWindow window(box);
    start_dashboard(window, box);
    std::string screen = window.wait_for(c.shown);
    EXPECT_NE(screen.find("Disconnected · retrying"), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    // Resetting drops the listener and frees the endpoint, so the daemon started next can bind it
    // and the dashboard reconnects on its own.
    silent.reset();  // the endpoint is free again
    ASSERT_EQ(box.kiv({"daemon", "start"}).status, 0);
    screen = window.wait_for("Daemon 0.1.0");
    EXPECT_NE(screen.find("0 terminals · 0 supervised processes"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" No terminals · open one with kiv term new "), std::string::npos)
        << screen;
    quit_and_expect_console_back(window, box);
  }
}

TEST(DashboardTmux, LiveScreenFollowsTheDaemonAndTheWindow) {
  TermSandbox box;
  if (!has_tmux(box)) GTEST_SKIP() << "tmux is not installed";
  start_daemon_with_terminal(box, "first-term");
  TmuxWindow window(box);
  start_dashboard(window, box);
  std::string screen = window.wait_for("first-term");
  EXPECT_NE(screen.find("read-only live dashboard"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│ID           TITLE"), std::string::npos) << screen;
  EXPECT_NE(screen.find("1 terminals · 0 supervised processes"), std::string::npos) << screen;

  ASSERT_EQ(box.kiv({"term", "new", "--detach", "--title", "second-term", "--", "/bin/sh"}).status,
            0);
  const auto created = std::chrono::steady_clock::now();
  screen = window.wait_for("second-term");
  // Ten seconds is a generous bound on the one-second refresh.
  EXPECT_LT(std::chrono::steady_clock::now() - created, 10s) << "the snapshot runs every second";
  EXPECT_NE(screen.find("2 terminals"), std::string::npos) << screen;

  window.tmux({"resize-window", "-t", "main", "-x", "40", "-y", "12"});
  // 40 × 12 is below the 50 × 19 the full screen needs, so only the enlarge message is drawn.
  screen = window.wait_for("Enlarge to 50 × 19");
  EXPECT_NE(screen.find("Enlarge to 50 × 19"), std::string::npos) << screen;
  // The window passes through 1 × 1 before a size above the minimum; the full screen, with its
  // "refresh 1s" footer and both terminals, must come back after that.
  window.tmux({"resize-window", "-t", "main", "-x", "1", "-y", "1"});
  window.tmux({"resize-window", "-t", "main", "-x", "90", "-y", "25"});
  screen = window.wait_for("refresh 1s");
  EXPECT_NE(screen.find("second-term"), std::string::npos) << screen;

  quit_and_expect_console_back(window, box);
}

}  // namespace
}  // namespace kiv::cli
