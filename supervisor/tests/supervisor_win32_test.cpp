// How a supervised child that another program ends shows on Windows, which has no signals.

#include <gtest/gtest.h>

#include "platform/tests/os_helpers.hpp"
#include "supervisor/tests/supervisor_fixture.hpp"

namespace kiv::supervisor {
namespace {

// A forced end from outside leaves the exit code its killer chose (1 here), and that is all
// the system tells.
TEST_F(SupervisorTest, ChildEndedFromOutsideReportsItsExitCode) {
  auto& sup = make();
  auto started = sup.start_process(spec("victim", {"sleep", "forever"}, max_restarts(1)));
  ASSERT_TRUE(started);
  ASSERT_TRUE(platform::kill_process(started->pid));
  auto status = await_status("victim", [](const auto& s) { return s.restarts == 1; });
  EXPECT_EQ(status.last_error, "exited with code 1");
}

}  // namespace
}  // namespace kiv::supervisor
