#include <gtest/gtest.h>

#include <filesystem>

#include "account/src/session_file.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::account {
namespace {

// On Windows the same privacy is an owner-only DACL, which the platform's own tests check.
TEST(SessionFileWriter, OnlyTheOwnerMayReadOrWriteIt) {
  platform::ScratchDir dir;
  const std::string path = dir / "session.json";
  ASSERT_TRUE(write_session_file({.gateway = "https://gw.example", .credential = "secret"}, path));
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace kiv::account
