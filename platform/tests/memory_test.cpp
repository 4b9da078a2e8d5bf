/*
 * Checks process_resident_bytes on this test's own process. After a 64 MiB block is filled, the
 * reading must have risen by at least 48 MiB and be a whole number of pages, and ids naming no
 * process must read zero.
 */
#include "platform/src/memory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace kiv::platform {
namespace {

TEST(ProcessResidentBytes, GrowsWithTouchedMemory) {
  const std::uint64_t before = process_resident_bytes(::getpid());
  ASSERT_GT(before, 0u);
  std::vector<char> block(64 << 20, 1);  // touched, so resident
  const std::uint64_t after = process_resident_bytes(::getpid());
  EXPECT_GE(after, before + (48u << 20));
  EXPECT_EQ(after % static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)), 0u);
  EXPECT_EQ(block[12345], 1);
}

TEST(ProcessResidentBytes, NoSuchProcessReadsZero) {
  EXPECT_EQ(process_resident_bytes(0), 0u);
  EXPECT_EQ(process_resident_bytes(-5), 0u);
  EXPECT_EQ(process_resident_bytes(0x3fffffff), 0u);  // beyond pid_max
}

}  // namespace
}  // namespace kiv::platform
