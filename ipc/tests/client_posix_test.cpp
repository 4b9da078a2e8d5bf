// The daemon client's check of the per-user endpoint directory, which only a socket has.

#include "ipc/src/client.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "ipc/tests/fake_daemon.hpp"
#include "platform/src/paths.hpp"

namespace kiv::ipc {
namespace {

TEST(ConnectDaemon, UnsafeEndpointDirectoryIsRefused) {
  TestHome t;
  t.write_token();
  t.make_endpoint_dir();
  std::filesystem::permissions(platform::path_from_utf8(daemon_endpoint(t.home)).parent_path(),
                               std::filesystem::perms::group_all,
                               std::filesystem::perm_options::add);
  auto client = connect_daemon(t.home, "kiv", "0.1.0");
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, ClientError::Kind::kSocket);
  EXPECT_NE(client.error().text().find("mode 0770, must be 0700"), std::string::npos)
      << client.error().text();
}

}  // namespace
}  // namespace kiv::ipc
