// The daemon as a real process: stop signals, a hard kill, a second daemon, the agent.

#include <gtest/gtest.h>

#include <fstream>

#include "daemon/tests/daemon_fixture.hpp"
#include "daemon/tests/driver_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::daemon::testing {
namespace {

TEST(DaemonProcess, StopSignalsRunTheWholeShutdown) {
  // Each signal gets its own home and daemon process, so the two runs share no files.
  for (auto signal : {platform::StopSignal::kInterrupt, platform::StopSignal::kTerminate}) {
    SCOPED_TRACE(signal == platform::StopSignal::kInterrupt ? "SIGINT" : "SIGTERM");
    TempHome home;
    DriverProcess driver(home, "daemon");
    auto started = driver.wait_for("started");
    ASSERT_TRUE(started.has_value()) << driver.text();
    // The pid in the started line is the child's pid, and the pid file holds the same number.
    EXPECT_EQ((*started)["pid"], driver.child().pid());
    EXPECT_EQ(read_text(home.file("daemon.pid")), std::to_string(driver.child().pid()));
    {
      auto client = ipc::connect_daemon(home.home(), "process-test", "0.1.0");
      ASSERT_TRUE(client.has_value()) << client.error().text();
      // Creates one terminal running the test child program's sleep 30, so the shutdown has a live
      // terminal to close and reports it as terms_closed.
      auto created = client->call(proto::TermCreateRequest{client->hello().session_id,
                                                           {test_child_program(), "sleep", "30"},
                                                           "",
                                                           std::nullopt,
                                                           "",
                                                           {}});
      ASSERT_TRUE(created.has_value()) << created.error().text();
    }
    ASSERT_TRUE(platform::send_stop_signal(driver.child().pid(), signal).has_value());
    auto status = driver.wait_exit();
    ASSERT_TRUE(status.has_value()) << driver.text();
    // Exit code 0 and both files gone show that the shutdown ran to its end.
    EXPECT_EQ(status->code, 0) << status->text();
    EXPECT_FALSE(fs::exists(home.file("daemon.token")));
    EXPECT_FALSE(fs::exists(home.file("daemon.pid")));
    auto lines = driver.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["event"], "stopped");
    EXPECT_EQ(lines.back()["terms_closed"], 1);
  }
}

TEST(DaemonProcess, AHardKillLeavesTheFilesAndTheNextStartSucceeds) {
  TempHome home;
  std::string first_token;
  {
    DriverProcess first(home, "first");
    ASSERT_TRUE(first.wait_for("started").has_value()) << first.text();
    first_token = read_text(home.file("daemon.token"));
    // A hard kill gives the daemon no chance to shut down, so its token and pid files stay behind.
    ASSERT_TRUE(first.child().kill().has_value());
    ASSERT_TRUE(first.wait_exit().has_value());
  }
  EXPECT_TRUE(fs::exists(home.file("daemon.token")));
  EXPECT_TRUE(fs::exists(home.file("daemon.pid")));

  DriverProcess second(home, "second");
  ASSERT_TRUE(second.wait_for("started").has_value()) << second.text();
  // The second daemon starts despite the files left behind and writes a token of its own.
  EXPECT_NE(read_text(home.file("daemon.token")), first_token);
  auto client = ipc::connect_daemon(home.home(), "process-test", "0.1.0");
  EXPECT_TRUE(client.has_value()) << client.error().text();
  ASSERT_TRUE(platform::send_stop_signal(second.child().pid(), platform::StopSignal::kTerminate));
  EXPECT_TRUE(second.wait_exit().has_value());
}

