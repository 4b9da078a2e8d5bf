// What the supervisor does with what only POSIX has: signals and symbolic links.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/src/shutdown_signals.hpp"
#include "supervisor/tests/supervisor_fixture.hpp"

namespace kiv::supervisor {
namespace {

// max_restarts(1) allows one restart, so restarts reaching 1 shows the supervisor saw the death
// and stored its reason.
TEST_F(SupervisorTest, ChildKilledBySignalNamesTheSignal) {
  auto& sup = make();
  auto started = sup.start_process(spec("victim", {"sleep", "forever"}, max_restarts(1)));
  ASSERT_TRUE(started);
  ASSERT_TRUE(platform::send_stop_signal(started->pid, platform::StopSignal::kTerminate));
  auto status = await_status("victim", [](const auto& s) { return s.restarts == 1; });
  // The last error gives both the signal's number and its name.
  EXPECT_EQ(status.last_error, "killed by signal 15 (Terminated)");
}

// The log directory is made by the test, with the process's log file being a symbolic link to a
// system file.
TEST_F(SupervisorTest, ALogFileThatIsALinkIsRefused) {
  auto& sup = make();
  std::filesystem::create_directories(dir_ / "logs");
  std::filesystem::create_symlink("/etc/passwd", dir_ / "logs" / "linked.log");
  auto result = sup.start_process(spec("linked", {"exit", "0"}));
  // The start must fail before writing anything through the link, with a message naming the log
  // file.
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("cannot start linked: log file: "))
      << result.error().message;
}

}  // namespace
}  // namespace kiv::supervisor
