// Cutting output into events and offering them to subscribers.

#include "pty/src/term_events.hpp"

#include <gtest/gtest.h>

namespace kiv::pty {
namespace {

TEST(SplitOutputEvents, CutsIntoPiecesWithTheirOffsets) {
  struct Case {
    std::size_t length;
    std::vector<std::pair<std::uint64_t, std::size_t>> pieces;  // offset, size
  };
  const Case cases[] = {
      {0, {}},
      {4, {{100, 4}}},
      {8, {{100, 4}, {104, 4}}},
      {9, {{100, 4}, {104, 4}, {108, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string bytes(c.length, 'x');
    auto events = split_output_events(bytes, 100, 4, "t_a", true);
    ASSERT_EQ(events.size(), c.pieces.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& piece = std::get<proto::TermOutput>(events[i]);
      EXPECT_EQ(piece.offset, c.pieces[i].first);
      EXPECT_EQ(piece.data.size(), c.pieces[i].second);
      EXPECT_EQ(piece.term_id, "t_a");
      EXPECT_TRUE(piece.replay);
    }
  }
}

TEST(BroadcastTermEvent, DropsASubscriberAtItsFirstRefusal) {
  auto [full_tx, full_rx] = base::make_queue<TermEvent>(1);
  auto [roomy_tx, roomy_rx] = base::make_queue<TermEvent>(10);
  auto [gone_tx, gone_rx] = base::make_queue<TermEvent>(10);
  gone_rx.reset();
  std::vector<Subscriber> subscribers{{1, full_tx}, {2, gone_tx}, {3, roomy_tx}};
  full_tx.reset();
  gone_tx.reset();
  roomy_tx.reset();

  broadcast_term_event(subscribers, split_output_events("abcdef", 0, 2, "t_a", false));
  ASSERT_EQ(subscribers.size(), 1u);
  EXPECT_EQ(subscribers[0].id, 3u);
  // The full one keeps the event it took, then ends.
  EXPECT_EQ(std::get<proto::TermOutput>(full_rx.recv().value()).data, "ab");
  EXPECT_FALSE(full_rx.recv().has_value());
  for (const char* expected : {"ab", "cd", "ef"}) {
    EXPECT_EQ(std::get<proto::TermOutput>(roomy_rx.try_recv().value()).data, expected);
  }
}

TEST(Subscribers, PruneTakesClosedReceiversAndRemoveTakesEveryMatch) {
  auto [a_tx, a_rx] = base::make_queue<TermEvent>(1);
  auto [b_tx, b_rx] = base::make_queue<TermEvent>(1);
  std::vector<Subscriber> subscribers{{1, a_tx}, {2, b_tx}, {2, b_tx}};
  a_rx.reset();
  prune_closed_subscribers(subscribers);
  ASSERT_EQ(subscribers.size(), 2u);
  remove_subscriber(subscribers, 7);
  EXPECT_EQ(subscribers.size(), 2u);
  remove_subscriber(subscribers, 2);
  EXPECT_TRUE(subscribers.empty());
}

}  // namespace
}  // namespace kiv::pty
