/*
 * Tests the three-argument run_captured, which returns only the first max_output bytes of a
 * program's standard output within a time limit, and fails when the program cannot start or
 * overstays.
 */
#include "platform/src/captured_run.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunCaptured, KeepsTheFirstBytesOfStandardOutputOnly) {
  struct Case {
    const char* script;
    std::size_t max_output;
    std::string expected;
  };
  const Case cases[] = {
      {"printf 'host-1\\n'", 4096, "host-1\n"},
      {"printf abcdef; exit 3", 4, "abcd"},  // the exit status does not matter
      {"echo to-stderr >&2", 4096, ""},
      {"head -c 100000 /dev/zero | tr '\\0' x", 10, "xxxxxxxxxx"},
      {"read line; printf \"[$line]\"", 4096, "[]"},  // standard input is empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The third argument is the time limit; 20 s is far beyond what any of these scripts needs.
    auto output = run_captured({"/bin/sh", "-c", c.script}, c.max_output, 20s);
    ASSERT_TRUE(output) << output.error().text();
    EXPECT_EQ(*output, c.expected);
  }
}

TEST(RunCaptured, FailsForAMissingProgramAndKillsOneThatOverstays) {
  auto missing = run_captured({"/nonexistent/hostname"}, 4096, 20s);
  ASSERT_FALSE(missing);

  const auto start = std::chrono::steady_clock::now();
  // exec puts sleep in the shell's place, so the process left running past the limit is the
  // sleeper itself.
  auto slow = run_captured({"/bin/sh", "-c", "printf partial; exec sleep 60"}, 4096, 300ms);
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().text().find("timed out"), std::string::npos) << slow.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
}  // namespace kiv::platform
