// The daemon's endpoint and an explicit home as Windows spells them.

#include "ipc/src/home.hpp"

#include <gtest/gtest.h>

#include "platform/tests/env_override.hpp"

namespace kiv::ipc {
namespace {

TEST(DaemonEndpoint, IsANamedPipeWhateverTheTemporaryDirectory) {
  platform::EnvOverride env;
  for (const char* tmpdir : {"C:\\Temp", ""}) {
    SCOPED_TRACE(tmpdir);
    env.set("TMPDIR", tmpdir);
    EXPECT_EQ(daemon_endpoint(HomeDir{"C:\\Users\\u\\.kiv", false}), "\\\\.\\pipe\\kiv-daemon");
    const HomeDir explicit_one{"C:\\srv\\kiv", true};
    const std::string hashed = daemon_endpoint(explicit_one);
    EXPECT_EQ(hashed, "\\\\.\\pipe\\" + daemon_endpoint_name(explicit_one));
    EXPECT_EQ(hashed.size(), 36u);
  }
}

// Both separators and the steps "." and ".." come out one way; the letter case is kept, so
// "C:" and "c:" stay two homes with two endpoints.
TEST(ExplicitHome, DriveSpellingsOfOneDirectoryGiveOneText) {
  struct Case {
    const char* given;
    const char* want;
  };
  const Case cases[] = {
      {"C:\\srv\\kiv", "C:\\srv\\kiv"},
      {"C:/srv/kiv/", "C:\\srv\\kiv"},
      {"C:\\srv\\.\\kiv\\", "C:\\srv\\kiv"},
      {"C:\\x\\..\\srv/kiv", "C:\\srv\\kiv"},
      {"c:\\srv\\kiv", "c:\\srv\\kiv"},
      {"C:\\", "C:\\"},
      {"C:\\srv\\\\kiv", "C:\\srv\\kiv"},
      // A share keeps its server and share name, and its root keeps its separator.
      {"\\\\host\\share\\kiv\\", "\\\\host\\share\\kiv"},
      {"//host/share/./kiv", "\\\\host\\share\\kiv"},
      {"\\\\host\\share\\", "\\\\host\\share\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(explicit_home(c.given), (HomeDir{c.want, true}));
  }
}

}  // namespace
}  // namespace kiv::ipc
