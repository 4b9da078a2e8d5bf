/*
 * Tests the bounded queue made by make_queue(capacity): copyable senders, one receiver, blocking
 * send and recv, try_send and try_recv, and recv_until with a deadline. The queue stays open while
 * any sender copy lives and the receiver has not closed it. Items already queued are still
 * delivered before kClosed. Blocked calls wake for room, items, closure, a stop token or a
 * deadline, observed with threads and short deadlines.
 */
#include "base/src/queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

namespace kiv::base {
namespace {

using namespace std::chrono_literals;

// The 5 s default only bounds a hang. Callers pass short spans where a timeout is the expected
// result.
auto soon(std::chrono::milliseconds d = 5s) { return std::chrono::steady_clock::now() + d; }

TEST(Queue, ManySendersDeliverEveryItemInPerSenderOrder) {
  constexpr int kSenders = 8;
  constexpr int kPerSender = 2000;
  // Capacity 16 is far below the 16,000 items, so senders block and wake many times while the
  // receiver drains.
  auto [tx, rx] = make_queue<std::pair<int, int>>(16);
  std::vector<std::jthread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([s, mine = tx] {
      auto local = mine;
      for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(local.send({s, i}));
    });
  }
  // Dropping the test's copy leaves only the threads' senders, so the loop ends when the last
  // thread finishes.
  tx.reset();

