// The daemon against what a POSIX system does to it: a home open to others or owned by another
// user, a spent descriptor budget, and a kill -9 that leaves its supervised process behind.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demon/tests/daemon_fixture.hpp"
#include "demon/tests/driver_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/tests/os_helpers.hpp"

namespace kiv::demon::testing {
namespace {

using platform::count_processes_with_args;

// The first half is scoped so its daemon and home are gone before the superuser-only half begins.
TEST(DaemonHome, AHomeOpenToOthersIsClosedAndOneOfAnotherUserIsRefused) {
  {
    TempHome home;
    const fs::path logs = fs::path(home.home().path) / "logs";
    fs::create_directories(logs);
    // Every permission is granted to everyone; the daemon is expected to narrow both directories
    // to owner_all.
    fs::permissions(home.home().path, fs::perms::all);
    fs::permissions(logs, fs::perms::all);
    InProcessDaemon daemon(home);
    ASSERT_NE(daemon.daemon(), nullptr);
    for (const fs::path& dir : {fs::path(home.home().path), logs}) {
      SCOPED_TRACE(dir.string());
      // mask strips the set-id and sticky bits, so only the permission bits are compared.
      EXPECT_EQ(fs::status(dir).permissions() & fs::perms::mask, fs::perms::owner_all);
    }
  }
  if (!platform::is_superuser()) GTEST_SKIP() << "only the superuser may give a file away";
  TempHome home;
  fs::create_directories(home.home().path);
  ASSERT_TRUE(platform::give_to_nobody(home.home().path));
  InProcessDaemon daemon(home);
  // The outer value says the daemon ended, and the inner one that it failed to start.
  auto result = daemon.wait_result();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_NE(result->error().text().find("owned by uid 65534, not by this user"),
            std::string::npos) << result->error().text();
  // The daemon refuses the home before it writes its journal or token.
  EXPECT_FALSE(fs::exists(home.file("journal.jsonl")));
  EXPECT_FALSE(fs::exists(home.file("daemon.token")));
}

TEST(DaemonUnderLoad, RunningOutOfDescriptorsPassesOnceClientsLeave) {
  // Ended connections kept their sockets until the next accept succeeded, which it never
  // did: the daemon stayed wedged, logging "accept_failed" every 50 ms.
  TempHome home;
  // 48 descriptors against 60 silent clients makes descriptors run out first, and the long hello
  // timeout keeps the clients from being dropped for silence.
  DriverProcess driver(home, "daemon",
                       {"--max-open-files", "48", "--max-connections", "1000",
                        "--hello-timeout-ms", "120000"});
  auto started = driver.wait_for("started");
  ASSERT_TRUE(started.has_value()) << driver.text();
  const std::string endpoint = (*started)["endpoint"];
  const auto begun = std::chrono::steady_clock::now();
  {
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 60; ++i) silent.push_back(std::make_unique<RawClient>(endpoint));
    // The silent clients close at the end of this block, which frees their descriptors.
    ASSERT_TRUE(driver.wait_for("accept_failed").has_value()) << driver.text();
  }
  ASSERT_TRUE(eventually([&] {
    auto client = ipc::connect_daemon(home.home(), "abuse-test", "0.1.0");
    return client && client->call(proto::DaemonStatusRequest{client->hello().session_id});
  })) << driver.text();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - begun).count();
  std::size_t failures = 0;
  for (const auto& line : driver.lines()) failures += line.value("event", "") == "accept_failed";
  // The bound is 2 plus one per 5 seconds elapsed; after 12 seconds, 4 failures are allowed.
  EXPECT_LE(failures, 2u + static_cast<std::size_t>(seconds) / 5) << "the line is rate-limited";
  ASSERT_TRUE(platform::send_stop_signal(driver.child().pid(), platform::StopSignal::kTerminate));
  EXPECT_TRUE(driver.wait_exit().has_value()) << driver.text();
}

TEST(DaemonUnderLoad, AProcessLeftByAKilledDaemonIsEndedBeforeTheNextStartsItsOwn) {
  // After kill -9 the agent ran on, and the next daemon started a second copy beside it.
  TempHome home;
  // The home path in the arguments makes the process count specific to this test's home.
  const std::vector<std::string> agent_args = {"print", "agent-of-" + home.home().path,
                                               "sleep", "forever"};
  std::vector<std::string> spawn = {"--spawn", KIV_TEST_CHILD};
  spawn.insert(spawn.end(), agent_args.begin(), agent_args.end());
  {
    DriverProcess first(home, "first", spawn);
    ASSERT_TRUE(first.wait_for("started").has_value()) << first.text();
    ASSERT_TRUE(eventually([&] { return count_processes_with_args(agent_args) == 1; }));
    // The record is written just after the start: a kill before it would leave nothing to
    // go by.
    ASSERT_TRUE(eventually([&] { return fs::exists(home.file("supervised.json")); }));
    // A hard kill, unlike the terminate signal used later, gives the daemon no chance to end its
    // agent or remove supervised.json.
    ASSERT_TRUE(first.child().kill().has_value());
    ASSERT_TRUE(first.wait_exit().has_value());
  }
  EXPECT_EQ(count_processes_with_args(agent_args), 1u) << "the agent outlives a killed daemon";

  DriverProcess second(home, "second", spawn);
  auto ended = second.wait_for("leftovers_ended");
  ASSERT_TRUE(ended.has_value()) << "second: " << second.text() << "\nrecord: "
                                 << platform::read_file(home.file("supervised.json").string()).value_or("(none)");
  // The second daemon reports ending exactly one leftover process, the first daemon's agent.
  EXPECT_EQ((*ended)["processes"], 1);
  ASSERT_TRUE(eventually([&] {
    auto client = ipc::connect_daemon(home.home(), "abuse-test", "0.1.0");
    if (!client) return false;
    auto answer = client->call(proto::ListProcessesRequest{client->hello().session_id});
    auto* listed = answer ? std::get_if<proto::ListProcessesResponse>(&*answer) : nullptr;
    // After that, its own single copy is listed as running.
    return listed && listed->processes.size() == 1 &&
           listed->processes[0].state == proto::ProcessState::kRunning;
  })) << second.text();
  EXPECT_EQ(count_processes_with_args(agent_args), 1u) << "exactly one copy runs";

  ASSERT_TRUE(platform::send_stop_signal(second.child().pid(), platform::StopSignal::kTerminate));
  EXPECT_TRUE(second.wait_exit().has_value());
  // An orderly stop ends the agent and removes the record.
  EXPECT_TRUE(eventually([&] { return count_processes_with_args(agent_args) == 0; }));
  EXPECT_FALSE(fs::exists(home.file("supervised.json"))) << "an orderly stop leaves no record";
}

}  // namespace
}  // namespace kiv::demon::testing
