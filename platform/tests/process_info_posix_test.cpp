/*
 * Tests process_exists and process_resident_bytes on POSIX against this test process and a
 * short-lived child. The child is checked once after it exits but before wait reaps it, and again
 * after.
 */
#include "platform/src/process_info.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/src/current_process.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::platform {
namespace {

TEST(ProcessExists, LiveEndedAndZombie) {
  EXPECT_TRUE(process_exists(current_pid()));
  EXPECT_FALSE(process_exists(0));
  EXPECT_FALSE(process_exists(-1));

  SpawnOptions options;
  options.argv = {"true"};
  auto child = spawn(options);
  ASSERT_TRUE(child) << child.error().text();
  const ProcessId pid = child->pid();
  // wait_event reports the exit without reaping, so the child is a zombie for the next check.
  auto ready =
      child->wait_event(nullptr, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(ready && ready->exited);
  // Ended but not yet reaped: a zombie counts as gone.
  EXPECT_FALSE(process_exists(pid));
  ASSERT_TRUE(child->wait());
  EXPECT_FALSE(process_exists(pid));
}

TEST(ProcessResidentBytes, GrowsWithTouchedMemory) {
  const std::uint64_t before = process_resident_bytes(current_pid());
  ASSERT_GT(before, 0u);
  std::vector<char> block(64 << 20, 1);  // touched, so resident
  const std::uint64_t after = process_resident_bytes(current_pid());
  // At least 48 of the 64 MiB filled must show up as resident.
  EXPECT_GE(after, before + (48u << 20));
  EXPECT_EQ(after % 4096, 0u);  // whole pages
  EXPECT_EQ(block[12345], 1);
}

TEST(ProcessResidentBytes, NoSuchProcessReadsZero) {
  EXPECT_EQ(process_resident_bytes(0), 0u);
  EXPECT_EQ(process_resident_bytes(-5), 0u);
  EXPECT_EQ(process_resident_bytes(0x3fffffff), 0u);  // beyond pid_max
}

}  // namespace
}  // namespace kiv::platform
