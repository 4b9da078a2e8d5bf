// The daemon against what a POSIX system does to it: a home open to others or owned by another
// user, a spent descriptor budget, and a kill -9 that leaves its supervised process or a
// terminal's program behind.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/tests/daemon_fixture.hpp"
#include "daemon/tests/driver_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/process_identity.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/src/spawn.hpp"
#include "platform/tests/os_helpers.hpp"

namespace kiv::daemon::testing {
namespace {

using platform::count_processes_with_args;

TEST(DaemonHome, AHomeOpenToOthersIsClosedAndOneOfAnotherUserIsRefused) {
  {
    TempHome home;
    const fs::path logs = fs::path(home.home().path) / "logs";
    fs::create_directories(logs);
    fs::permissions(home.home().path, fs::perms::all);
    fs::permissions(logs, fs::perms::all);
    InProcessDaemon daemon(home);
    ASSERT_NE(daemon.daemon(), nullptr);
    for (const fs::path& dir : {fs::path(home.home().path), logs}) {
      SCOPED_TRACE(dir.string());
      EXPECT_EQ(fs::status(dir).permissions() & fs::perms::mask, fs::perms::owner_all);
    }
  }
  if (!platform::is_superuser()) GTEST_SKIP() << "only the superuser may give a file away";
  TempHome home;
  fs::create_directories(home.home().path);
  ASSERT_TRUE(platform::give_to_nobody(home.home().path));
  InProcessDaemon daemon(home);
  auto result = daemon.wait_result();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_NE(result->error().text().find("owned by uid 65534, not by this user"), std::string::npos)
      << result->error().text();
  EXPECT_FALSE(fs::exists(home.file("journal.jsonl")));
  EXPECT_FALSE(fs::exists(home.file("daemon.token")));
}

TEST(DaemonUnderLoad, RunningOutOfDescriptorsPassesOnceClientsLeave) {
  // Ended connections kept their sockets until the next accept succeeded, which it never
  // did: the daemon stayed wedged, logging "accept_failed" every 50 ms.
  TempHome home;
  DriverProcess driver(
      home, "daemon",
      {"--max-open-files", "48", "--max-connections", "1000", "--hello-timeout-ms", "120000"});
  auto started = driver.wait_for("started");
  ASSERT_TRUE(started.has_value()) << driver.text();
  const std::string endpoint = (*started)["endpoint"];
  const auto begun = std::chrono::steady_clock::now();
  {
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 60; ++i) silent.push_back(std::make_unique<RawClient>(endpoint));
    ASSERT_TRUE(driver.wait_for("accept_failed").has_value()) << driver.text();
  }
  ASSERT_TRUE(eventually([&] {
    auto client = ipc::connect_daemon(home.home(), "abuse-test", "0.1.0");
    return client && client->call(proto::DaemonStatusRequest{client->hello().session_id});
  })) << driver.text();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun)
          .count();
  std::size_t failures = 0;
  for (const auto& line : driver.lines()) failures += line.value("event", "") == "accept_failed";
  EXPECT_LE(failures, 2u + static_cast<std::size_t>(seconds) / 5) << "the line is rate-limited";
  ASSERT_TRUE(platform::send_stop_signal(driver.child().pid(), platform::StopSignal::kTerminate));
  EXPECT_TRUE(driver.wait_exit().has_value()) << driver.text();
}

TEST(DaemonUnderLoad, AProcessLeftByAKilledDaemonIsEndedBeforeTheNextStartsItsOwn) {
  // After kill -9 the agent ran on, and the next daemon started a second copy beside it.
  TempHome home;
  const std::vector<std::string> agent_args = {"print", "agent-of-" + home.home().path, "sleep",
                                               "forever"};
  std::vector<std::string> spawn = {"--spawn", test_child_program()};
  spawn.insert(spawn.end(), agent_args.begin(), agent_args.end());
  {
    DriverProcess first(home, "first", spawn);
    ASSERT_TRUE(first.wait_for("started").has_value()) << first.text();
    ASSERT_TRUE(eventually([&] { return count_processes_with_args(agent_args) == 1; }));
    // The record is written just after the start: a kill before it would leave nothing to
    // go by.
    ASSERT_TRUE(eventually([&] { return fs::exists(home.file("supervised.json")); }));
    ASSERT_TRUE(first.child().kill().has_value());
    ASSERT_TRUE(first.wait_exit().has_value());
  }
  EXPECT_EQ(count_processes_with_args(agent_args), 1u) << "the agent outlives a killed daemon";

  DriverProcess second(home, "second", spawn);
  auto ended = second.wait_for("leftover_ended");
  ASSERT_TRUE(ended.has_value())
      << "second: " << second.text() << "\nrecord: "
      << platform::read_file(home.file("supervised.json").string()).value_or("(none)");
  EXPECT_EQ((*ended)["kind"], "process");
  EXPECT_EQ((*ended)["name"], "vyr");
  ASSERT_TRUE(eventually([&] {
    auto client = ipc::connect_daemon(home.home(), "abuse-test", "0.1.0");
    if (!client) return false;
    auto answer = client->call(proto::ListProcessesRequest{client->hello().session_id});
    auto* listed = answer ? std::get_if<proto::ListProcessesResponse>(&*answer) : nullptr;
    return listed && listed->processes.size() == 1 &&
           listed->processes[0].state == proto::ProcessState::kRunning;
  })) << second.text();
  EXPECT_EQ(count_processes_with_args(agent_args), 1u) << "exactly one copy runs";

  ASSERT_TRUE(platform::send_stop_signal(second.child().pid(), platform::StopSignal::kTerminate));
  EXPECT_TRUE(second.wait_exit().has_value());
  EXPECT_TRUE(eventually([&] { return count_processes_with_args(agent_args) == 0; }));
  EXPECT_FALSE(fs::exists(home.file("supervised.json"))) << "an orderly stop leaves no record";
}

