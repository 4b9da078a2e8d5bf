// Where subscribers stand in a terminal's output: when one is overrun, and how streams end.

#include "pty/src/term_events.hpp"

#include <gtest/gtest.h>

namespace kiv::pty {
namespace {

// Builds a shared subscriber with the given id whose next byte to take is at offset `next`.
std::shared_ptr<Subscriber> at(std::uint64_t id, std::uint64_t next) {
  auto subscriber = std::make_shared<Subscriber>();
  subscriber->id = id;
  subscriber->next = next;
  return subscriber;
}

// overrun(buffer_start, buffer_end) asks whether some byte from `next` up to `end` (or up to the
// buffer end while not ended) is neither in the buffer nor in a saved piece. For example, with
// next 40 and bytes saved from 41, byte 40 is missing. With end 60 and bytes saved from 40 to 70,
// nothing is missing.
TEST(Subscriber, IsOverrunOnlyWhenAByteItWasStillToTakeIsNeitherHeldNorSaved) {
  struct Case {
    const char* name;
    std::uint64_t next;
    std::optional<std::uint64_t> end;
    std::optional<std::uint64_t> saved_from;  // saved for it from there on
    std::uint64_t saved_until;                // up to there
    bool overrun;
  };
  // The buffer holds offsets 100 to 1,000.
  const Case cases[] = {
      {"at the buffer start", 100, std::nullopt, std::nullopt, 0, false},
      {"one byte before it", 99, std::nullopt, std::nullopt, 0, true},
      {"before it, saved for it", 40, std::nullopt, 40, 100, false},
      {"before it, saved from later on", 40, std::nullopt, 41, 100, true},
      {"caught up", 1000, std::nullopt, std::nullopt, 0, false},
      {"ended where it stands", 50, 50, std::nullopt, 0, false},
      {"ended after bytes that are gone", 50, 60, std::nullopt, 0, true},
      {"ended within what is saved", 40, 60, 40, 70, false},
      // Detached while behind: nothing was saved for it once the buffer moved on.
      {"ended past what is saved", 40, 500, 40, 70, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh subscriber for each case, so no saved piece carries over.
    Subscriber subscriber;
    subscriber.next = c.next;
    subscriber.end = c.end;
    if (c.saved_from) {
      // SavedOutput takes its starting offset, its bytes and a budget. A null budget means nothing
      // is accounted for it.
      subscriber.saved.push_back(std::make_shared<const SavedOutput>(
          *c.saved_from, std::string(c.saved_until - *c.saved_from, 'x'), nullptr));
    }
    EXPECT_EQ(subscriber.overrun(100, 1000), c.overrun);
  }
}

// 60 of the budget's 100 bytes are taken for a piece starting at offset 7, so the piece ends at 7
// + 60 = 67. They are returned only when the last shared holder of the piece is destroyed.
TEST(SavedOutput, GivesItsBytesBackToTheBudgetWhenTheLastHolderLetsGo) {
  auto budget = std::make_shared<base::ByteBudget>(100);
  ASSERT_TRUE(budget->try_take(60));
  auto saved = std::make_shared<const SavedOutput>(7, std::string(60, 'x'), budget);
  auto holder = saved;
  saved.reset();
  // One holder remains, so the 60 bytes are still counted.
  EXPECT_EQ(budget->held(), 60u);
  EXPECT_EQ(holder->end(), 67u);
  holder.reset();
  EXPECT_EQ(budget->held(), 0u);
}

// end_subscribers gives every listed subscriber the same end offset and exit, then clears the
// list.
TEST(Subscribers, EndingHandsEachTheEndAndTheExitThenEmptiesTheList) {
  auto a = at(1, 0);
  auto b = at(2, 40);
  Subscribers subscribers{a, b};
  const proto::TermExit exit{.term_id = "t_a", .exit_code = 3, .signal = ""};
  end_subscribers(subscribers, 90, exit);
  EXPECT_TRUE(subscribers.empty());
  for (const auto& subscriber : {a, b}) {
    EXPECT_EQ(subscriber->end, 90u);
    EXPECT_EQ(subscriber->exit, exit);
  }
  // With the list empty, a later end reaches nobody, and those already ended keep their end.
  end_subscribers(subscribers, 95, std::nullopt);  // nobody left: nothing changes
  EXPECT_EQ(a->end, 90u);
}

// remove_subscriber takes out every subscriber with the given id, duplicates included. Each one
// removed gets the end offset but no exit. An id with no match changes nothing.
TEST(Subscribers, RemoveEndsEveryMatch) {
  auto within = at(2, 500);
  auto twin_a = at(3, 600);
  auto twin_b = at(3, 700);
  Subscribers subscribers{within, twin_a, twin_b};
  remove_subscriber(subscribers, 7, 1000);
  EXPECT_EQ(subscribers.size(), 3u);
  remove_subscriber(subscribers, 3, 1000);
  EXPECT_EQ(subscribers, (Subscribers{within}));
  EXPECT_EQ(twin_a->end, 1000u);
  EXPECT_EQ(twin_b->end, 1000u);
  EXPECT_FALSE(within->end.has_value());
  EXPECT_FALSE(twin_a->exit.has_value()) << "a detach hands out no exit";
}

}  // namespace
}  // namespace kiv::pty
