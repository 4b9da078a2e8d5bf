#include "base/src/task_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stop_token>

#include "base/src/watch.hpp"

namespace kiv::base {
namespace {

TEST(TaskSet, DestructionStopsAndJoinsEveryMember) {
  std::atomic<int> ended = 0;
  {
    TaskSet tasks;
    for (int i = 0; i < 4; ++i) {
      tasks.spawn([&](std::stop_token stop) {
        Watch<int> never(0);
        never.wait_until([](int v) { return v == 1; }, stop);
        ++ended;
      });
    }
  }
  EXPECT_EQ(ended, 4);
}

TEST(TaskSet, JoinAllWaitsWithoutAskingToStop) {
  Watch<bool> go(false);
  std::atomic<bool> stopped_early = false;
  std::atomic<bool> finished = false;
  TaskSet tasks;
  tasks.spawn([&](std::stop_token stop) {
    go.wait_until([](bool v) { return v; });
    stopped_early = stop.stop_requested();
    finished = true;
  });
  go.set(true);
  tasks.join_all();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(stopped_early);
}

TEST(TaskSet, MembersMaySpawnWhileTheSetIsStopping) {
  std::atomic<int> ended = 0;
  {
    TaskSet tasks;
    tasks.spawn([&](std::stop_token stop) {
      Watch<int> never(0);
      never.wait_until([](int v) { return v == 1; }, stop);
      tasks.spawn([&](std::stop_token) { ++ended; });
      ++ended;
    });
    tasks.request_stop();
  }
  EXPECT_EQ(ended, 2);
}

TEST(TaskSet, ALongLivedSetJoinsItsEndedMembers) {
  // A daemon's set outlives thousands of short tasks; keeping every ended thread unjoined
  // kept its stack too.
  TaskSet tasks;
  for (int i = 0; i < 100; ++i) {
    auto ran = std::make_shared<Watch<bool>>(false);
    tasks.spawn([ran](std::stop_token) { ran->set(true); });
    ran->wait_until([](bool v) { return v; });
  }
  // Each spawn joined the members that had ended by then; only the last few may remain.
  EXPECT_LT(tasks.size(), 50u);
  tasks.join_all();
  EXPECT_EQ(tasks.size(), 0u);
}

}  // namespace
}  // namespace kiv::base
