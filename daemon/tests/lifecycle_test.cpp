// The daemon's start-up and shutdown as seen from its home and its log lines.

#include <gtest/gtest.h>

#include <fstream>

#include "daemon/tests/daemon_fixture.hpp"

namespace kiv::daemon::testing {
namespace {

// Replaces the whole file; the stream is a temporary, so it is flushed and closed before the call
// returns.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

TEST(Lifecycle, StartUpWritesPrivateFilesAndTheStartedLine) {
  TempHome home;
  LogCapture logs;
  InProcessDaemon daemon(home);
  auto started = logs.wait_for("started");
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ((*started)["version"], "0.1.0");
  EXPECT_EQ((*started)["endpoint"], daemon.daemon()->endpoint);
  EXPECT_TRUE((*started)["pid"].is_number_integer());
  // The pid file holds exactly the decimal pid from the started line, with nothing after it.
  EXPECT_EQ(read_text(home.file("daemon.pid")), std::to_string((*started)["pid"].get<int>()));
  std::string token = read_text(home.file("daemon.token"));
  EXPECT_TRUE(token.starts_with("kivd_")) << token;
  // The token is the five-byte kivd_ prefix plus more text, 48 bytes in all.
  EXPECT_EQ(token.size(), 48u);
  EXPECT_EQ(daemon.daemon()->tokens.size(), 1u) << "no agent, no delegation token";
}

TEST(Lifecycle, ASecondDaemonOnTheSameHomeIsAlreadyRunning) {
  TempHome home;
  LogCapture logs;
  InProcessDaemon first(home);
  // Started while the first daemon still serves, so its result holds an error instead of a daemon,
  // and the message names the first daemon's endpoint.
  InProcessDaemon second(home);
  auto result = second.wait_result();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_TRUE(result->error().already_running());
  EXPECT_EQ(result->error().text(), "a daemon is already running at " + first.daemon()->endpoint);
}

TEST(Lifecycle, ShutdownRemovesOnlyFilesThatStillHoldThisDaemonsValues) {
  TempHome home;
  LogCapture logs;
  {
    InProcessDaemon daemon(home);
    ASSERT_TRUE(logs.wait_for("started").has_value());
    // Another daemon's files, as if it had started on this home in the meantime.
    write_text(home.file("daemon.token"), "kivd_someone_else");
    write_text(home.file("daemon.pid"), "1");
  }
  ASSERT_TRUE(logs.wait_for("stopped").has_value());
  EXPECT_EQ(read_text(home.file("daemon.token")), "kivd_someone_else");
  EXPECT_EQ(read_text(home.file("daemon.pid")), "1");
}

TEST(Lifecycle, AnOwnerLabelIsSentToClients) {
  TempHome home;
  LogCapture logs;
  DaemonOptions options;
  options.owner = "team-a";
  InProcessDaemon daemon(home, std::move(options));
  auto client = daemon.connect();
  // The owner label set in the options reaches the client as on_behalf_of in the hello answer.
  EXPECT_EQ(client.hello().on_behalf_of, "team-a");
}

}  // namespace
}  // namespace kiv::daemon::testing
