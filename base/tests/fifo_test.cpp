// Fifo: first in, first out through growth, wrap-around and a burst let go.

#include "base/src/fifo.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace kiv::base {
namespace {

TEST(Fifo, KeepsTheOrderOfADequeThroughGrowthAndWrapAround) {
  // Each round pushes `push` items and pops `pop`: the ring fills, wraps and grows while it
  // holds items, and is let go of after a burst.
  struct Round {
    int push, pop;
  };
  const Round rounds[] = {{3, 2},   {5, 5}, {7, 3}, {20, 10}, {1, 15}, {200, 100},
                          {0, 101}, {9, 4}, {4, 9}, {65, 0},  {0, 65}, {2, 1}};
  Fifo<std::unique_ptr<int>> fifo;
  std::deque<int> expected;
  int next = 0;
  for (const auto& round : rounds) {
    SCOPED_TRACE(::testing::Message() << "push " << round.push << " pop " << round.pop);
    for (int i = 0; i < round.push; ++i, ++next) {
      fifo.push_back(std::make_unique<int>(next));
      expected.push_back(next);
    }
    for (int i = 0; i < round.pop; ++i) {
      ASSERT_FALSE(fifo.empty());
      ASSERT_EQ(*fifo.front(), expected.front());
      fifo.pop_front();
      expected.pop_front();
    }
    ASSERT_EQ(fifo.size(), expected.size());
  }
  fifo.clear();
  EXPECT_TRUE(fifo.empty());
  fifo.push_back(std::make_unique<int>(7));
  EXPECT_EQ(*fifo.front(), 7);
}

}  // namespace
}  // namespace kiv::base
