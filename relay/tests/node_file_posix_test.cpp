/*
 * Checks that write_node_file leaves the node file readable and writable by its owner, with no
 * other permission bits set.
 */
#include "relay/src/node_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/tests/scratch_dir.hpp"

namespace kiv::relay {
namespace {

namespace fs = std::filesystem;

TEST(NodeFilePosix, IsReadableAndWritableByItsOwnerOnly) {
  platform::ScratchDir dir;
  const auto path = dir / "node.json";
  ASSERT_TRUE(write_node_file(
      NodeFile{.hub_url = "wss://hub.example/ws", .node_id = "node-7", .node_token = "tok"}, path));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace kiv::relay