TEST(DaemonProcess, ASecondDaemonOnTheSameHomeIsRefusedAndTouchesNothing) {
  TempHome home;
  DriverProcess first(home, "first");
  auto started = first.wait_for("started");
  ASSERT_TRUE(started.has_value()) << first.text();
  std::string token = read_text(home.file("daemon.token"));
  std::string pid = read_text(home.file("daemon.pid"));

  DriverProcess second(home, "second");
  auto status = second.wait_exit();
  ASSERT_TRUE(status.has_value());
  // The refused daemon exits with 1, prints only the refusal line, and leaves the first daemon's
  // token and pid files as they were.
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(second.text(),
            "a daemon is already running at " + (*started)["endpoint"].get<std::string>() + "\n");
  EXPECT_EQ(read_text(home.file("daemon.token")), token);
  EXPECT_EQ(read_text(home.file("daemon.pid")), pid);
  auto client = ipc::connect_daemon(home.home(), "process-test", "0.1.0");
  EXPECT_TRUE(client.has_value()) << "the first daemon still serves";
  ASSERT_TRUE(platform::send_stop_signal(first.child().pid(), platform::StopSignal::kTerminate));
  EXPECT_TRUE(first.wait_exit().has_value());
}

TEST(DaemonProcess, TheAgentGetsItsSecretsAndMaySayHelloAsTheAgent) {
  TempHome home;
  DriverProcess driver(home, "daemon",
                       {"--spawn", test_child_program(), "env", "KIV_DAEMON_SOCKET", "env",
                        "KIV_DELEGATION_TOKEN", "sleep", "forever"});
  auto started = driver.wait_for("started");
  ASSERT_TRUE(started.has_value()) << driver.text();
  const std::string endpoint = (*started)["endpoint"];
  const fs::path agent_log = fs::path(home.home().path) / "logs" / "vyr.log";
  std::string token;
  // The agent writes some time after the daemon starts, so the log is read again until the token
  // line shows up; substr(21) drops the 21 bytes of KIV_DELEGATION_TOKEN=.
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(agent_log);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("KIV_DELEGATION_TOKEN=")) token = line.substr(21);
    }
    return !token.empty();
  })) << read_text(agent_log);
  EXPECT_NE(read_text(agent_log).find("KIV_DAEMON_SOCKET=" + endpoint + "\n"), std::string::npos)
      << read_text(agent_log);
  // The delegation token the agent gets is not the daemon's own token.
  EXPECT_NE(token, read_text(home.file("daemon.token")));

  RawClient agent(endpoint);
  // A hello with the delegation token and the vyr kind gets a session id that starts with s_.
  EXPECT_TRUE(agent.hello(token, proto::ClientKind::kVyr).starts_with("s_"));
  auto hello = driver.wait_for("hello");
  ASSERT_TRUE(hello.has_value()) << driver.text();
  EXPECT_EQ((*hello)["kind"], "CLIENT_KIND_VYR");
  // Only two lines are in the log, started and hello.
  EXPECT_EQ(driver.lines().size(), 2u) << "a successful agent start is not logged\n"
                                       << driver.text();
  ASSERT_TRUE(platform::send_stop_signal(driver.child().pid(), platform::StopSignal::kTerminate));
  EXPECT_TRUE(driver.wait_exit().has_value());
}

TEST(DaemonProcess, AMissingAgentProgramIsLoggedAndTheDaemonServesOn) {
  TempHome home;
  // An agent program at a path that does not exist makes the start fail.
  DriverProcess driver(home, "daemon", {"--spawn", "/nonexistent/kiv-agent"});
  auto failed = driver.wait_for("vyr_start_failed");
  ASSERT_TRUE(failed.has_value()) << driver.text();
  EXPECT_EQ((*failed)["level"], "error");
  EXPECT_FALSE((*failed)["error"].get<std::string>().empty());
  auto client = ipc::connect_daemon(home.home(), "process-test", "0.1.0");
  ASSERT_TRUE(client.has_value()) << client.error().text();
  // After the failed agent start a client still connects and a status call is answered.
  EXPECT_TRUE(client->call(proto::DaemonStatusRequest{client->hello().session_id}).has_value());
  ASSERT_TRUE(platform::send_stop_signal(driver.child().pid(), platform::StopSignal::kInterrupt));
  EXPECT_TRUE(driver.wait_exit().has_value());
}

