// The one budget for what the daemon holds for its clients: clients that never read a
// terminal can no longer make it grow without bound (300 of them took 1.6 GiB).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "daemon/tests/daemon_fixture.hpp"

namespace kiv::daemon::testing {
namespace {

constexpr std::size_t kBudget = 512 * 1024;

class ClientMemoryTest : public ::testing::Test {
 protected:
  static DaemonOptions small_budget() {
    DaemonOptions options;
    options.limits.client_bytes = kBudget;
    return options;
  }

  const base::ByteBudget& memory() { return *daemon.daemon()->client_memory; }

  /// Whether the budget is overdrawn by no more than the allowances of `connections`.
  bool held_within_bound(std::size_t connections) {
    EXPECT_LE(memory().held(), kBudget + connections * kConnectionAllowance);
    return memory().held() <= kBudget + connections * kConnectionAllowance;
  }

  TempHome home;
  LogCapture logs;
  InProcessDaemon daemon{home, small_budget()};
};

TEST_F(ClientMemoryTest, AStalledReaderHasItsStreamEndedOnceTheBudgetIsSpent) {
  if (platform::running_under_wine()) GTEST_SKIP() << kWinePseudoConsole;
  auto client = daemon.connect();
  const std::string s = client.hello().session_id;
  // 3 MiB of output, then none: what is held for a client is its replay, nothing else.
  constexpr std::uint64_t kOutput = 3 << 20;
  auto created = client.call(proto::TermCreateRequest{
      s,
      {"sh", "-c", "head -c " + std::to_string(kOutput) + " /dev/zero; exec sleep 100000"},
      "",
      std::nullopt,
      "",
      {}});
  ASSERT_TRUE(created.has_value()) << created.error().text();
  const std::string id = std::get<proto::TermCreateResponse>(*created).term->id;
  auto listed = [&]() -> std::optional<proto::TermInfo> {
    auto terms = client.call(proto::TermListRequest{s});
    auto* list = terms ? std::get_if<proto::TermListResponse>(&*terms) : nullptr;
    if (!list || list->terms.empty()) return std::nullopt;
    return list->terms.front();
  };
  ASSERT_TRUE(
      eventually([&] { return listed().value_or(proto::TermInfo{}).output_end == kOutput; }));

  // Attached from the start, it reads nothing: its replay (2 MiB) piles up until the budget
  // has no room for the next frame, and then its stream is ended and it is detached.
  auto [stalled, stalled_session] = greeted_client(daemon);
  stalled->send(10, proto::TermAttachRequest{stalled_session, id, 0, std::nullopt});
  ASSERT_TRUE(eventually([&] {
    auto term = listed();
    return held_within_bound(3) && term && term->attached == 0;
  }));

  // Reading at last, it gets what was held for it without a gap, then the end of its stream
  // without an exit, as a client that fell behind does.
  std::uint64_t next = 0;
  for (;;) {
    auto frame = stalled->next();
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->id, 10u);
    auto* event = std::get_if<proto::TermAttachResponse>(&frame->answer);
    ASSERT_NE(event, nullptr) << error_of(*frame).message;
    if (auto* attached = std::get_if<proto::TermAttached>(&event->event)) {
      next = attached->replay_from;
    } else if (auto* output = std::get_if<proto::TermOutput>(&event->event)) {
      ASSERT_EQ(output->offset, next) << "a gap or a repeat";
      next += output->data.size();
    }
    if (!frame->end) continue;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(event->event));
    break;
  }
  EXPECT_LT(next, kOutput) << "ended before its replay was out";

  // Read, it is held no more; it attaches again from where it stopped, nothing lost.
  ASSERT_TRUE(eventually([&] { return memory().held() <= 3 * kConnectionAllowance; }));
  stalled->send(11, proto::TermAttachRequest{stalled_session, id, next, std::nullopt});
  auto attached = stalled->next();
  ASSERT_TRUE(attached.has_value());
  auto* again = std::get_if<proto::TermAttachResponse>(&attached->answer);
  ASSERT_NE(again, nullptr) << error_of(*attached).message;
  EXPECT_EQ(std::get<proto::TermAttached>(again->event).lost, 0u);
}

TEST_F(ClientMemoryTest, WhileTheBudgetIsSpentAttachesAreRefusedAndSmallAnswersStillGo) {
  auto client = daemon.connect();
  const std::string s = client.hello().session_id;
  auto created = client.call(proto::TermCreateRequest{
      s, {test_child_program(), "sleep", "forever"}, "", std::nullopt, "", {}});
  ASSERT_TRUE(created.has_value()) << created.error().text();
  const std::string id = std::get<proto::TermCreateResponse>(*created).term->id;

  // Held by clients that do not read, as far as the daemon can tell.
  base::ByteBudget& budget = *daemon.daemon()->client_memory;
  const std::size_t taken = kBudget - budget.held();
  ASSERT_TRUE(budget.try_take(taken));
  auto [raw, session] = greeted_client(daemon);
  raw->send(20, proto::TermAttachRequest{session, id, 0, std::nullopt});
  auto refused = raw->next();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->id, 20u);
  EXPECT_EQ(error_of(*refused).code, "unavailable");
  EXPECT_EQ(error_of(*refused).message.find("the daemon holds "), 0u) << error_of(*refused).message;
  EXPECT_EQ(error_of(*refused).hint, kMemorySpentHint);
  raw->send(21, proto::DaemonStatusRequest{session});
  auto status = raw->next();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(std::holds_alternative<proto::DaemonStatusResponse>(status->answer))
      << "a small answer still goes out: " << error_of(*status).message;

  budget.give_back(taken);
  raw->send(22, proto::TermAttachRequest{session, id, 0, std::nullopt});
  auto attached = raw->next();
  ASSERT_TRUE(attached.has_value());
  EXPECT_EQ(error_of(*attached).code, "(none)") << error_of(*attached).message;
}

}  // namespace
}  // namespace kiv::daemon::testing
