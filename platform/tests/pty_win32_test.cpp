// The pseudo console: a program's output read back, input written, resize, and end_io ending
// a read in flight.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <string>

#include "platform/src/pty.hpp"
#include "platform/tests/os_helpers.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWineConsole = "wine's pseudo console does not pass a program's output on";

/// Reads until `wanted` has appeared, the console ends, or 30 s pass.
std::string read_until_seen(Pty& pty, const std::string& wanted) {
  std::string seen;
  std::array<char, 4096> buf{};
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    auto n = pty.read(buf);
    if (!n || *n == 0) break;
    seen.append(buf.data(), *n);
  }
  return seen;
}

TEST(PtyWin32, AProgramsOutputAndInputPassThroughTheConsole) {
  if (running_under_wine()) GTEST_SKIP() << kWineConsole;
  auto pty = Pty::open({.cols = 80, .rows = 25});
  ASSERT_TRUE(pty.has_value()) << pty.error().text();
  auto child =
      (*pty)->start({"cmd.exe", "/d", "/q", "/c", "set /p LINE= & call echo %KIV_GREETING% %LINE%"},
                    "", {{"KIV_GREETING", "hello"}});
  ASSERT_TRUE(child.has_value()) << child.error().text();
  ASSERT_TRUE((*pty)->write_all("typed\r"));
  EXPECT_NE(read_until_seen(**pty, "hello typed").find("hello typed"), std::string::npos);
  ASSERT_TRUE((*pty)->resize({.cols = 120, .rows = 40}));
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

TEST(PtyWin32, EndIoEndsAReadInFlight) {
  if (running_under_wine()) GTEST_SKIP() << kWineConsole;
  auto pty = Pty::open({.cols = 80, .rows = 25});
  ASSERT_TRUE(pty.has_value()) << pty.error().text();
  std::array<char, 64> buf{};
  // Nothing runs on the console, so nothing is written after its first screen.
  (void)read_until_seen(**pty, "\x1b");
  auto reader = std::async(std::launch::async, [&] { return (*pty)->read(buf); });
  (*pty)->end_io();
  ASSERT_EQ(reader.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(reader.get().has_value());
  EXPECT_EQ((*pty)->read(buf).value(), 0u);
  EXPECT_FALSE((*pty)->write_all("x").has_value());
}

}  // namespace
}  // namespace kiv::platform
