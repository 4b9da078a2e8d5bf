// The terminal host on real Windows pseudo consoles, running the test child program.

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/tests/os_helpers.hpp"
#include "pty/src/term_manager.hpp"
#include "pty/tests/test_support.hpp"
#include "supervisor/tests/test_child_program.hpp"

namespace kiv::pty {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The reason given when a test needs output that wine's console does not deliver.
constexpr const char* kWineConsole = "wine's pseudo console does not pass a program's output on";
// Prefix of the skip message for a start that wine refused.
constexpr const char* kWineRefusedStart = "wine's pseudo console refused to start the program: ";

class RealTerminalWin32 : public ::testing::Test {
 protected:
  // Same host setup as on POSIX. The 300 ms grace keeps the kill test short.
  RealTerminalWin32() {
    TermConfig config;
    config.default_cwd = std::filesystem::temp_directory_path().string();
    config.kill_grace = 300ms;
    host = std::make_unique<TermManager>(std::move(config));
  }
  ~RealTerminalWin32() override { host->close_all_terms(); }

  /// Opens a terminal running the test child with `steps`; gives its id ("" on failure).
  /// Under wine, whose pseudo console now and then fails a start on a loaded machine with
  /// "Internal error", that failure skips the test (check IsSkipped).
  std::string open(std::vector<std::string> steps, TermSpec spec = {}) {
    // The test child runs first and `steps` become its arguments, which it carries out in order.
    spec.argv = {supervisor::test_child_program()};
    spec.argv.insert(spec.argv.end(), steps.begin(), steps.end());
    auto info = host->create_term(std::move(spec));
    // Only an error ending in "Internal error", and only under wine, becomes a skip. Any other
    // failure is a test failure.
    if (!info && platform::running_under_wine() &&
        info.error().text().ends_with("Internal error")) {
      // GTEST_SKIP returns from the function it is written in, which must return void. Here it
      // returns from the lambda while the test is still marked skipped, and open then returns "".
      [&] { GTEST_SKIP() << kWineRefusedStart << info.error().text(); }();
      return "";
    }
    EXPECT_TRUE(info.has_value()) << (info ? "" : info.error().text());
    return info ? info->id : "";
  }

  /// The events of one attachment from offset 0 until the terminal's end.
  std::vector<TermEvent> events_to_end(const std::string& id) {
    auto attached = host->attach_term(id, 0, std::nullopt);
    if (!attached) {
      ADD_FAILURE() << attached.error().text();
      return {};
    }
    // Up to thirty seconds for the pseudo console to deliver everything and the program to end.
    return drain(attached->events, 30'000ms);
  }

  std::unique_ptr<TermManager> host;
};

// On Windows an exit carries only its code: codes 0, 3 and 255 come back as given, each with an
// empty signal.
TEST_F(RealTerminalWin32, ExitCodesArePublishedWithoutASignal) {
  for (const char* code : {"0", "3", "255"}) {
    SCOPED_TRACE(code);
    const std::string id = open({"exit", code});
    // Leaves the whole test, not just this iteration, once open has skipped it.
    if (IsSkipped()) return;
    auto events = events_to_end(id);
    ASSERT_FALSE(events.empty());
    const auto* exit = std::get_if<proto::TermExit>(&events.back());
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->exit_code, std::stoi(code));
    EXPECT_EQ(exit->signal, "");
    auto info = snapshot_term(*host->find_term(id).value());
    EXPECT_EQ(info.state, proto::TermState::kExited);
    EXPECT_GT(info.pid, 0);
  }
}

TEST_F(RealTerminalWin32, OutputAndTheTerminalsOwnVariablesReachTheAttachment) {
  if (platform::running_under_wine()) GTEST_SKIP() << kWineConsole;
  // The child prints "hello", then the values of TERM, KIV_TERM_ID and KIV_SECRET.
  const std::string id =
      open({"print", "hello", "env", "TERM", "env", "KIV_TERM_ID", "env", "KIV_SECRET"},
           {.env = {{"KIV_SECRET", "s3cret"}}});
  if (IsSkipped()) return;
  // Searching for each line, rather than comparing whole output, tolerates the console's own
  // escape sequences.
  const std::string output = joined_output(events_to_end(id), 0);
  // The console adds its own escape sequences around what the program wrote.
  for (const std::string& line : {std::string("hello"), std::string("TERM=xterm-256color"),
                                  "KIV_TERM_ID=" + id, std::string("KIV_SECRET=s3cret")}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << " not in " << output;
  }
}

TEST_F(RealTerminalWin32, AGentleKillEndsAProgramWithinTheGraceAndTheHardKill) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "gentle");
    // A child that ignores signals and sleeps forever, so only the kill can end it.
    const std::string id = open({"ignore-signals", "sleep", "forever"});
    if (IsSkipped()) return;
    const auto started = std::chrono::steady_clock::now();
    auto info = host->kill_term(id, force);
    ASSERT_TRUE(info.has_value()) << info.error().text();
    // Both the gentle and the forced kill have to return within twenty seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(info->state, proto::TermState::kExited);
    EXPECT_TRUE(host->list_terms().empty());
  }
}

TEST_F(RealTerminalWin32, AProgramThatCannotStartLeavesNoTerminal) {
  auto created = host->create_term({.argv = {"C:\\no\\such\\program.exe"}});
  ASSERT_FALSE(created.has_value());
  // The reason comes from platform::not_found_text(), so it matches whatever the system says for a
  // missing file.
  EXPECT_EQ(created.error().text(),
            "harness/pty: cannot start the terminal: C:\\no\\such\\program.exe: " +
                platform::not_found_text());
  EXPECT_TRUE(host->list_terms().empty());
}

}  // namespace
}  // namespace kiv::pty