// Regression: daemon.log grew by a line for every connection, and nothing ever moved it.
TEST(DaemonProcess, TheLogStaysUnderItsCapAndKeepsThisRunsStartUpLines) {
  // A 4096-byte cap is passed in through the environment so that a few lines pass it.
  constexpr std::size_t kCap = 4096;
  TempHome home;
  platform::EnvOverride env;
  env.set("KIV_DAEMON_LOG_CAP", std::to_string(kCap));
  const fs::path log = home.file("logs") / "daemon.log";
  const fs::path older = home.file("logs") / "daemon.log.1";
  fs::create_directories(log.parent_path());
  std::string earlier;
  while (earlier.size() <= kCap) earlier += "a line of an earlier run\n";
  // Seeds the log with just over the cap from an earlier run, so the start-up finds a full file to
  // move aside.
  std::ofstream(log, std::ios::binary) << earlier;

  DriverProcess driver(home, "daemon", {}, log);
  // Serving means the start-up has moved the log; reading it before might hold it in place.
  ASSERT_TRUE(eventually([&] {
    return ipc::connect_daemon(home.home(), "process-test", "0.1.0").has_value();
  })) << read_text(log);
  // The earlier lines went to daemon.log.1 unchanged.
  EXPECT_EQ(read_text(older), earlier) << "at start the earlier runs' lines are moved aside whole";
  auto started = driver.wait_for("started");
  ASSERT_TRUE(started.has_value()) << read_text(log);

  // A daemon that is refused must leave the running one's log where it is, whatever its cap.
  {
    platform::EnvOverride tiny;
    tiny.set("KIV_DAEMON_LOG_CAP", "1");
    // This run gets a cap of 1 byte, and after it is refused daemon.log.1 still holds the earlier
    // lines, so the refused process moved nothing.
    DriverProcess refused(home, "refused", {}, log);
    auto status = refused.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(read_text(older), earlier);
  }

  // Each hello writes a line: this passes the cap several times.
  for (int i = 0; i < 120; ++i) {
    // 120 connections each add a hello line, so the log passes its cap several times while the
    // daemon runs.
    auto client = ipc::connect_daemon(home.home(), "process-test", "0.1.0");
    ASSERT_TRUE(client.has_value()) << client.error().text();
  }
  ASSERT_TRUE(platform::send_stop_signal(driver.child().pid(), platform::StopSignal::kTerminate));
  ASSERT_TRUE(driver.wait_exit().has_value());

  const std::vector<nlohmann::json> lines = driver.lines();
  ASSERT_GE(lines.size(), 3u) << read_text(log);
  for (const auto& line : lines) EXPECT_NE(line["event"], "log_rotate_failed") << line;
  // The current file opens with a log_rotated line that names daemon.log.1, followed by the same
  // started line that was read earlier.
  EXPECT_EQ(lines[0]["event"], "log_rotated");
  EXPECT_EQ(lines[0]["previous"], older.string());
  EXPECT_EQ(lines[0]["repeated"], 1);
  EXPECT_EQ(lines[1], *started) << "this run's start-up lines head every fresh file";
  EXPECT_EQ(lines.back()["event"], "stopped");
  // Both files stay within the cap plus 1024 bytes.
  EXPECT_LT(fs::file_size(log), kCap + 1024);
  const std::string previous = read_text(older);
  // daemon.log.1 now holds this run's hello lines instead of the earlier ones, and there is no
  // daemon.log.2.
  EXPECT_EQ(previous.find("earlier run"), std::string::npos) << "one older file is kept, no more";
  EXPECT_NE(previous.find("\"event\":\"hello\""), std::string::npos);
  EXPECT_LT(fs::file_size(older), kCap + 1024);
  EXPECT_FALSE(fs::exists(home.file("logs") / "daemon.log.2"));
}

}  // namespace
}  // namespace kiv::daemon::testing
