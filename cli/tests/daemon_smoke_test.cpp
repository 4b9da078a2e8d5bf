// kiv from start to stop as its own commands drive it: `daemon run` in a fresh home, its
// status, children supervised through the daemon's calls, `daemon stop`; afterwards no
// daemon file, no endpoint and no process of it is left. It runs on every system; the
// Windows build runs it under wine.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/src/daemon_link.hpp"
#include "cli/tests/kiv_program.hpp"
#include "ipc/src/home.hpp"
#include "platform/src/capture.hpp"
#include "platform/src/files.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/spawn.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/eventually.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "proto/src/json_form.hpp"
#include "supervisor/tests/test_child_program.hpp"

namespace kiv::cli {
namespace {

using Clock = std::chrono::steady_clock;
using platform::eventually;

/// What `kiv --home <home> --json <words...>` ended with and printed.
struct JsonRun {
  int status = -1;
  nlohmann::json doc;
};

JsonRun kiv_json(const std::string& home, std::vector<std::string> words) {
  words.insert(words.begin(), {kiv_program(), "--home", home, "--json"});
  auto run = platform::run_captured(words, {.unset_env = {"KIV_HOME"}});
  if (!run) {
    ADD_FAILURE() << run.error().text();
    return {};
  }
  return {static_cast<int>(run->status.code), nlohmann::json::parse(run->output, nullptr, false)};
}

/// A supervise call's status, or a failed test and nothing.
std::optional<proto::ProcessStatus> supervise(ipc::DaemonClient& client,
                                              proto::SuperviseAction action,
                                              proto::ProcessSpec spec) {
  auto answer =
      client.call(proto::SuperviseRequest{client.hello().session_id, action, std::move(spec)});
  if (!answer) {
    ADD_FAILURE() << answer.error().text();
    return std::nullopt;
  }
  auto* response = std::get_if<proto::SuperviseResponse>(&*answer);
  if (!response || !response->status) {
    ADD_FAILURE() << "unexpected answer " << proto::debug_string(*answer);
    return std::nullopt;
  }
  return response->status;
}

TEST(DaemonSmoke, RunStatusSuperviseAndStopLeaveNothingBehind) {
  platform::ScratchDir dir;
  // A POSIX endpoint lives under TMPDIR: this test's own, for the daemon, kiv and the test.
  platform::EnvOverride env;
  ASSERT_TRUE(platform::create_dirs(dir / "tmp"));
  env.set("TMPDIR", dir / "tmp");
  const std::string home = dir / "home";
  const ipc::HomeDir home_dir = ipc::explicit_home(home);
  const std::string log_path = dir / "daemon-output.log";
  auto log = platform::open_append_private(log_path);
  ASSERT_TRUE(log) << log.error().text();
  auto daemon = platform::spawn({.argv = {kiv_program(), "--home", home, "daemon", "run"},
                                 .output = platform::OutputMode::kHandles,
                                 .stdout_to = &*log,
                                 .stderr_to = &*log});
  ASSERT_TRUE(daemon) << daemon.error().text();
  const auto daemon_output = [&] { return platform::read_file(log_path).value_or(""); };

  JsonRun status;
  ASSERT_TRUE(eventually([&] {
    status = kiv_json(home, {"daemon", "status"});
    return status.status == 0;
  })) << status.doc
      << daemon_output();
  EXPECT_EQ(status.doc["running"], true);
  EXPECT_EQ(status.doc["pid"], std::to_string(daemon->pid()));
  const std::string endpoint = ipc::daemon_endpoint(home_dir);
  EXPECT_EQ(status.doc["endpoint"], endpoint);

  // One child started and stopped through the daemon, one left for the daemon's stop to end.
  proto::ProcessStatus left_running;
  {
    auto client = connect_daemon(home_dir);
    ASSERT_TRUE(client) << client.error().message;
    using Action = proto::SuperviseAction;
    const auto started = supervise(
        *client, Action::kStart,
        {.name = "smoke", .argv = {supervisor::test_child_program(), "sleep", "forever"}});
    ASSERT_TRUE(started);
    EXPECT_EQ(started->state, proto::ProcessState::kRunning);
    ASSERT_NE(started->pid, 0);
    EXPECT_TRUE(platform::process_exists(started->pid));
    const auto stopped = supervise(*client, Action::kStop, {.name = "smoke"});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->state, proto::ProcessState::kStopped);
    EXPECT_TRUE(eventually([&] { return !platform::process_exists(started->pid); }));

    const auto other =
        supervise(*client, Action::kStart,
                  {.name = "left", .argv = {supervisor::test_child_program(), "sleep", "forever"}});
    ASSERT_TRUE(other);
    left_running = *other;
    EXPECT_TRUE(platform::process_exists(left_running.pid));
  }

  const JsonRun stop = kiv_json(home, {"daemon", "stop"});
  EXPECT_EQ(stop.status, 0);
  EXPECT_EQ(stop.doc["stopped"], true) << stop.doc;
  auto ended = daemon->wait_event(nullptr, Clock::now() + platform::test_patience());
  ASSERT_TRUE(ended && ended->exited) << "the daemon did not end\n" << daemon_output();
  auto exit = daemon->try_wait();
  ASSERT_TRUE(exit && *exit);
  EXPECT_EQ((*exit)->code, 0) << daemon_output();

  EXPECT_TRUE(eventually([&] { return !platform::process_exists(left_running.pid); }))
      << "the supervised child outlived the daemon";
  // (A POSIX daemon's "<endpoint>.lock" stays: removing a lock file races with its next taker.)
  std::error_code ignored;
  for (const std::string& path : {ipc::token_path(home_dir), ipc::pid_path(home_dir), endpoint}) {
    EXPECT_FALSE(std::filesystem::exists(path, ignored)) << path;
  }
  EXPECT_FALSE(endpoint_answers(home_dir));
  const JsonRun after = kiv_json(home, {"daemon", "status"});
  EXPECT_EQ(after.status, 3);
  EXPECT_EQ(after.doc, nlohmann::json({{"running", false}}));
}

}  // namespace
}  // namespace kiv::cli
