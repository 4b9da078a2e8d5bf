// The pure rules of opening a terminal: command, title, size, environment, exit.

#include "pty/src/launch.hpp"

#include <gtest/gtest.h>

namespace kiv::pty {
namespace {

// term_argv keeps a non-empty argv unchanged. An empty argv becomes a one-element argv naming the
// configured shell, or the third argument when no shell is configured.
TEST(TermArgv, EmptyArgvFallsBackToTheShell) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> shell;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"vim", "x"}, "zsh", {"vim", "x"}},
      {{}, "zsh", {"zsh"}},
      {{}, std::nullopt, {"/bin/system-shell"}},
  };
  for (const auto& c : cases) {
    // Every expected vector here has at least one element, so its first element labels the case.
    SCOPED_TRACE(c.expected.front());
    EXPECT_EQ(term_argv(c.argv, c.shell, "/bin/system-shell"), c.expected);
  }
}

// An explicit title wins. Otherwise the title is the last path component of argv0, split on both
// slashes and backslashes and after a drive prefix ("C:cmd.exe" gives "cmd"). A lowercase ".exe"
// is dropped while "App.EXE" keeps its suffix. Trailing separators and "." components are skipped
// ("/usr/bin/" gives "bin"). A path ending in "..", a lone "/" and an empty argv0 come back
// unchanged.
TEST(TermTitle, ComesFromTheLastComponentOfTheProgram) {
  struct Case {
    std::string_view title, argv0, expected;
  };
  const Case cases[] = {
      {"mine", "/bin/bash", "mine"},
      {"", "/bin/bash", "bash"},
      {"", "bash", "bash"},
      {"", "C:\\Tools\\App.EXE", "App.EXE"},
      {"", "C:\\Windows\\System32\\cmd.exe", "cmd"},
      {"", "powershell.exe", "powershell"},
      {"", "C:cmd.exe", "cmd"},
      {"", "/usr/bin/", "bin"},
      {"", "./tool/.", "tool"},
      {"", "/usr/..", "/usr/.."},
      {"", "/", "/"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv0);
    EXPECT_EQ(term_title(c.title, c.argv0), c.expected);
  }
}

// A zero on either side replaces the whole size with 80x24, not just that side. Large sizes pass
// through unclamped here: the clamp to 65,535 seen in the manager tests is applied to the console.
TEST(TermSize, ZeroInEitherSideMeans80x24) {
  EXPECT_EQ(term_size(0, 50), (proto::TermSize{80, 24}));
  EXPECT_EQ(term_size(50, 0), (proto::TermSize{80, 24}));
  EXPECT_EQ(term_size(100'000, 40), (proto::TermSize{100'000, 40}));
}

// TERM comes first, then KIV_TERM_ID, then the spec's pairs. A later pair with a name already
// present replaces the earlier value in that slot. So the spec's KIV_TERM_ID "x" overrides the id
// in second place, and the second KEY's value "2" sits where the first KEY was.
TEST(TermEnvironment, SetsTermAndIdThenTheSpecPairsOncePerName) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(term_environment("t_abcdefgh", {}),
            (Env{{"TERM", "xterm-256color"}, {"KIV_TERM_ID", "t_abcdefgh"}}));
  EXPECT_EQ(term_environment("t_abcdefgh", {{"KEY", "1"}, {"KIV_TERM_ID", "x"}, {"KEY", "2"}}),
            (Env{{"TERM", "xterm-256color"}, {"KIV_TERM_ID", "x"}, {"KEY", "2"}}));
}

// A plain exit passes its code through as a 32-bit signed value, so 4,294,967,295 reads -1. An
// exit by signal gives code -1 together with the signal's name.
TEST(ExitCodeAndSignal, MapsCodesAndSignalNames) {
  struct Case {
    platform::ExitStatus exit;
    std::int32_t expected_code;
    std::string_view expected_signal;
  };
  const Case cases[] = {
      {platform::ExitStatus{0, std::nullopt}, 0, ""},
      {platform::ExitStatus{255, std::nullopt}, 255, ""},
      // A code with all 32 bits set (a system with 32-bit codes) reads -1.
      {platform::ExitStatus{4'294'967'295, std::nullopt}, -1, ""},
      {platform::ExitStatus{-1, "SIGKILL"}, -1, "SIGKILL"},
      {platform::ExitStatus{-1, "SIGHUP"}, -1, "SIGHUP"},
      // Any signal by its own name, not the system's description ("User defined signal 1").
      {platform::ExitStatus{-1, "SIGUSR1"}, -1, "SIGUSR1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit.text());
    // The result is a pair of the code and the signal name, empty when there is no signal.
    auto [code, signal] = exit_code_and_signal(c.exit);
    EXPECT_EQ(code, c.expected_code);
    EXPECT_EQ(signal, c.expected_signal);
  }
}

}  // namespace
}  // namespace kiv::pty
