// The modes of the files a daemon writes in its home, as a POSIX file system keeps them.

#include <gtest/gtest.h>

#include "daemon/tests/daemon_fixture.hpp"

namespace kiv::daemon::testing {
namespace {

TEST(Lifecycle, TheDaemonFilesAreTheOwnersAlone) {
  TempHome home;
  LogCapture logs;
  InProcessDaemon daemon(home);
  ASSERT_TRUE(logs.wait_for("started").has_value());
  for (auto name : {"daemon.token", "daemon.pid"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(home.file(name)).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

}  // namespace
}  // namespace kiv::daemon::testing
