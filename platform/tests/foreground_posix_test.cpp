/*
 * Runs /bin/sh through run_foreground and checks the status it returns. code holds the exit value
 * after a normal exit and -1 when the shell was killed, in which case signal holds the signal's
 * name. A missing executable comes back as an error of kind kNotFound, not as a status.
 */
#include "platform/src/foreground.hpp"

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

TEST(RunForeground, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int code;
    const char* signal;  // null for a normal exit
  };
  const Case cases[] = {
      {"exit 0", 0, nullptr},
      {"exit 7", 7, nullptr},
      {"kill -9 $$", -1, "SIGKILL"},
      {"kill -PIPE $$", -1, "SIGPIPE"},  // the child starts with SIGPIPE at its default again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The argument list starts with "sh", which the shell receives as argv[0].
    auto status = run_foreground("/bin/sh", {"sh", "-c", c.script});
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(status->code, c.code);
    EXPECT_EQ(status->signal, c.signal ? std::optional<std::string>(c.signal) : std::nullopt);
  }
  auto missing = run_foreground("/nonexistent/kiv-x", {"kiv-x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, OsErrorKind::kNotFound);
}

}  // namespace
}  // namespace kiv::platform
