// ByteBudget: takes refused past the budget, and never overdrawn by takes that race.

#include "base/src/byte_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kiv::base {
namespace {

TEST(ByteBudget, RefusesATakeThatDoesNotFitAndCountsWhatIsForcedIn) {
  ByteBudget budget(100);
  EXPECT_TRUE(budget.try_take(60));
  EXPECT_FALSE(budget.try_take(41));
  EXPECT_EQ(budget.held(), 60u) << "a refused take takes nothing";
  EXPECT_TRUE(budget.has_room(40));
  EXPECT_TRUE(budget.try_take(40));
  budget.take(10);  // an allowance: counted past the budget
  EXPECT_EQ(budget.held(), 110u);
  EXPECT_FALSE(budget.has_room(0));
  budget.give_back(110);
  EXPECT_EQ(budget.held(), 0u);
}

TEST(ByteBudget, RacingTakesNeverOverdrawIt) {
  // Each taker fills what is left, then gives all of it back.
  ByteBudget budget(1000);
  std::atomic<std::size_t> most{0};
  std::vector<std::jthread> takers;
  for (int t = 0; t < 8; ++t) {
    takers.emplace_back([&] {
      for (int round = 0; round < 2'000; ++round) {
        std::size_t taken = 0;
        while (budget.try_take(7)) taken += 7;
        const std::size_t seen = budget.held();
        for (std::size_t m = most.load(); seen > m && !most.compare_exchange_weak(m, seen);) {
        }
        budget.give_back(taken);
      }
    });
  }
  takers.clear();
  EXPECT_LE(most.load(), 1000u);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace kiv::base