TEST(DaemonUnderLoad, ATerminalProgramLeftByAKilledDaemonIsEndedButAReusedPidIsNot) {
  // After kill -9 a terminal's program that ignores the hang-up ran on under init, out of
  // reach of every kiv command.
  TempHome home;
  const std::vector<std::string> program_args = {"ignore-signals", "print",
                                                 "term-of-" + home.home().path, "sleep", "forever"};
  platform::ProcessId program_pid = 0;
  // However the test ends, the program it leaves behind on purpose does not outlive it (that
  // run of it: a pid reused meanwhile is left alone).
  std::optional<platform::ProcessIdentity> program_run;
  struct EndsProgram {
    const std::optional<platform::ProcessIdentity>& run;
    ~EndsProgram() {
      if (run) (void)platform::end_process_group(*run, 10s);
    }
  } ends_program{program_run};
  {
    DriverProcess first(home, "first");
    ASSERT_TRUE(first.wait_for("started").has_value()) << first.text();
    auto client = ipc::connect_daemon(home.home(), "abuse-test", "0.1.0");
    ASSERT_TRUE(client.has_value()) << client.error().text();
    std::vector<std::string> argv = {test_child_program()};
    argv.insert(argv.end(), program_args.begin(), program_args.end());
    auto created = client->call(
        proto::TermCreateRequest{client->hello().session_id, argv, "", std::nullopt, "", {}});
    ASSERT_TRUE(created.has_value()) << created.error().text();
    const auto& term = std::get<proto::TermCreateResponse>(*created).term;
    ASSERT_TRUE(term.has_value());
    program_pid = term->pid;
    program_run = platform::identify_process(program_pid);
    // Its first output comes after it ignores the hang-up; the record is written by then.
    ASSERT_TRUE(eventually([&] {
      auto listed = client->call(proto::TermListRequest{client->hello().session_id});
      auto* terms = listed ? std::get_if<proto::TermListResponse>(&*listed) : nullptr;
      return terms && terms->terms.size() == 1 && terms->terms[0].output_end > 0;
    }));
    ASSERT_TRUE(first.child().kill().has_value());
    ASSERT_TRUE(first.wait_exit().has_value());
  }
  EXPECT_EQ(count_processes_with_args(program_args), 1u) << "the program outlives a killed daemon";

  // Another program that now holds a pid the record names, as one would after the pid was
  // reused: the record's start time is not the holder's.
  platform::SpawnOptions unrelated_options;
  unrelated_options.argv = {test_child_program(), "sleep", "forever"};
  auto unrelated = platform::spawn(unrelated_options);
  ASSERT_TRUE(unrelated.has_value()) << unrelated.error().text();
  const std::string record_path = home.file("supervised.json").string();
  auto record =
      nlohmann::json::parse(platform::read_file(record_path).value_or(""), nullptr, false);
  ASSERT_TRUE(record.is_object()) << record;
  ASSERT_EQ(record["children"].size(), 1u) << record;
  const nlohmann::json recorded = record["children"][0];
  EXPECT_EQ(recorded["kind"], "terminal");
  EXPECT_EQ(recorded["pid"], program_pid);
  auto unrelated_run = platform::identify_process(unrelated->pid());
  ASSERT_TRUE(unrelated_run.has_value());
  record["children"].push_back({{"kind", "terminal"},
                                {"name", "t_reused"},
                                {"pid", unrelated->pid()},
                                {"start", unrelated_run->start_time + 1}});
  ASSERT_TRUE(platform::write_file_atomic(record_path, record.dump()));

  DriverProcess second(home, "second");
  auto ended = second.wait_for("leftover_ended");
  ASSERT_TRUE(ended.has_value()) << second.text();
  EXPECT_EQ((*ended)["kind"], "terminal");
  EXPECT_EQ((*ended)["name"], recorded["name"]);
  EXPECT_EQ((*ended)["pid"], program_pid);
  EXPECT_TRUE(eventually([&] { return count_processes_with_args(program_args) == 0; }));
  // Every leftover line is written before the daemon serves.
  ASSERT_TRUE(eventually(
      [&] { return ipc::connect_daemon(home.home(), "abuse-test", "0.1.0").has_value(); }));
  std::size_t ended_lines = 0;
  for (const auto& line : second.lines())
    ended_lines += line.value("event", "") == "leftover_ended";
  EXPECT_EQ(ended_lines, 1u) << second.text();
  auto still_running = unrelated->try_wait();
  ASSERT_TRUE(still_running.has_value());
  EXPECT_FALSE(still_running->has_value()) << "the process that got the pid is left alone";
  unrelated->kill_and_reap();

  ASSERT_TRUE(platform::send_stop_signal(second.child().pid(), platform::StopSignal::kTerminate));
  EXPECT_TRUE(second.wait_exit().has_value());
}

}  // namespace
}  // namespace kiv::daemon::testing