  std::vector<int> next(kSenders, 0);
  int received = 0;
  while (auto item = rx.recv_until(soon())) {
    auto [s, i] = *item;
    // Order is kept only per sender. Items from different senders interleave, so next[s] tracks
    // each sender on its own.
    ASSERT_EQ(i, next[s]) << "sender " << s << " out of order";
    ++next[s];
    ++received;
  }
  EXPECT_EQ(received, kSenders * kPerSender);
  // The loop ended because every sender is gone, not by the deadline.
  EXPECT_EQ(rx.recv_until(soon(10ms)).error(), RecvError::kClosed);
}

TEST(Queue, EndIsSeenOnlyAfterQueuedItems) {
  // With capacity 0 both sends return at once in the same thread, with no receiver waiting.
  auto [tx, rx] = make_queue<int>(0);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  tx.reset();
  EXPECT_EQ(rx.recv().value(), 1);
  EXPECT_EQ(rx.recv().value(), 2);
  EXPECT_EQ(rx.recv().error(), RecvError::kClosed);
  // Closure sticks: a repeated recv keeps reporting kClosed.
  EXPECT_EQ(rx.recv().error(), RecvError::kClosed);
}

TEST(Queue, CopiedSendersKeepTheQueueOpenUntilTheLastIsGone) {
  auto [tx, rx] = make_queue<int>(0);
  Sender<int> second = tx;
  tx.reset();
  // With one copy alive the queue is still open, so nothing is found and the timed wait ends in
  // kTimeout, not kClosed.
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_EQ(rx.recv_until(soon(20ms)).error(), RecvError::kTimeout);
  ASSERT_TRUE(second.send(7));
  // Assigning an empty sender drops the last live copy, yet the queued 7 is still received before
  // kClosed.
  second = Sender<int>();
  EXPECT_EQ(rx.recv().value(), 7);
  EXPECT_EQ(rx.recv().error(), RecvError::kClosed);
}

TEST(Queue, CopyOfAnEmptySenderIsEmpty) {
  Sender<int> none;
  Sender<int> copy = none;
  EXPECT_FALSE(copy);
  // A default sender has no queue, so every send path reports closed.
  EXPECT_EQ(copy.try_send(1), TrySendResult::kClosed);
  EXPECT_FALSE(copy.send(1));
  EXPECT_TRUE(copy.is_closed());
}

TEST(Queue, TrySendReportsFullThenSentThenClosed) {
  auto [tx, rx] = make_queue<int>(2);
  EXPECT_EQ(tx.try_send(1), TrySendResult::kSent);
  EXPECT_EQ(tx.try_send(2), TrySendResult::kSent);
  // At capacity 2 the third try_send is refused without blocking. One try_recv makes room for it.
  EXPECT_EQ(tx.try_send(3), TrySendResult::kFull);
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(tx.try_send(3), TrySendResult::kSent);
  rx.reset();
  // Dropping the receiver closes the queue for senders although tx still exists.
  EXPECT_EQ(tx.try_send(4), TrySendResult::kClosed);
  EXPECT_TRUE(tx.is_closed());
}

TEST(Queue, SenderBlockedOnFullQueueFailsWhenReceiverIsDropped) {
  auto [tx, rx] = make_queue<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<int> result = -1;
  // The thread sends through its own copy, so tx stays usable for the later sends.
  std::jthread blocked([&, t = tx]() mutable { result = t.send(2) ? 1 : 0; });
  // The sender cannot go on while the queue is full.
  EXPECT_EQ(rx.recv_until(soon(10ms)).value(), 1);
  EXPECT_EQ(rx.recv_until(soon()).value(), 2);  // room made: the blocked send went through
  blocked.join();
  EXPECT_EQ(result, 1);

  ASSERT_TRUE(tx.send(3));
  std::jthread blocked2([&, t = tx]() mutable { result = t.send(4) ? 1 : 0; });
  // Dropping the receiver while send(4) is blocked on the full queue wakes it with false.
  rx.reset();
  blocked2.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(tx.send(5));
}

TEST(Queue, SenderBlockedOnFullQueueFailsWhenQueueIsClosed) {
  auto [tx, rx] = make_queue<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<int> result = -1;
  std::jthread blocked([&, t = tx]() mutable { result = t.send(2) ? 1 : 0; });
  // close from the receiver side fails the blocked sender although sender copies remain.
  rx.close();
  blocked.join();
  EXPECT_EQ(result, 0);
  // Close keeps what was already queued, then ends even though senders remain.
  EXPECT_EQ(rx.recv().value(), 1);
  EXPECT_EQ(rx.recv().error(), RecvError::kClosed);
  EXPECT_EQ(tx.try_send(9), TrySendResult::kClosed);
}

TEST(Queue, StopTokenEndsABlockedSend) {
  auto [tx, rx] = make_queue<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::stop_source stop;
  std::atomic<int> result = -1;
  // A stop request ends the blocked send with false, and the item is not queued, as the two
  // try_recv calls show.
  std::jthread blocked([&, t = tx]() mutable { result = t.send(2, stop.get_token()) ? 1 : 0; });
  stop.request_stop();
  blocked.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Queue, ReceiveWakesForItemEndStopAndDeadline) {
  struct Case {
    const char* name;
    void (*act)(Sender<int>&, std::stop_source&);
    std::expected<int, RecvError> want;
  };
  const Case cases[] = {
      {"item", [](Sender<int>& tx, std::stop_source&) { tx.send(5); }, 5},
      {"last sender gone", [](Sender<int>& tx, std::stop_source&) { tx.reset(); },
       std::unexpected(RecvError::kClosed)},
      {"stop", [](Sender<int>&, std::stop_source& s) { s.request_stop(); },
       std::unexpected(RecvError::kStopped)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = make_queue<int>(4);
    std::stop_source stop;
    // got is written only by the receiver thread and read after join.
    std::expected<int, RecvError> got = std::unexpected(RecvError::kTimeout);
    std::atomic<bool> waiting = false;
    std::jthread receiver([&, r = std::move(rx)]() mutable {
      waiting = true;
      got = r.recv(stop.get_token());
    });
    while (!waiting) std::this_thread::yield();
    c.act(tx, stop);
    receiver.join();
    EXPECT_EQ(got, c.want);
  }
}

TEST(Queue, DeadlinePassesWithoutItems) {
  auto [tx, rx] = make_queue<int>(4);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_until(start + 30ms).error(), RecvError::kTimeout);
  // Shows recv_until did not return before its deadline.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // A stop that already fired wins over a later deadline.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(rx.recv_until(soon(), stop.get_token()).error(), RecvError::kStopped);
}

TEST(Queue, DroppedReceiverDiscardsQueuedItems) {
  auto item = std::make_shared<int>(1);
  auto [tx, rx] = make_queue<std::shared_ptr<int>>(0);
  ASSERT_TRUE(tx.send(item));
  // One reference is in the test and one in the queued item.
  EXPECT_EQ(item.use_count(), 2);
  rx.reset();
  // Dropping the receiver destroys the item still queued.
  EXPECT_EQ(item.use_count(), 1);
}

}  // namespace
}  // namespace kiv::base
