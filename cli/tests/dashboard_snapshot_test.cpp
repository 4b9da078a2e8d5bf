// One dashboard snapshot against a scripted daemon: the answers the real one never gives, a
// daemon that stops answering, and a snapshot given up from outside.

#include "cli/src/dashboard_snapshot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ipc/tests/fake_daemon.hpp"

namespace kiv::cli {
namespace {

using namespace std::chrono_literals;

// Greets, then answers the status call with `status` and the list call with `list`; an empty
// answer leaves that call unanswered until the client hangs up.
std::function<void(ipc::FakeConn&)> answering(proto::Answer status, proto::Answer list) {
  return [status, list](ipc::FakeConn& conn) {
    conn.greet();
    for (const auto& answer : {status, list}) {
      auto call = conn.next();
      if (!call) return;
      if (std::holds_alternative<std::monostate>(answer)) {
        while (conn.next()) {
        }
        return;
      }
      conn.send({call->id, false, answer});
    }
  };
}

TEST(RunDashboardSnapshot, AnswersAndFailures) {
  proto::DaemonStatusResponse status;
  status.pid = 7;
  const proto::TermListResponse list{.terms = {{.id = "t_one"}, {.id = "t_two"}}};
  const proto::WireError refused{"permission_denied", "no", "harness/demon", ""};
  struct Case {
    const char* name;
    proto::Answer status, list;
    std::expected<dashboard::DashboardSnapshot, CliError> expected;
  };
  const Case cases[] = {
      {"both answered", status, list, dashboard::DashboardSnapshot{status, list.terms}},
      {"status answered with a list", list, list,
       std::unexpected(CliError(ErrorCode::kInternal, "harness/cli: unexpected daemon status"))},
      {"list answered with a status", status, status,
       std::unexpected(CliError(ErrorCode::kInternal, "harness/cli: unexpected terminal list"))},
      {"status refused", refused, list,
       std::unexpected(from_client_error(ipc::ClientError::daemon(refused)))},
      {"list never answered", status, std::monostate{},
       std::unexpected(
           CliError(ErrorCode::kUnavailable, "harness/cli: daemon did not answer in 2 seconds")
               .with_hint("check kiv daemon status"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ipc::TestHome t;
    t.write_token();
    t.make_endpoint_dir();
    ipc::FakeDaemon daemon(t.home, answering(c.status, c.list));
    EXPECT_EQ(run_dashboard_snapshot(t.home), c.expected);
  }
}

TEST(RunDashboardSnapshot, StopRequestAbandonsItBeforeTheLimit) {
  for (bool greeted : {false, true}) {  // stuck in the hello, or in the status call
    SCOPED_TRACE(greeted);
    ipc::TestHome t;
    t.write_token();
    t.make_endpoint_dir();
    std::atomic<bool> waiting = false;
    ipc::FakeDaemon daemon(t.home, [&](ipc::FakeConn& conn) {
      if (greeted) conn.greet();
      if (!conn.next()) return;
      waiting = true;
      while (conn.next()) {
      }
    });
    std::stop_source stop;
    std::optional<std::expected<dashboard::DashboardSnapshot, CliError>> result;
    std::jthread snapshot([&] { result = run_dashboard_snapshot(t.home, stop.get_token()); });
    const auto deadline = std::chrono::steady_clock::now() + 1500ms;
    while (!waiting && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(waiting);
    const auto stopped_at = std::chrono::steady_clock::now();
    stop.request_stop();
    snapshot.join();
    // Well before the 2-second limit would have ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1500ms);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    daemon.join();
  }
}

}  // namespace
}  // namespace kiv::cli
