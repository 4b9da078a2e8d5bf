// Where the daemon's endpoint lives on POSIX (a socket in the per-user directory), and how a
// home spelled with a leading "//" reads there.

#include "ipc/src/home.hpp"

#include <gtest/gtest.h>

#include "platform/src/user.hpp"
#include "platform/tests/env_override.hpp"

namespace kiv::ipc {
namespace {

TEST(DaemonEndpoint, LivesInThePerUserDirectoryUnderTmpdir) {
  platform::EnvOverride env;
  env.set("TMPDIR", "/var/tmp/t");
  const std::string dir = "/var/tmp/t/kiv-" + platform::current_user().text;
  EXPECT_EQ(daemon_endpoint(HomeDir{"x", false}), dir + "/kiv-daemon");
  EXPECT_EQ(daemon_endpoint(HomeDir{"x", true}),
            dir + "/" + daemon_endpoint_name(HomeDir{"x", true}));
  env.set("TMPDIR", "");
  EXPECT_TRUE(daemon_endpoint(HomeDir{"x", false}).starts_with("/tmp/kiv-"));
}

// On Windows a leading "//" starts a share's name instead.
TEST(ExplicitHome, ALeadingDoubleSlashIsTheRoot) {
  EXPECT_EQ(explicit_home("//abs//h//"), (HomeDir{"/abs/h", true}));
}

}  // namespace
}  // namespace kiv::ipc
