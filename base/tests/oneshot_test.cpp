/*
 * Exercises the one-shot channel from make_oneshot: a sender that delivers at most one value and a
 * receiver that takes it once. Failures come back as the error kClosed, kTimeout or kStopped. The
 * tests cover crossing threads, either end dropped or default-built, a refused second send, and
 * waits cut short by a deadline or a stop token.
 */
#include "base/src/oneshot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>

namespace kiv::base {
namespace {

using namespace std::chrono_literals;

TEST(OneShot, ValueCrossesThreads) {
  auto [tx, rx] = make_oneshot<std::string>();
  std::jthread sender([t = std::move(tx)]() mutable { EXPECT_TRUE(t.send("done")); });
  EXPECT_EQ(rx.recv().value(), "done");
  // The value is taken once.
  EXPECT_EQ(rx.recv().error(), RecvError::kClosed);
}

TEST(OneShot, DroppedSenderReadsAsClosed) {
  auto [tx, rx] = make_oneshot<int>();
  // Assigning an empty sender destroys the moved-in one, which the receiver sees as closure.
  std::jthread dropper([t = std::move(tx)]() mutable { t = OneShotSender<int>(); });
  EXPECT_EQ(rx.recv().error(), RecvError::kClosed);
}

TEST(OneShot, SendToAGoneReceiverFailsAndDropsTheValue) {
  auto [tx, rx] = make_oneshot<std::shared_ptr<int>>();
  auto item = std::make_shared<int>(3);
  rx = OneShotReceiver<std::shared_ptr<int>>();
  EXPECT_FALSE(tx.send(item));
  // A use_count back at 1 shows the failed send kept no copy.
  EXPECT_EQ(item.use_count(), 1);
  // After a failed send the sender tests false.
  EXPECT_FALSE(tx);
}

TEST(OneShot, ReceiverDroppedAfterSendReleasesTheValue) {
  auto item = std::make_shared<int>(3);
  {
    auto [tx, rx] = make_oneshot<std::shared_ptr<int>>();
    EXPECT_TRUE(tx.send(item));
    // The slot holds the second reference until both ends go at the closing brace.
    EXPECT_EQ(item.use_count(), 2);
  }
  EXPECT_EQ(item.use_count(), 1);
}

TEST(OneShot, SecondSendIsRefused) {
  auto [tx, rx] = make_oneshot<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_FALSE(tx.send(2));
  EXPECT_EQ(rx.recv().value(), 1);
}

TEST(OneShot, WaitEndsOnDeadlineOrStop) {
  auto [tx, rx] = make_oneshot<int>();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv({}, start + 20ms).error(), RecvError::kTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

  std::stop_source stop;
  std::jthread stopper([&] { stop.request_stop(); });
  EXPECT_EQ(rx.recv(stop.get_token()).error(), RecvError::kStopped);
  // The slot still works after an abandoned wait.
  EXPECT_TRUE(tx.send(4));
  EXPECT_EQ(rx.recv().value(), 4);
}

TEST(OneShot, EmptyEndsAreHarmless) {
  OneShotSender<int> tx;
  OneShotReceiver<int> rx;
  EXPECT_FALSE(tx.send(1));
  EXPECT_EQ(rx.recv().error(), RecvError::kClosed);
}

}  // namespace
}  // namespace kiv::base
