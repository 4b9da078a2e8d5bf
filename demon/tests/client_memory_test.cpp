// The one budget for what the daemon holds for its clients: clients that never read a
// flooding terminal can no longer make it grow without bound (300 of them took 1.6 GiB).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "demon/tests/daemon_fixture.hpp"

namespace kiv::demon::testing {
namespace {

constexpr std::size_t kBudget = 512 * 1024;

class ClientMemoryTest : public ::testing::Test {
 protected:
  static DaemonOptions small_budget() {
    DaemonOptions options;
    options.limits.client_bytes = kBudget;
    return options;
  }

  /// A greeted raw client and its session id.
  std::pair<std::unique_ptr<RawClient>, std::string> greeted() {
    auto raw = std::make_unique<RawClient>(daemon.daemon()->endpoint);
    std::string session = raw->hello(daemon.token());
    EXPECT_TRUE(session.starts_with("s_"));
    return {std::move(raw), std::move(session)};
  }

  const base::ByteBudget& memory() { return *daemon.daemon()->client_memory; }

  /// Whether the budget is spent, checking on the way that it was never overdrawn by more
  /// than the allowances of `connections`.
  bool spent(std::size_t connections) {
    EXPECT_LE(memory().held(), kBudget + connections * kConnectionAllowance);
    return !memory().has_room(kOutputFrameRoom);
  }

  TempHome home;
  LogCapture logs;
  InProcessDaemon daemon{home, small_budget()};
};

TEST_F(ClientMemoryTest, AReaderThatStallsIsDroppedAndAttachesWaitUntilItReads) {
  if (platform::running_under_wine()) GTEST_SKIP() << kWinePseudoConsole;
  auto client = daemon.connect();
  const std::string s = client.hello().session_id;
  auto created = client.call(proto::TermCreateRequest{
      s, {"yes", "a line of output to flood every attachment"}, "", std::nullopt, "", {}});
  ASSERT_TRUE(created.has_value()) << created.error().text();
  const std::string id = std::get<proto::TermCreateResponse>(*created).term->id;

  // Attached from the start of a flood, it reads nothing: what is sent to it piles up until
  // the budget is spent, and then its stream is ended.
  auto [stalled, stalled_session] = greeted();
  stalled->send(10, proto::TermAttachRequest{stalled_session, id, 0, std::nullopt});
  ASSERT_TRUE(eventually([&] { return spent(3); }));
  auto attached_count = [&] {
    auto listed = client.call(proto::TermListRequest{s});
    return listed ? std::get<proto::TermListResponse>(*listed).terms.at(0).attached : 99u;
  };
  ASSERT_TRUE(eventually([&] { return attached_count() == 0; }));
  EXPECT_LE(memory().held(), kBudget + 3 * kConnectionAllowance) << "with its stream ended";

  auto [other, other_session] = greeted();
  other->send(20, proto::TermAttachRequest{other_session, id, 0, std::nullopt});
  auto refused = other->next();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->id, 20u);
  EXPECT_EQ(error_of(*refused).code, "unavailable");
  EXPECT_EQ(error_of(*refused).message.find("the daemon holds "), 0u)
      << error_of(*refused).message;
  EXPECT_EQ(error_of(*refused).hint, kMemorySpentHint);
  other->send(21, proto::DaemonStatusRequest{other_session});
  auto status = other->next();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(std::holds_alternative<proto::DaemonStatusResponse>(status->answer))
      << "a small answer still goes out: " << error_of(*status).message;
  EXPECT_TRUE(spent(3));

  // Reading at last, the stalled client gets what was held for it, then the end of its
  // stream without an exit, as a client that fell behind does; it may attach again from there.
  std::uint64_t next = 0;
  for (;;) {
    auto frame = stalled->next();
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->id, 10u);
    auto* event = std::get_if<proto::TermAttachResponse>(&frame->answer);
    ASSERT_NE(event, nullptr) << error_of(*frame).message;
    if (auto* output = std::get_if<proto::TermOutput>(&event->event)) {
      ASSERT_EQ(output->offset, next) << "a gap or a repeat";
      next += output->data.size();
    }
    if (!frame->end) continue;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(event->event));
    break;
  }
  EXPECT_GT(next, 0u);

  // Read, it is held no more: attaching works again.
  ASSERT_TRUE(eventually([&] { return !spent(3); }));
  other->send(22, proto::TermAttachRequest{other_session, id, next, std::nullopt});
  auto attached = other->next();
  ASSERT_TRUE(attached.has_value());
  EXPECT_EQ(error_of(*attached).code, "(none)") << error_of(*attached).message;
}

}  // namespace
}  // namespace kiv::demon::testing
