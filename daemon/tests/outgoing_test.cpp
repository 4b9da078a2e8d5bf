// The way out of a connection: queued and direct frames keep their order and never mix.

#include <gtest/gtest.h>

#include <thread>

#include "daemon/src/outgoing.hpp"
#include "daemon/tests/daemon_fixture.hpp"
#include "ipc/src/home.hpp"
#include "platform/src/endpoint.hpp"

namespace kiv::daemon::testing {
namespace {

/// Both ends of one local stream.
struct StreamPair {
  // Shared because an Outgoing is built from this pointer.
  std::shared_ptr<platform::LocalStream> daemon_side;
  std::unique_ptr<RawClient> client_side;
};

// Listens on the home's daemon endpoint, connects a RawClient to it and accepts that single
// connection, returning both ends of the stream.
StreamPair connect_pair(const TempHome& home) {
  // The home's daemon endpoint: no daemon listens there in these tests, and it is theirs alone.
  const std::string endpoint = ipc::daemon_endpoint(home.home());
  EXPECT_TRUE(platform::prepare_endpoint_dir(endpoint).has_value());
  auto listener = platform::LocalListener::listen(endpoint);
  EXPECT_TRUE(listener.has_value());
  auto client = std::make_unique<RawClient>(endpoint);
  auto accepted = listener->accept();
  EXPECT_TRUE(accepted.has_value());
  return {std::make_shared<platform::LocalStream>(std::move(*accepted)), std::move(client)};
}

// A small answer frame that differs only by id, which the tests use to tell frames apart.
proto::DaemonFrame detach_answer(std::uint64_t id) {
  return proto::DaemonFrame{.id = id, .end = false, .answer = proto::TermDetachResponse{}};
}

TEST(Outgoing, QueuedAndDirectFramesKeepTheirOwnOrder) {
  TempHome home;
  auto [stream, client] = connect_pair(home);
  // Each path carries 2000 frames, queued from the pump thread and sent directly from the test
  // thread, so the two run at the same time.
  constexpr std::uint64_t kEach = 2000;
  {
    base::ByteBudget memory(kOutgoingBytes);
    Outgoing out(stream, memory);
    std::jthread pump([&](std::stop_token stop) {
      for (std::uint64_t i = 1; i <= kEach; ++i) {
        ASSERT_EQ(out.queue(detach_answer(i), stop), Queued::kYes);
      }
    });
    std::jthread reader([&] {
      std::uint64_t last_queued = 0;
      // Direct frames have ids above 100,000 and queued ones below, so each arrival is checked
      // against the last id of its own kind; within a kind ids must rise by exactly one, whatever
      // the mix between kinds.
      std::uint64_t last_direct = 100'000;
      for (std::uint64_t n = 0; n < 2 * kEach; ++n) {
        auto frame = client->next();
        ASSERT_TRUE(frame.has_value()) << "after " << n << " frames";
        std::uint64_t& last = frame->id < 100'000 ? last_queued : last_direct;
        EXPECT_EQ(frame->id, last + 1);
        last = frame->id;
      }
    });
    for (std::uint64_t i = 1; i <= kEach; ++i) {
      ASSERT_TRUE(out.send(detach_answer(100'000 + i), {}));
    }
    // Both threads are joined inside the block, so the Outgoing is destroyed only after all 4000
    // frames have been read.
    pump.join();
    reader.join();
  }
}

TEST(Outgoing, AFailedWriteEndsTheStreamAndRefusesLaterFrames) {
  TempHome home;
  auto [stream, client] = connect_pair(home);
  base::ByteBudget memory(kOutgoingBytes);
  Outgoing out(stream, memory);
  ASSERT_TRUE(out.send(detach_answer(1), {}));
  ASSERT_TRUE(client->next().has_value());
  client->stream().shutdown();  // the client goes away
  bool refused = false;
  // The first sends after the shutdown may still succeed, so sending is tried up to 1000 times
  // until one is refused.
  for (int i = 0; i < 1000 && !refused; ++i) refused = !out.send(detach_answer(2), {});
  EXPECT_TRUE(refused);
  // Once a write has failed, queue answers kNo and send returns false for every later frame.
  EXPECT_EQ(out.queue(detach_answer(3), {}), Queued::kNo);
  EXPECT_FALSE(out.send(detach_answer(4), {}));
}

TEST(Outgoing, AFrameTheBudgetHasNoRoomForIsRefusedAndAnAnswerSaysWhy) {
  TempHome home;
  auto [stream, client] = connect_pair(home);
  base::ByteBudget memory(0);  // spent: only each connection's allowance is left
  const proto::DaemonFrame big{
      .id = 7,
      .end = false,
      .answer = proto::WireError{.code = "internal", .message = std::string(100'000, 'm')}};
  {
    Outgoing out(stream, memory);
    // The 100,000-byte message does not fit in the allowance, so queue refuses it as over budget,
    // while a small frame right after it still goes.
    EXPECT_EQ(out.queue(big, {}), Queued::kOverBudget);
    ASSERT_EQ(out.queue(detach_answer(1), {}), Queued::kYes) << "a small frame still goes";
    // Sending the big frame directly succeeds: in its place the client gets an unavailable error
    // under the same id 7, between frames 1 and 2.
    ASSERT_TRUE(out.send(big, {}));
    ASSERT_TRUE(out.send(detach_answer(2), {}));

    auto first = client->next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, 1u);
    auto refused = client->next();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->id, 7u);
    EXPECT_EQ(error_of(*refused).code, "unavailable");
    EXPECT_EQ(error_of(*refused).message.find("the daemon holds "), 0u)
        << error_of(*refused).message;
    EXPECT_EQ(error_of(*refused).hint, kMemorySpentHint);
    auto last = client->next();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->id, 2u);
    // While the connection is open it holds at most its allowance; destroying the Outgoing gives
    // all of it back.
    EXPECT_LE(memory.held(), kConnectionAllowance);
  }
  EXPECT_EQ(memory.held(), 0u) << "a closed connection holds nothing";
}

}  // namespace
}  // namespace kiv::daemon::testing
