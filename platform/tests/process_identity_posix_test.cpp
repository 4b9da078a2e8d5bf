/*
 * Tests that a process identity, an id with its start time, singles out one run. Reading it twice
 * agrees, ids 0 and -1 give none, and end_process_group ends a sleeping child only when the start
 * time matches too.
 */
#include "platform/src/process_identity.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/src/current_process.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessIdentity, AProcessIsKnownByItsIdAndStartTime) {
  auto own = identify_process(current_pid());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->pid, current_pid());
  EXPECT_EQ(identify_process(current_pid()), own) << "the same run reads the same";
  EXPECT_FALSE(identify_process(0).has_value());
  EXPECT_FALSE(identify_process(-1).has_value());
}

TEST(ProcessIdentity, OnlyTheSameRunIsEnded) {
  SpawnOptions options;
  options.argv = {"sleep", "60"};
  auto child = spawn(options);
  ASSERT_TRUE(child.has_value()) << child.error().text();
  auto identity = identify_process(child->pid());
  ASSERT_TRUE(identity.has_value());

  // Another run that got the same id (its start time differs) is left alone.
  ProcessIdentity other = *identity;
  // A start time one tick later stands for another run that reused the id: the call succeeds but
  // reports false.
  other.start_time += 1;
  auto spared = end_process_group(other, 5s);
  ASSERT_TRUE(spared.has_value()) << spared.error().text();
  EXPECT_FALSE(*spared);
  auto running = child->try_wait();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value()) << "the child still runs";

  auto ended = end_process_group(*identity, 5s);
  ASSERT_TRUE(ended.has_value()) << ended.error().text();
  EXPECT_TRUE(*ended);
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  // The child ended by a signal, not by exiting on its own.
  EXPECT_TRUE(status->killed_by_signal());
}

}  // namespace
}  // namespace kiv::platform
